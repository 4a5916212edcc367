// Fonts for layout: the per-thread font context (embedded faces, font folders, uploads), the
// line-height ratios derived from font metrics, family substitution and the UI family list.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zaza/embed.hpp"
#include "zaza/text/fonts.hpp"

namespace dadedi_zod {

struct Para;
struct StyledRun;

// A font context is the rich-text layer's font collection; copies share the font bytes.
using FontContext = zaza::text::FontCollection;

struct FontRatio {
  float ratio = 0;     // line height ÷ em, line gap included
  float ratio_nl = 0;  // without the line gap
  bool from_regular = false;
};
// Keyed by a trimmed, ASCII-lower-cased family name.
using RatioTable = std::unordered_map<std::string, FontRatio>;

// The seventeen faces compiled into the executable: Be Vietnam Pro Regular, then Liberation
// Serif, Liberation Sans, Carlito and Caladea, each regular, bold, italic, bold italic.
std::span<const zaza::EmbeddedFile> embedded_fonts();

// The thread's font context, built or rebuilt when the uploaded fonts changed; the caller's copy.
FontContext font_context();
// Number of uploaded-font registrations so far.
std::uint64_t fonts_version();

void register_system_fonts(FontContext& ctx);
void register_font_dir(FontContext& ctx, std::string_view folder, std::uint32_t depth, RatioTable& ratios);
void note_font_ratios(RatioTable& ratios, std::span<const std::uint8_t> font_file);
// Adds an uploaded font (once per distinct file); gives the number of uploaded fonts.
std::uint64_t register_device_font(std::vector<std::uint8_t> bytes);

std::vector<std::string> list_system_font_families();
void scan_font_families(std::string_view folder, std::set<std::string>& names, std::uint32_t depth);

// The family used for layout in place of a requested one; the text lives for the process.
std::string_view map_font_family(std::string_view requested);
bool is_font_registered(std::string_view lower_name);
std::string strip_font_suffix(std::string_view name);

std::optional<float> derived_line_ratio(std::string_view family, bool without_gap);
float family_line_ratio(std::string_view family);
float family_line_ratio_nl(std::string_view family, bool without_gap);
float substituted_line_ratio(std::string_view requested, std::string_view substituted);
// Single-spaced line height ÷ font size for one run of the paragraph.
float run_line_ratio(const Para& para, const StyledRun& run);

// The ordered font folders of a context build (list_ui: the family list's variant).
std::vector<std::string> font_folders(bool list_ui);

}  // namespace dadedi_zod
