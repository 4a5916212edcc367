// Sample paragraphs laid out and rasterised by the engine (see para_png.hpp).
#include "para_png.hpp"

#include <cmath>
#include <new>
#include <utility>

#include "layout/flow.hpp"
#include "layout/fonts.hpp"
#include "layout/model.hpp"
#include "output/raster.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/text/opentype.hpp"

namespace zaza::wasm {
namespace {

namespace dz = dadedi_zod;
using base::err;
using base::errf;

constexpr std::uint64_t kMaxFont = 1ull << 30;  // HarfBuzz blobs are 32-bit; real fonts are far smaller
constexpr std::uint32_t kMinWidth = 200;        // px: room for the margins and a few letters
constexpr std::uint32_t kMaxWidth = 5000;       // px: about 16 inches
constexpr std::uint32_t kMaxHeight = 20000;     // px: the canvas limit of page output
constexpr float kMargin = 60;                   // px on every side
constexpr std::size_t kMaxFamily = 256;         // bytes of a family name

dz::StyledRun run(std::string text, std::string_view requested, std::string_view family) {
  dz::StyledRun r;
  r.text = std::move(text);
  r.font = std::string(requested);
  r.family = family;
  r.size = 24 * dz::kPxPerHalfPt;  // 12 pt
  return r;
}

// A paragraph of styled runs that wraps on narrow pages, then a contents line whose tab goes to
// a right-aligned stop at the right margin with a dot leader.
std::vector<dz::Block> sample_blocks(std::string_view requested, std::string_view family, float content_w) {
  auto para = [&] {
    dz::Para p;
    p.family = family;
    p.line_ratio = dz::substituted_line_ratio(requested, family);
    p.default_tab = 150;  // half an inch
    p.space_after = 25;
    return p;
  };
  dz::Para text = para();
  auto add = [&](dz::Para& p, std::string s) -> dz::StyledRun& {
    p.runs.push_back(run(std::move(s), requested, family));
    return p.runs.back();
  };
  add(text, "Tiếng Việt có dấu — ");
  add(text, "văn phòng").bold = true;
  add(text, ", ");
  add(text, "nghiêng").italic = true;
  add(text, ", ");
  add(text, "gạch chân").underline = true;
  add(text, " và ");
  add(text, "chữ đỏ").color = dz::Rgb{200, 30, 30};
  dz::Para contents = para();
  contents.tabs.push_back(dz::TabStop{content_w, 2, 1});
  add(contents, "Mục lục\t12");
  return {std::move(text), std::move(contents)};
}

}  // namespace

base::Result<std::uint64_t> register_font(std::span<const std::uint8_t> font) {
  if (font.empty()) return err("font is empty");
  if (font.size() > kMaxFont) return errf("font of {} bytes is too large", font.size());
  const std::uint32_t faces = text::ot::face_count(font);
  if (faces == 0) return err("not a font file");
  bool usable = false;
  for (std::uint32_t i = 0; i < faces && !usable; ++i) usable = text::ot::face_info(font, i).has_value();
  if (!usable) return err("font has no usable face");
  std::vector<std::uint8_t> copy;
  try {
    copy.assign(font.begin(), font.end());
  } catch (const std::bad_alloc&) {
    return err("out of memory registering the font");
  }
  const std::uint64_t count = dz::register_device_font(std::move(copy));
  if (count == 0) return err("out of memory registering the font");
  return count;
}

base::Result<std::vector<std::uint8_t>> para_png(std::string_view family, std::uint32_t width_px) {
  if (family.empty()) return err("font family is empty");
  if (family.size() > kMaxFamily || !base::utf8::valid(family)) return err("font family is not a short utf-8 name");
  if (width_px < kMinWidth || width_px > kMaxWidth) return errf("page width {} px is out of range", width_px);

  // Building the context also records the registered families that substitution looks up.
  const dz::FontContext fonts = dz::font_context();
  if (fonts.face_count() == 0) return err("no font is registered");
  if (!fonts.has_family(family)) return errf("font family {} is not registered", family);

  dz::PageGeom geom;
  geom.page_w = width_px;
  geom.margin_left = geom.margin_right = geom.margin_top = geom.margin_bottom = kMargin;
  const float content_w = static_cast<float>(width_px) - 2 * kMargin;
  const std::vector<dz::Block> body = sample_blocks(family, dz::map_font_family(family), content_w);
  const float text_h = dz::measure_blocks_height(body, content_w);
  if (!(text_h > 0) || text_h > kMaxHeight - 2 * kMargin) return errf("laid-out text of {} px does not fit a page", text_h);
  geom.page_h = static_cast<std::uint32_t>(std::ceil(text_h + 2 * kMargin));

  dz::DocParts parts;
  parts.body = &body;
  const std::vector<dz::Fill> fills = dz::build_fills(parts, geom);
  auto rgba = dz::rasterize(fills, geom.page_w, geom.page_h);
  if (!rgba) return rgba.take_error();
  return dz::rgba_to_png(*rgba, geom.page_w, geom.page_h);
}

}  // namespace zaza::wasm
