// Charts of the collaborative model: a chart spec JSON (kind "bar", "barh", "line", "pie" or
// "area"; title; cats; series of name and vals; legend; labels; stack) drawn by the chart
// painter at a pixel size.
#include <cmath>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "buffers.hpp"
#include "chart/chart.hpp"
#include "chart/chartml.hpp"
#include "docx/drawing.hpp"
#include "exports.hpp"

namespace {

namespace dz = dadedi_zod;
namespace chartml = dadedi_zod::chartml;

// Turns a chart described in JSON into pixels: the caller reserves and fills the input,
// chart_render reads it into a spec, paints it and leaves the raster in these statics, which the
// chart_out functions then report. Each render drops the previous raster first, so a return of 0
// leaves no pixels and a size of 0 by 0. An output address holds only until the next render.
zaza::wasm::InBuf CHART_IN;
std::vector<std::uint8_t> CHART_OUT;
std::uint32_t CHART_W = 0, CHART_H = 0;

constexpr std::uint32_t kMinSide = 8, kMaxSide = 4096;
// Series and points beyond these counts are dropped; the chart is still drawn from the rest.
constexpr std::size_t kMaxSeries = 64, kMaxPoints = 10'000;

std::optional<chartml::ChartSpec> read_spec(std::span<const std::uint8_t> in) {
  // The last argument turns parse exceptions off: malformed or empty input gives a discarded
  // value, which is not an object and so is refused by the next check.
  const nlohmann::json j = nlohmann::json::parse(in.begin(), in.end(), nullptr, false);
  if (!j.is_object()) return std::nullopt;
  const chartml::ChartTheme theme = chartml::chart_theme("");
  chartml::ChartSpec spec;
  spec.accents = theme.accents;
  spec.font = theme.minor_font;
  // A missing kind draws as "bar", while an unknown one is refused below.
  const std::string kind = j.value("kind", std::string("bar"));
  if (kind == "bar") spec.kind = chartml::kColumn;
  else if (kind == "barh") spec.kind = chartml::kBar;
  else if (kind == "line") spec.kind = chartml::kLine;
  else if (kind == "pie") spec.kind = chartml::kPie;
  else if (kind == "area") spec.kind = chartml::kArea;
  else return std::nullopt;
  if (auto t = j.find("title"); t != j.end() && t->is_string() && !t->get_ref<const std::string&>().empty()) {
    spec.title = t->get<std::string>();
  }
  if (auto c = j.find("cats"); c != j.end() && c->is_array()) {
    for (const auto& v : *c) {
      if (spec.categories.size() >= kMaxPoints) break;
      // An entry that is neither text nor number still takes its place as an empty label, so later
      // labels keep their index: ["a", null, 3] gives "a", "" and "3".
      spec.categories.push_back(v.is_string() ? v.get<std::string>() : v.is_number() ? v.dump() : std::string());
    }
  }
  if (auto s = j.find("series"); s != j.end() && s->is_array()) {
    for (const auto& item : *s) {
      if (!item.is_object() || spec.series.size() >= kMaxSeries) continue;
      chartml::ChartSeries series;
      if (auto n = item.find("name"); n != item.end() && n->is_string()) series.name = n->get<std::string>();
      if (auto v = item.find("vals"); v != item.end() && v->is_array()) {
        for (const auto& x : *v) {
          if (series.values.size() >= kMaxPoints) break;
          // A value that is not a number becomes 0 rather than being skipped, for the same reason:
          // [1, "x", 3] gives 1, 0, 3.
          const double d = x.is_number() ? x.get<double>() : 0.0;
          series.values.push_back(std::isfinite(d) ? d : 0.0);
        }
      }
      spec.series.push_back(std::move(series));
    }
  }
  auto flag = [&j](const char* key) {
    auto it = j.find(key);
    // Takes true or any nonzero number; a missing key, null or a string such as "1" counts as off.
    return it != j.end() && ((it->is_boolean() && it->get<bool>()) || (it->is_number() && it->get<double>() != 0));
  };
  spec.legend = flag("legend");
  spec.data_labels = flag("labels");
  spec.grouping = flag("stack") ? 1 : 0;
  return spec;
}

}  // namespace

std::uint8_t* chart_in_reserve(std::uint32_t len) { return CHART_IN.reserve(len); }

std::uint32_t chart_render(std::uint32_t len, std::uint32_t width, std::uint32_t height) {
  CHART_OUT.clear();
  CHART_W = CHART_H = 0;
  std::span<const std::uint8_t> in;
  if (!CHART_IN.take(len, in)) return 0;
  // Both limits are themselves allowed: 8 by 4096 passes, 7 by 100 does not.
  if (width < kMinSide || height < kMinSide || width > kMaxSide || height > kMaxSide) return 0;
  try {
    auto spec = read_spec(in);
    if (!spec) return 0;
    const auto w = static_cast<float>(width), h = static_cast<float>(height);
    auto r = dz::docx::render_blocks_at(dz::chart::render(*spec, 0, 0, w, h), width, height);
    if (!r) return 0;
    CHART_OUT = std::move(r->pixels);
    CHART_W = r->width;
    CHART_H = r->height;
  } catch (const std::bad_alloc&) {
    CHART_OUT.clear();
    return 0;
  }
  return 1;
}

const std::uint8_t* chart_out_ptr() { return zaza::wasm::addr(CHART_OUT); }
std::uint32_t chart_out_len() { return zaza::wasm::len32(CHART_OUT.size()); }
std::uint32_t chart_out_w() { return CHART_W; }
std::uint32_t chart_out_h() { return CHART_H; }
