// The table of fonts compiled into the executable, empty: the layout engine of wasm-parity sees
// only the fonts it is given, as engine.wasm does. Defined in the executable itself, so the
// linker never takes the layout library's table (nor the font bytes it refers to).
#include <span>

#include "zaza/embed.hpp"

namespace dadedi_zod {
std::span<const zaza::EmbeddedFile> embedded_font_files() { return {}; }
}  // namespace dadedi_zod
