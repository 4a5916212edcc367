// Sparklines read from the worksheet's extension list: group settings and colours, each
// sparkline's data cells from the workbook, and the settled vertical axis bounds.
#include <algorithm>
#include <cmath>

#include "calc/calc_fns.hpp"
#include "docx/package.hpp"
#include "sheet_overlays/sheet_overlays.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/ascii.hpp"

namespace dadedi_zod::sheet_overlays {

namespace wb = zaza::workbook;

namespace {

constexpr Rgba kRed{0xD0, 0, 0, 0xFF};
// Data cells read over all sparklines of a sheet; past it further sparklines are skipped, so a
// sheet of huge data ranges costs a bounded read on every tile.
constexpr std::uint64_t kMaxCells = 2'000'000;

// Accepts both spellings of a true XML boolean; a missing attribute means off.
bool on(std::string_view tag, std::string_view name) {
  auto v = xml_attr(tag, name);
  return v && (*v == "1" || *v == "true");
}

// Returns a view of what lies between two literal markers. An opening tag with attributes does not
// match, and a missing end marker gives nothing.
std::optional<std::string_view> between(std::string_view text, std::string_view open, std::string_view close) {
  const std::size_t at = text.find(open);
  if (at == npos) return std::nullopt;
  const std::size_t end = text.find(close, at + open.size());
  if (end == npos) return std::nullopt;
  return text.substr(at + open.size(), end - at - open.size());
}

}  // namespace

// Reads only colours written as eight hex digits. One given in another way, for instance by theme
// index, gives nothing and leaves the caller to its default.
std::optional<Rgba> spark_color(std::string_view group, std::string_view name) {
  const std::size_t at = group.find("<x14:" + std::string(name));
  if (at == npos) return std::nullopt;
  const std::size_t end = group.find("/>", at);
  // Cut at the end of the element, so that an element without rgb does not pick up the value of
  // the colour that follows it.
  auto rgb = xml_attr(group.substr(at, end == npos ? npos : end - at), "rgb");
  if (!rgb || rgb->size() != 8) return std::nullopt;
  std::array<std::uint8_t, 4> b{};
  for (int i = 0; i < 4; ++i) {
    const int hi = zaza::base::hex_digit((*rgb)[2 * i]), lo = zaza::base::hex_digit((*rgb)[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // Two hex digits make one byte: D0 is 13 * 16 + 0 = 208.
    b[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  // The attribute has alpha first, while Rgba takes it last: FF376092 becomes red 37, green 60,
  // blue 92 and alpha FF.
  return Rgba{b[1], b[2], b[3], b[0]};
}

// Turns a range into a single line of cells along its longer side; an unreadable end gives an
// empty list. Of a block only the first row or column is taken: A1:C2 is wider than high and gives
// A1, B1, C1, and a square block gives its first column.
std::vector<std::pair<std::uint32_t, std::uint32_t>> range_cells(std::string_view range) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  const std::size_t colon = range.find(':');
  auto a = sheet::parse_a1(range.substr(0, colon));
  auto b = colon == npos ? a : sheet::parse_a1(range.substr(colon + 1));
  if (!a || !b) return out;
  const std::uint32_t c0 = std::min(a->first, b->first), c1 = std::max(a->first, b->first);
  const std::uint32_t r0 = std::min(a->second, b->second), r1 = std::max(a->second, b->second);
  if (r1 - r0 < c1 - c0) {
    // The counter is wider than the coordinates, so the loop ends even when the last one is the
    // largest 32-bit number.
    for (std::uint64_t c = c0; c <= c1; ++c) out.emplace_back(static_cast<std::uint32_t>(c), r0);
  } else {
    for (std::uint64_t r = r0; r <= r1; ++r) out.emplace_back(c0, static_cast<std::uint32_t>(r));
  }
  return out;
}

// Works group by group: read the settings once, collect the values of the group's sparklines, then
// settle the axis of each. The axis has to wait because a group bound depends on all the
// sparklines collected.
std::vector<sheet::SheetSpark> sheet_sparklines(Bytes package, std::uint64_t sheet, const wb::Workbook& book) {
  std::vector<sheet::SheetSpark> out;
  auto path = sheet_path_for_idx(package, sheet);
  if (!path) return out;
  auto xml = docx::zip_entry(package, *path);
  // A plain text search lets sheets without sparklines leave before any tag is taken apart.
  if (!xml || xml->find("sparklineGroup") == npos) return out;
  const std::string_view x = *xml;
  // Shared by all groups of the sheet, not renewed for each.
  std::uint64_t budget = kMaxCells;
  std::size_t at = 0;
  while ((at = x.find("<x14:sparklineGroup", at)) != npos) {
    // The container <x14:sparklineGroups> shares the prefix: a group's name ends there.
    const std::size_t after = at + 19;
    if (after < x.size() && x[after] != ' ' && x[after] != '>' && x[after] != '/' && x[after] != '\t' &&
        x[after] != '\n' && x[after] != '\r') {
      at = after;
      continue;
    }
    const std::string_view close = "</x14:sparklineGroup>";
    std::size_t end = x.find(close, at);
    end = end == npos ? x.size() : end + close.size();
    const std::string_view group = x.substr(at, end - at);
    at = std::max(end, at + 1);
    const std::size_t gt = group.find('>');
    // Settings are read from the opening tag only, so attributes of nested elements cannot stand
    // in for them.
    const std::string_view tag = gt == npos ? group : group.substr(0, gt);

    // Holds what the sparklines of the group have in common; each one starts as a copy of it.
    sheet::SheetSpark base;
    const std::string type = xml_attr(tag, "type").value_or("");
    // Any type other than stacked or column, a missing one included, is kind 0.
    base.kind = type == "stacked" ? 2 : type == "column" ? 1 : 0;
    if (auto w = xml_attr(tag, "lineWeight")) {
      // The weight is in points, 72 to the inch, and is scaled to 300 units to the inch: 0.75
      // becomes 3.125. An unreadable or infinite weight leaves the field's default.
      if (auto f = zaza::base::parse_f32(*w); f && std::isfinite(*f)) base.weight = *f * 300.0f / 72.0f;
    }
    base.color_series = spark_color(group, "colorSeries").value_or(Rgba{0x37, 0x60, 0x92, 0xFF});
    // Two separate questions: the switch in the group's tag decides whether there is a highlight
    // at all, and only then is the colour looked up. Nothing means switched off; a switch without
    // a readable colour gets the default.
    auto highlight = [&](std::string_view sw, std::string_view el, Rgba def) -> std::optional<Rgba> {
      if (!on(tag, sw)) return std::nullopt;
      return spark_color(group, el).value_or(def);
    };
    base.color_negative = highlight("negative", "colorNegative", kRed);
    // Markers fall back to the colour of the series, so color_series has to be set before this.
    base.color_markers = highlight("markers", "colorMarkers", base.color_series);
    base.color_first = highlight("first", "colorFirst", kRed);
    base.color_last = highlight("last", "colorLast", kRed);
    base.color_high = highlight("high", "colorHigh", Rgba{0, 0xB0, 0x50, 0xFF});
    base.color_low = highlight("low", "colorLow", kRed);
    base.color_axis = highlight("displayXAxis", "colorAxis", Rgba{0, 0, 0, 0xFF});
    base.right_to_left = on(tag, "rightToLeft");
    const auto empty_as = xml_attr(tag, "displayEmptyCellsAs");
    // Without the attribute, empty cells count as zero, which is the format's default.
    const bool empty_zero = !empty_as || *empty_as == "zero";
    const std::string min_type = xml_attr(tag, "minAxisType").value_or("individual");
    const std::string max_type = xml_attr(tag, "maxAxisType").value_or("individual");
    auto num_attr = [&](std::string_view name) -> std::optional<double> {
      auto v = xml_attr(tag, name);
      if (!v) return std::nullopt;
      return zaza::base::parse_f64(*v);
    };
    const auto manual_min = num_attr("manualMin"), manual_max = num_attr("manualMax");

    // Target cell and values of each sparkline, held back until the bounds of the whole group are
    // known.
    std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::optional<double>>>> kept;
    std::size_t sp = 0;
    while ((sp = group.find("<x14:sparkline>", sp)) != npos) {
      std::size_t sp_end = group.find("</x14:sparkline>", sp);
      if (sp_end == npos) sp_end = group.size();
      const std::string_view one = group.substr(sp, sp_end - sp);
      sp = std::max(sp_end, sp + 1);
      auto f = between(one, "<xm:f>", "</xm:f>");
      auto target = between(one, "<xm:sqref>", "</xm:sqref>");
      if (!f || !target) continue;
      auto cell = sheet::parse_a1(*target);
      if (!cell) continue;
      auto [name, part] = split_sheet_ref(calc::trim_ws(*f));
      // Starts as the sheet being read, which is what a formula without a sheet name refers to.
      std::size_t data = static_cast<std::size_t>(sheet);
      if (name) {
        for (std::size_t i = 0; i < book.sheet_count(); ++i) {
          if (book.sheet_name(i) == *name) {
            data = i;
            break;
          }
        }
      }
      const auto cells = range_cells(part);
      if (cells.empty()) continue;
      // Ends the collecting for this group, but the sparklines already kept are still finished
      // below. The test comes before the subtraction, so the unsigned budget cannot wrap.
      if (cells.size() > budget) break;
      budget -= cells.size();
      // A data sheet the session has not loaded reads as empty cells.
      const wb::Sheet* ds = data < book.sheet_count() && book.is_loaded(data) ? &book.sheet(data) : nullptr;
      std::vector<std::optional<double>> values;
      values.reserve(cells.size());
      for (const auto& [c, r] : cells) {
        std::optional<double> v;
        if (const wb::Cell* cl = ds ? ds->cell(c, r) : nullptr) {
          v = calc::read_number(calc::trim_ws(book.plain(*ds, cl->value)));
        }
        // Applies to blank cells and to text that is no number. In the other display modes the
        // value stays empty, so the gap keeps its position in the series.
        if (!v && empty_zero) v = 0;
        values.push_back(v);
      }
      kept.emplace_back(*cell, std::move(values));
    }
    // Widens lo and hi by the values present and can be called repeatedly on the same pair.
    // Started at plus and minus infinity, they stay infinite if there is nothing to count, which
    // the finite tests below rely on.
    auto bounds = [](const std::vector<std::optional<double>>& vs, double& lo, double& hi) {
      for (const auto& v : vs) {
        if (!v || std::isnan(*v)) continue;
        lo = std::min(lo, *v);
        hi = std::max(hi, *v);
      }
    };
    double glo = INFINITY, ghi = -INFINITY;
    // Must run over all entries before the next loop, which moves the values out of them.
    for (const auto& k : kept) bounds(k.second, glo, ghi);
    for (auto& [cell, values] : kept) {
      double lo = INFINITY, hi = -INFINITY;
      bounds(values, lo, hi);
      sheet::SheetSpark s = base;
      s.cell = cell;
      double amin = lo, amax = hi;
      // Individual axes keep the sparkline's own minimum. With values 2 to 9 in a group whose
      // lowest value is -1, the group type starts the axis at -1. A custom type without a readable
      // manualMin stays individual.
      if (min_type == "group" && std::isfinite(glo)) amin = glo;
      else if (min_type == "custom" && manual_min) amin = *manual_min;
      if (max_type == "group" && std::isfinite(ghi)) amax = ghi;
      else if (max_type == "custom" && manual_max) amax = *manual_max;
      // Bounds must be finite: a manual bound that is not, or no value at all, falls back.
      s.axis_min = std::isfinite(amin) ? amin : (std::isfinite(lo) ? lo : 0);
      s.axis_max = std::isfinite(amax) ? amax : (std::isfinite(hi) ? hi : 1);
      // Moved last, once the bounds have been taken from the values.
      s.values = std::move(values);
      out.push_back(std::move(s));
    }
  }
  return out;
}

}  // namespace dadedi_zod::sheet_overlays
