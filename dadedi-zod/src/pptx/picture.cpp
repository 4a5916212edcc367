// Picture pixels after decoding: crop, recolour, tiling, the stretched picture box, and the
// bullet-picture media of a part.
#include "pptx/picture.hpp"

#include <algorithm>
#include <cmath>

#include "layout/fonts.hpp"
#include "layout/limits.hpp"
#include "pptx/drawing_xml.hpp"
#include "zaza/base/num.hpp"
#include "zaza/raster/codec.hpp"
#include "zaza/raster/header_size.hpp"

namespace dadedi_zod::pptx {

namespace {

namespace dx = drawing_xml;

// The most pixels a composed tiled fill may hold (16 MB of RGBA): the composite is shown at the
// box's size, so a finer one would be thrown away by the rasteriser anyway.
constexpr double kTileCompositePixels = 4'194'304.0;
// Above this many tiles the caller stretches the picture instead.
constexpr std::uint64_t kMaxTiles = 400;

// Precondition for addressing pixel (x, y) at byte (y * w + x) * 4, which the crop and the tiling
// both do. The product is taken in 64 bits, so large sides do not wrap at 32 bits and match a
// small buffer by accident.
bool whole_buffer(const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t h) {
  return w > 0 && h > 0 && px.size() == std::uint64_t{w} * h * 4;
}

// A channel value rounded half away from zero and held to 0..255 (NaN gives 0).
std::uint8_t channel_byte(float v) {
  const float r = zaza::base::round_half_away(v);
  // The test is negated because NaN compares false with everything: it ends here with the
  // negatives instead of reaching the cast, where its result would be undefined.
  if (!(r >= 0)) return 0;
  return static_cast<std::uint8_t>(std::min(r, 255.0f));
}

// The weights add up to 1, so byte channels give a result on the same 0..255 scale: pure red gives
// 76.245. The alpha byte p[3] is not read.
float luminance(const std::uint8_t* p) { return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]; }

// The share of a side that is cut off, from an attribute in 1/100000: "25000" gives 0.25. A
// missing, unreadable or negative value gives 0, which cuts nothing there.
double edge(std::string_view head, std::string_view name) {
  const auto v = dx::attr(head, name);
  const double d = v ? zaza::base::parse_f64(*v).value_or(0.0) / 100000.0 : 0.0;
  return std::max(d, 0.0);
}

// Start of the earliest colour element at or after `from`.
std::size_t next_color(std::string_view xml, std::size_t from) {
  std::size_t best = std::string_view::npos;
  for (std::string_view tag : {"<a:srgbClr", "<a:schemeClr", "<a:sysClr", "<a:prstClr", "<a:scrgbClr"}) {
    // npos is the largest size_t, so a tag that is not found never wins the minimum, and the
    // result stays npos when none of the tags occurs.
    best = std::min(best, xml.find(tag, from));
  }
  return best;
}

float tile_scale(std::string_view head, std::string_view name) {
  const auto v = dx::attr(head, name);
  if (!v) return 1.0f;
  const auto f = zaza::base::parse_f32(*v);
  if (!f) return 1.0f;
  const float s = *f / 100000.0f;
  // An attribute of "50000" gives 0.5. A scale of 0.05 or less, negative or not finite falls back
  // to 1, which keeps the tile size from shrinking to nothing.
  return std::isfinite(s) && s > 0.05f ? s : 1.0f;
}

}  // namespace

RgbaPicture crop_srcrect(std::vector<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                         std::string_view blip_fill) {
  RgbaPicture out{std::move(pixels), width, height};
  const auto head = dx::el_head(blip_fill, "a:srcRect");
  if (!head || !whole_buffer(out.pixels, width, height)) return out;
  const double l = edge(*head, "l"), t = edge(*head, "t"), r = edge(*head, "r"), b = edge(*head, "b");
  if (l == 0 && t == 0 && r == 0 && b == 0) return out;
  using zaza::base::round_to_int;
  // Both bounds are measured from the left edge. With width 200, l = 0.25 and r = 0.1, x0 is 50
  // and x1 is 180, so columns 50 to 179 stay.
  const std::uint32_t x0 = round_to_int<std::uint32_t>(l * width);
  const std::uint32_t x1 = std::min(width, round_to_int<std::uint32_t>((1 - r) * width));
  const std::uint32_t y0 = round_to_int<std::uint32_t>(t * height);
  const std::uint32_t y1 = std::min(height, round_to_int<std::uint32_t>((1 - b) * height));
  // Cuts that meet or cross end here, such as l = 0.6 with r = 0.5. The unsigned differences x1 -
  // x0 and y1 - y0 below would wrap without this test.
  if (!(x0 < x1 && y0 < y1)) return out;
  const std::size_t row = std::size_t{x1 - x0} * 4;
  std::vector<std::uint8_t> crop(row * (y1 - y0));
  for (std::uint32_t yy = y0; yy < y1; ++yy) {
    std::copy_n(out.pixels.begin() + (std::size_t{yy} * width + x0) * 4, row, crop.begin() + (yy - y0) * row);
  }
  return {std::move(crop), x1 - x0, y1 - y0};
}

void recolor_blip(std::vector<std::uint8_t>& pixels, std::string_view blip_fill, const ResolveColor& resolve) {
  // Rounded down to whole pixels, so the loops below never touch the bytes of an incomplete last
  // pixel.
  const std::size_t n = pixels.size() / 4 * 4;
  if (auto head = dx::el_head(blip_fill, "a:biLevel")) {
    float thresh = 127.5f;
    if (auto v = dx::attr(*head, "thresh")) {
      if (auto f = zaza::base::parse_f32(*v)) thresh = *f / 100000.0f * 255.0f;
    }
    // The threshold is on the luminance scale: "50000" becomes 127.5, so a grey of 127 turns black
    // and one of 128 turns white.
    for (std::size_t i = 0; i < n; i += 4) {
      const std::uint8_t v = luminance(&pixels[i]) >= thresh ? 255 : 0;
      pixels[i] = pixels[i + 1] = pixels[i + 2] = v;
    }
    return;
  }
  if (auto duo = dx::el(blip_fill, "a:duotone")) {
    const std::size_t first = next_color(*duo, 0);
    if (first == std::string_view::npos) return;
    const std::size_t second = next_color(*duo, first + 1);
    if (second == std::string_view::npos) return;
    // The text is split where the second colour starts, so child elements that modify the first
    // colour are resolved with it and not with the second.
    const auto c1 = resolve(duo->substr(first, second - first), std::nullopt);
    const auto c2 = resolve(duo->substr(second), std::nullopt);
    // Without both colours the picture keeps its own. The return also means that a:grayscl is not
    // tried once an a:duotone was found.
    if (!c1 || !c2) return;
    for (std::size_t i = 0; i < n; i += 4) {
      const float l = luminance(&pixels[i]) / 255.0f;
      // A straight blend by luminance: black takes the first colour and white the second. Channels
      // 0 and 200 at l = 0.5 give 100.
      for (int c = 0; c < 3; ++c) pixels[i + c] = channel_byte((*c1)[c] + (float((*c2)[c]) - float((*c1)[c])) * l);
    }
    return;
  }
  if (dx::el_span(blip_fill, "a:grayscl")) {
    for (std::size_t i = 0; i < n; i += 4) pixels[i] = pixels[i + 1] = pixels[i + 2] = channel_byte(luminance(&pixels[i]));
  }
}

bool emit_tiled_blip(const std::vector<std::uint8_t>& pixels, std::uint32_t width, std::uint32_t height,
                     std::string_view blip_fill, std::vector<Block>& out, float x, float y, float w, float h) {
  const auto head = dx::el_head(blip_fill, "a:tile");
  if (!head || !whole_buffer(pixels, width, height)) return false;
  if (!std::isfinite(x) || !std::isfinite(y) || !(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) {
    return false;
  }
  // A picture pixel is taken at 96 per inch: 3.125 layout px.
  const double tw = std::max(double(width) * 3.125 * tile_scale(*head, "sx"), 2.0);
  // A picture 100 px high at sy "50000" gives tiles of 100 * 3.125 * 0.5 = 156.25 layout px. The
  // floor of 2 keeps the divisions below away from zero.
  const double th = std::max(double(height) * 3.125 * tile_scale(*head, "sy"), 2.0);
  const auto cols = zaza::base::to_int_sat<std::uint64_t>(std::ceil(w / tw));
  const auto rows = zaza::base::to_int_sat<std::uint64_t>(std::ceil(h / th));
  // Each count is tested alone first, so the product stays small enough not to overflow. The extra
  // column and row count towards the limit: 19 by 19 gives 20 * 20 = 400 and passes, 20 by 19
  // gives 420 and is refused.
  if (cols >= kMaxTiles || rows >= kMaxTiles || (cols + 1) * (rows + 1) > kMaxTiles) return false;

  // The tiles are composed into one picture of the box, at the picture's own density (never
  // finer than the box in px, and within the pixel budget), so the pixels are held once.
  double dx_ = std::min(1.0, width / tw), dy_ = std::min(1.0, height / th);
  // At scale 1 the density is 1 / 3.125 = 0.32, so a box 1000 wide is composed from 320 pixels.
  double cw = std::max(1.0, std::ceil(w * dx_)), ch = std::max(1.0, std::ceil(h * dy_));
  if (cw * ch > kTileCompositePixels) {
    // The square root shares the reduction between both sides and keeps their ratio: 4096 by 4096
    // gives k = 0.5, hence 2048 by 2048, exactly the budget.
    const double k = std::sqrt(kTileCompositePixels / (cw * ch));
    cw = std::max(1.0, std::floor(cw * k));
    ch = std::max(1.0, std::floor(ch * k));
  }
  const auto out_w = static_cast<std::uint32_t>(cw), out_h = static_cast<std::uint32_t>(ch);
  // Source column and row of each composed column and row (the pixel whose centre covers it).
  auto source_index = [](std::uint32_t n, double box, double tile, std::uint32_t src) {
    std::vector<std::uint32_t> idx(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      // Box 1000, n = 320, tile 312.5 and src = 100: for i = 100 the centre lies at 314.0625,
      // which is 1.5625 into the second tile, so source column 0 is taken again.
      const double at = std::fmod((i + 0.5) * box / n, tile);
      // Rounding can bring at / tile * src up to src itself; the minimum holds the index to the
      // last source pixel.
      idx[i] = std::min(src - 1, zaza::base::to_int_sat<std::uint32_t>(at / tile * src));
    }
    return idx;
  };
  const std::vector<std::uint32_t> sx = source_index(out_w, w, tw, width);
  const std::vector<std::uint32_t> sy = source_index(out_h, h, th, height);
  std::vector<std::uint8_t> composed(std::size_t{out_w} * out_h * 4);
  for (std::uint32_t j = 0; j < out_h; ++j) {
    const std::uint8_t* src_row = pixels.data() + std::size_t{sy[j]} * width * 4;
    std::uint8_t* dst = composed.data() + std::size_t{j} * out_w * 4;
    for (std::uint32_t i = 0; i < out_w; ++i) std::copy_n(src_row + std::size_t{sx[i]} * 4, 4, dst + std::size_t{i} * 4);
  }
  out.push_back(picture_block(std::move(composed), out_w, out_h, x, y, w, h));
  return true;
}

std::optional<RgbaPicture> decode_picture(std::span<const std::uint8_t> bytes) {
  limits::ReadBudget* budget = limits::current_budget();
  // Besides answering, this notes the cut, so a picture refused for its size is reported while one
  // that merely fails to decode is not.
  auto over = [&](std::uint64_t pixels) {
    const bool too_many = pixels > limits::kMaxPicturePixels ||
                          (budget && budget->picture_pixels + pixels > limits::kMaxDeckPicturePixels);
    if (too_many) limits::note_cut(limits::kCutPictures);
    return too_many;
  };
  // The size the header declares is checked before anything is decoded.
  if (auto size = zaza::raster::declared_size(bytes); size && over(size->first * size->second)) return std::nullopt;
  auto img = zaza::raster::decode(bytes);
  if (!img) return std::nullopt;
  const std::uint64_t pixels = std::uint64_t{img->width} * img->height;
  // Tested again on the decoded size, since the header may have given no size or a different one.
  if (over(pixels)) return std::nullopt;
  // Charged only after success, so a refused or broken picture uses up none of the deck's budget.
  if (budget) budget->picture_pixels += pixels;
  return RgbaPicture{std::move(img->rgba), img->width, img->height};
}

Block picture_block(std::vector<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height, float x, float y,
                    float w, float h) {
  ParaImg img;
  img.pixels = std::move(pixels);
  img.px_w = width;
  img.px_h = height;
  img.w = w;
  img.h = h;
  // The pixels travel as the one image of a paragraph without text, and that paragraph is the one
  // block of the box. The buffer is moved along, as it can be large.
  Para p;
  p.images.push_back(std::move(img));
  p.family = map_font_family("Carlito");
  p.line_mult = 1.0f;
  p.mark_size = 16.0f;
  p.line_ratio = 1.2207f;
  p.default_tab = 225.0f;
  TextBox box;
  box.blocks.push_back(Block(std::move(p)));
  box.x = x;
  box.y = y;
  box.w = w + 2;
  box.h = h + 2;
  box.x_abs = box.y_abs = true;
  return Block(std::move(box));
}

MediaMap bublip_media(const ReadPart& read, std::string_view xml,
                      const std::unordered_map<std::string, std::string>& rels) {
  MediaMap media;
  std::size_t from = 0;
  while (auto s = dx::el_span(xml, "a:buBlip", from)) {
    // Advanced before any of the skips below; otherwise a bullet without a usable picture would be
    // found again forever.
    from = s->end;
    const std::string_view inner = xml.substr(s->content_start, s->content_end - s->content_start);
    const auto blip = dx::el_head(inner, "a:blip");
    if (!blip) continue;
    const auto id = dx::attr(*blip, "r:embed");
    if (!id) continue;
    // Many bullets may share one picture, so an id already read is not read again. An unreadable
    // part leaves no entry, and a later bullet with that id tries once more.
    if (media.contains(std::string(*id))) continue;
    const auto rel = rels.find(std::string(*id));
    if (rel == rels.end()) continue;
    if (auto bytes = read(rel->second)) media[std::string(*id)] = std::move(*bytes);
  }
  return media;
}

}  // namespace dadedi_zod::pptx
