// Exports over the layout engine: font registration and sample paragraphs laid out and rasterised.
#include <cstdint>
#include <utility>

#include "exports.hpp"
#include "exports_internal.hpp"
#include "para_png.hpp"

using namespace zaza::wasm;

std::int32_t zz_font_register(const std::uint8_t* font, std::uint32_t font_len) {
  auto count = register_font(bytes_in(font, font_len));
  if (!count) return set_error(count.error());
  result_buffer().clear();
  return *count > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(*count);
}

std::int32_t zz_para_png(const char* family, std::uint32_t family_len, std::uint32_t width_px) {
  auto png = para_png(text_in(family, family_len), width_px);
  if (!png) return set_error(png.error());
  return set_result(std::move(*png));
}
