// The PDF writer. Each fill is written as the rasteriser paints it, in page order: its picture,
// then its path, except the glyph outlines whose records say which glyph of which font drew
// them: those become text. A glyph is written as text only when its outline on the page is the
// font's outline moved (or turned) into place, checked point by point, so the text sits exactly
// where the page draws the glyph; any other outline stays a path. Objects are numbered as they
// are written; the fonts, subset to the glyphs shown, are written after the last page.
#include "output/pdf_writer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <zlib.h>

#include "layout/glyph_cache.hpp"
#include "layout/glyphs.hpp"
#include "output/pdf_fonts.hpp"
#include "output/pdf_frame.hpp"
#include "output/raster.hpp"
#include "zaza/base/hash.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/raster/codec.hpp"
#include "zaza/raster/image.hpp"
#include "zaza/text/fonts.hpp"

namespace dadedi_zod {

namespace {

constexpr std::size_t kNoFont = static_cast<std::size_t>(-1);
// How far a glyph's outline may lie from the font's outline placed by the fitted transform, px:
// far below what shows at 300 per inch, far above float rounding on a page.
constexpr double kFitTolerance = 0.05;
// A picture is stored at the size it is shown (300 per inch) when its pixels are this many times
// more: what the page shows loses nothing, and the file does not carry a camera's megapixels.
constexpr double kShrinkAbove = 1.5;
// Pictures with at most this many colours (charts, diagrams, screenshots) are stored losslessly.
constexpr std::size_t kFewColours = 256;

// A number with at most `decimals` digits after the point, trailing zeros dropped.
void num(std::string& out, double v, int decimals) {
  char buf[48];
  const auto r = fmt::format_to_n(buf, sizeof buf, "{:.{}f}", v, decimals);
  std::string_view s(buf, std::min(r.size, sizeof buf));
  if (s.find('.') != std::string_view::npos) {
    while (s.back() == '0') s.remove_suffix(1);
    if (s.back() == '.') s.remove_suffix(1);
  }
  if (s == "-0") s = "0";
  out += s;
}

std::string deflate(std::string_view in) {
  uLongf cap = compressBound(static_cast<uLong>(in.size()));
  std::string out(cap, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &cap, reinterpret_cast<const Bytef*>(in.data()),
                static_cast<uLong>(in.size()), 6) != Z_OK) {
    return {};
  }
  out.resize(cap);
  return out;
}

// A name as PDF names may hold it: letters, digits and a few marks; anything else becomes '_'.
std::string pdf_name(std::string_view s) {
  std::string out;
  for (const char c : s.substr(0, 60)) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                    c == '.' || c == '+';
    out += ok ? c : '_';
  }
  return out;
}

// Rows of pixels with PNG filters (the one with the smallest sum per row), the layout the
// FlateDecode filter's predictor 15 undoes.
std::string png_filtered(const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t h, int channels) {
  const std::size_t stride = std::size_t{w} * channels;
  std::string out;
  out.reserve((stride + 1) * h);
  std::array<std::vector<std::uint8_t>, 4> cand;
  for (auto& c : cand) c.resize(stride);
  const std::vector<std::uint8_t> zero(stride, 0);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* row = px.data() + y * stride;
    const std::uint8_t* up = y ? row - stride : zero.data();
    std::array<std::uint64_t, 4> cost{};
    for (std::size_t i = 0; i < stride; ++i) {
      const int a = i >= static_cast<std::size_t>(channels) ? row[i - channels] : 0;
      const int b = up[i];
      const int c = i >= static_cast<std::size_t>(channels) ? up[i - channels] : 0;
      const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      const int paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      const std::array<std::uint8_t, 4> v{row[i], static_cast<std::uint8_t>(row[i] - a),
                                          static_cast<std::uint8_t>(row[i] - b),
                                          static_cast<std::uint8_t>(row[i] - paeth)};
      for (int k = 0; k < 4; ++k) {
        cand[k][i] = v[k];
        cost[k] += static_cast<std::uint64_t>(std::abs(static_cast<std::int8_t>(v[k])));
      }
    }
    const int best = static_cast<int>(std::min_element(cost.begin(), cost.end()) - cost.begin());
    static constexpr std::array<char, 4> kType{0, 1, 2, 4};  // none, sub, up, paeth
    out += kType[best];
    out.append(reinterpret_cast<const char*>(cand[best].data()), stride);
  }
  return out;
}

struct ImageKey {
  std::uint64_t h1, h2;
  std::uint32_t w, h, tw, th;
  auto operator<=>(const ImageKey&) const = default;
};

// The transform that places a glyph's outline on the page: page point = m · outline point + t.
struct Fit {
  std::array<double, 4> m{1, 0, 0, 1};  // row-major 2 × 2
  double tx = 0, ty = 0;
};

int seg_point_count(std::uint32_t kind) { return kind == 0 || kind == 1 ? 1 : kind == 2 ? 2 : kind == 3 ? 3 : 0; }

// The transform that maps the outline onto the page's segments, or nothing when none does.
std::optional<Fit> fit_glyph(const std::vector<Seg>& outline, const Seg* have, std::size_t n) {
  if (outline.size() != n || n == 0) return std::nullopt;
  std::vector<std::array<double, 4>> pts;  // outline x, y, page x, y
  for (std::size_t k = 0; k < n; ++k) {
    if (outline[k].kind != have[k].kind) return std::nullopt;
    for (int p = 0; p < seg_point_count(outline[k].kind); ++p) {
      pts.push_back({outline[k].pts[2 * p], outline[k].pts[2 * p + 1], have[k].pts[2 * p], have[k].pts[2 * p + 1]});
    }
  }
  if (pts.empty()) return std::nullopt;
  for (const auto& p : pts) {
    for (const double v : p) {
      if (!std::isfinite(v)) return std::nullopt;
    }
  }
  const auto& o = pts.front();
  std::size_t far = 0;
  double far_d = 0;
  for (std::size_t k = 1; k < pts.size(); ++k) {
    const double d = std::hypot(pts[k][0] - o[0], pts[k][1] - o[1]);
    if (d > far_d) far_d = d, far = k;
  }
  Fit fit;
  if (far_d > 1e-3) {
    const double ux = pts[far][0] - o[0], uy = pts[far][1] - o[1];
    const double vx = pts[far][2] - o[2], vy = pts[far][3] - o[3];
    std::size_t side = 0;
    double side_a = 0;
    for (std::size_t k = 1; k < pts.size(); ++k) {
      const double a = std::abs(ux * (pts[k][1] - o[1]) - uy * (pts[k][0] - o[0]));
      if (a > side_a) side_a = a, side = k;
    }
    if (side_a > 1e-3 * far_d * far_d) {
      const double wx = pts[side][0] - o[0], wy = pts[side][1] - o[1];
      const double zx = pts[side][2] - o[2], zy = pts[side][3] - o[3];
      const double det = ux * wy - wx * uy;
      // m · [u w] = [v z]  ⇒  m = [v z] · [u w]⁻¹
      fit.m = {(vx * wy - zx * uy) / det, (zx * ux - vx * wx) / det, (vy * wy - zy * uy) / det,
               (zy * ux - vy * wx) / det};
    } else {
      // An outline without breadth (a rule glyph): a turn and scale from its length alone.
      const double len2 = ux * ux + uy * uy;
      const double p = (ux * vx + uy * vy) / len2, q = (ux * vy - uy * vx) / len2;
      fit.m = {p, -q, q, p};
    }
    if (std::abs(fit.m[0] - 1) < 1e-5 && std::abs(fit.m[1]) < 1e-5 && std::abs(fit.m[2]) < 1e-5 &&
        std::abs(fit.m[3] - 1) < 1e-5) {
      fit.m = {1, 0, 0, 1};
    }
  }
  fit.tx = o[2] - (fit.m[0] * o[0] + fit.m[1] * o[1]);
  fit.ty = o[3] - (fit.m[2] * o[0] + fit.m[3] * o[1]);
  for (const auto& p : pts) {
    const double x = fit.m[0] * p[0] + fit.m[1] * p[1] + fit.tx, y = fit.m[2] * p[0] + fit.m[3] * p[1] + fit.ty;
    if (std::abs(x - p[2]) > kFitTolerance || std::abs(y - p[3]) > kFitTolerance) return std::nullopt;
  }
  return fit;
}

struct FontEntry {
  std::shared_ptr<const zaza::text::FontFile> file;
  const zaza::text::Face* face = nullptr;
  std::uint64_t key = 0;
  FaceMetrics metrics;
  std::uint64_t object = 0;  // the Type0 font the pages name, reserved at first use
  std::set<std::uint16_t> used;
  std::map<std::uint16_t, std::string> texts;  // what the ToUnicode map gives each glyph

  // Advance in thousandths of an em, as the width array writes it.
  double width(std::uint16_t g) const {
    const double a = g < metrics.advances.size() ? metrics.advances[g] * 1000.0 / metrics.units_per_em : 0.0;
    return std::round(a * 100) / 100;
  }
};

}  // namespace

struct PdfWriter::State {
  PdfSink sink;
  std::uint64_t written = 0;
  std::vector<std::uint64_t> offsets{0, 0, 0};  // by object number: 1 the catalog, 2 the page tree
  std::vector<std::uint64_t> pages;
  std::vector<FontEntry> fonts;
  std::unordered_map<std::uint64_t, std::size_t> font_of;  // glyph font key → entry or kNoFont
  std::vector<GlyphFont> registry;
  std::map<ImageKey, std::uint64_t> images;
  bool finished = false;

  void put(std::string_view s) {
    sink(s);
    written += s.size();
  }
  std::uint64_t reserve() {
    offsets.push_back(0);
    return offsets.size() - 1;
  }
  void object(std::uint64_t n, std::string_view body) {
    offsets[n] = written;
    put(fmt::format("{} 0 obj\n", n));
    put(body);
    put("\nendobj\n");
  }
  // A stream object; `dict` holds the entries besides /Length and /Filter.
  void stream(std::uint64_t n, std::string_view dict, std::string_view data, bool deflated) {
    offsets[n] = written;
    put(fmt::format("{} 0 obj\n<< {}{}/Length {} >>\nstream\n", n, dict, deflated ? "/Filter /FlateDecode " : "",
                    data.size()));
    put(data);
    put("\nendstream\nendobj\n");
  }
  // Deflated unless deflating fails, which leaves it as it is.
  void deflated_stream(std::uint64_t n, std::string dict, std::string_view data) {
    const std::string packed = deflate(data);
    if (packed.empty() && !data.empty()) return stream(n, dict, data, false);
    stream(n, dict, packed, true);
  }

  std::size_t font(std::uint64_t key);
  std::optional<std::uint64_t> picture(const Fill& f);
  void page(const std::vector<Fill>& fills, std::uint32_t width, std::uint32_t height);
  void write_font(std::size_t j);
};

std::size_t PdfWriter::State::font(std::uint64_t key) {
  if (const auto it = font_of.find(key); it != font_of.end()) return it->second;
  auto find = [&]() -> const GlyphFont* {
    for (const GlyphFont& g : registry) {
      if (g.key == key) return &g;
    }
    return nullptr;
  };
  const GlyphFont* g = find();
  if (!g) {
    registry = glyph_fonts();
    g = find();
  }
  std::size_t& slot = font_of[key];
  slot = kNoFont;
  if (!g || !g->bytes) return slot;
  FontEntry e;
  e.key = key;
  e.file = zaza::text::FontFile::from_shared(g->bytes, std::span<const std::uint8_t>(*g->bytes));
  for (const auto& f : e.file->faces()) {
    if (f->index == g->face) e.face = f.get();
  }
  auto metrics = pdf_face_metrics(*g->bytes, g->face);
  if (!e.face || !metrics || metrics->units_per_em <= 0) return slot;
  e.metrics = std::move(*metrics);
  e.object = reserve();
  fonts.push_back(std::move(e));
  slot = fonts.size() - 1;
  return slot;
}

std::optional<std::uint64_t> PdfWriter::State::picture(const Fill& f) {
  if (!f.image || !f.img_w || !f.img_h || f.image->size() != std::uint64_t{f.img_w} * f.img_h * 4) return std::nullopt;
  std::uint32_t tw = f.img_w, th = f.img_h;
  const double bw = std::ceil(f.box_w), bh = std::ceil(f.box_h);
  if (bw >= 1 && bh >= 1 && bw < f.img_w && bh < f.img_h &&
      static_cast<double>(f.img_w) * f.img_h > kShrinkAbove * bw * bh) {
    tw = static_cast<std::uint32_t>(bw);
    th = static_cast<std::uint32_t>(bh);
  }
  const std::span<const std::uint8_t> bytes(*f.image);
  const ImageKey key{zaza::base::fnv1a64(bytes), zaza::base::fnv1a64(bytes, 0x84222325CBF29CE4ull), f.img_w, f.img_h,
                     tw, th};
  if (const auto it = images.find(key); it != images.end()) return it->second;

  zaza::raster::Image img{f.img_w, f.img_h, *f.image};
  zaza::raster::demultiply(img.rgba);
  if (tw != f.img_w || th != f.img_h) {
    auto smaller = zaza::raster::resize(img, tw, th);
    if (smaller) img = std::move(*smaller);
  }
  const std::size_t n = std::size_t{img.width} * img.height;
  bool alpha = false, grey = true;
  std::unordered_set<std::uint32_t> colours;
  std::uint32_t prev = 0;
  bool few = true;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = img.rgba.data() + 4 * i;
    alpha = alpha || p[3] != 255;
    grey = grey && p[0] == p[1] && p[1] == p[2];
    const std::uint32_t c = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    if (few && (i == 0 || c != prev)) {
      colours.insert(c);
      few = colours.size() <= kFewColours;
    }
    prev = c;
  }

  std::uint64_t object = 0;
  if (!alpha && !few) {
    auto jpeg = zaza::raster::encode_jpeg(zaza::raster::drop_alpha(img.rgba), img.width, img.height, kPdfJpegQuality);
    if (!jpeg) return std::nullopt;
    object = reserve();
    stream(object,
           fmt::format("/Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                       "/Filter /DCTDecode ",
                       img.width, img.height),
           std::string_view(reinterpret_cast<const char*>(jpeg->data()), jpeg->size()), false);
  } else {
    auto params = [&](int channels) {
      return fmt::format("/DecodeParms << /Predictor 15 /Colors {} /BitsPerComponent 8 /Columns {} >> ", channels,
                         img.width);
    };
    std::string mask;
    if (alpha) {
      std::vector<std::uint8_t> a(n);
      for (std::size_t i = 0; i < n; ++i) a[i] = img.rgba[4 * i + 3];
      const std::uint64_t m = reserve();
      deflated_stream(m,
                      fmt::format("/Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /DeviceGray "
                                  "/BitsPerComponent 8 {}",
                                  img.width, img.height, params(1)),
                      png_filtered(a, img.width, img.height, 1));
      mask = fmt::format("/SMask {} 0 R ", m);
    }
    const int channels = grey ? 1 : 3;
    std::vector<std::uint8_t> px(n * channels);
    for (std::size_t i = 0; i < n; ++i) {
      for (int c = 0; c < channels; ++c) px[i * channels + c] = img.rgba[4 * i + c];
    }
    object = reserve();
    deflated_stream(object,
                    fmt::format("/Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /{} "
                                "/BitsPerComponent 8 {}{}",
                                img.width, img.height, grey ? "DeviceGray" : "DeviceRGB", mask, params(channels)),
                    png_filtered(px, img.width, img.height, channels));
  }
  images.emplace(key, object);
  return object;
}

namespace {

// One glyph written as text: its font, its glyph id and size, and where the page puts it.
struct TextGlyph {
  std::size_t font = 0;
  const GlyphMeta* meta = nullptr;
  std::string_view text;  // the cluster's characters (empty on the later glyphs of a cluster)
  Fit fit;
};

// The content stream of one page, built fill by fill, with the resources it names.
class PageContent {
 public:
  PageContent(PdfWriter::State& st, float page_h)
      : st_(st), page_h_(page_h), switches_(PaintSwitches::from_env()) {
    out += "1 j\n";  // round joins, as the rasteriser strokes
  }

  void fill(const Fill& f);

  std::string out;
  std::set<std::size_t> fonts;
  std::set<std::uint64_t> xobjects;
  std::set<std::uint8_t> alphas;

 private:
  void colour(Rgba c, bool stroke);
  void alpha(std::uint8_t a);
  // The path of the segments not covered by `skip`, painted as the fill asks.
  void path(const Fill& f, const std::vector<Seg>& segs, const std::vector<bool>& skip);
  void text(const std::vector<TextGlyph>& glyphs, Rgba c);
  void point(std::string& ops, double x, double y) {
    num(ops, x * kPdfScale, 2);
    ops += ' ';
    num(ops, (page_h_ - y) * kPdfScale, 2);
    ops += ' ';
  }

  PdfWriter::State& st_;
  float page_h_;
  PaintSwitches switches_;
  RuleBands bands_;
  std::vector<Seg> scratch_;
  std::optional<Rgb> fill_rgb_, stroke_rgb_;
  std::uint8_t alpha_ = 255;
};

void PageContent::colour(Rgba c, bool stroke) {
  std::optional<Rgb>& have = stroke ? stroke_rgb_ : fill_rgb_;
  const Rgb rgb{c[0], c[1], c[2]};
  if (have == rgb) return;
  have = rgb;
  for (int k = 0; k < 3; ++k) {
    num(out, c[k] / 255.0, 3);
    out += ' ';
  }
  out += stroke ? "RG\n" : "rg\n";
}

void PageContent::alpha(std::uint8_t a) {
  if (a == alpha_) return;
  alpha_ = a;
  alphas.insert(a);
  out += fmt::format("/a{} gs\n", a);
}

void PageContent::fill(const Fill& f) {
  const bool picture = f.image && f.img_w && f.img_h;
  if (picture && std::isfinite(f.box_x) && std::isfinite(f.box_y) && std::isfinite(f.box_w) &&
      std::isfinite(f.box_h) && f.box_w > 0 && f.box_h > 0) {
    if (const auto obj = st_.picture(f)) {
      alpha(255);
      xobjects.insert(*obj);
      out += "q ";
      num(out, f.box_w * kPdfScale, 3);
      out += " 0 0 ";
      num(out, f.box_h * kPdfScale, 3);
      out += ' ';
      num(out, f.box_x * kPdfScale, 3);
      out += ' ';
      num(out, (page_h_ - (f.box_y + f.box_h)) * kPdfScale, 3);
      out += fmt::format(" cm /Im{} Do Q\n", *obj);
    }
  }
  const std::vector<Seg>& full = full_segs(f, scratch_);
  if (full.empty()) return;
  std::vector<Seg> snapped;
  const bool snap = f.is_rule && switches_.snap;
  if (snap) snapped = snap_rule(full, bands_, switches_.dedup);
  const std::vector<Seg>& segs = snap ? snapped : full;

  std::vector<bool> skip(segs.size(), false);
  std::vector<TextGlyph> glyphs;
  if (!snap && f.stroke <= 0 && !f.glyphs.empty()) {
    std::uint32_t next = 0;
    for (const GlyphMeta& g : f.glyphs) {
      if (g.seg_start < next || g.seg_start >= g.seg_end || g.seg_end > segs.size()) continue;
      const std::size_t j = st_.font(g.font_key);
      if (j == kNoFont) continue;
      const FontEntry& font = st_.fonts[j];
      const auto& outline = cached_outline(*font.face, g.font_key, g.glyph, g.size);
      if (!outline) continue;
      const auto fit = fit_glyph(outline->segs, segs.data() + g.seg_start, g.seg_end - g.seg_start);
      if (!fit) continue;
      std::string_view text;
      if (f.glyph_text && g.text_len && std::size_t{g.text_at} + g.text_len <= f.glyph_text->size()) {
        text = std::string_view(*f.glyph_text).substr(g.text_at, g.text_len);
      }
      glyphs.push_back({j, &g, text, *fit});
      std::fill(skip.begin() + g.seg_start, skip.begin() + g.seg_end, true);
      next = g.seg_end;
    }
  }
  path(f, segs, skip);
  if (!glyphs.empty()) text(glyphs, f.color);
}

void PageContent::path(const Fill& f, const std::vector<Seg>& segs, const std::vector<bool>& skip) {
  if (!std::isfinite(f.stroke)) return;
  std::string ops;
  double px = 0, py = 0;
  bool any = false;
  for (std::size_t k = 0; k < segs.size(); ++k) {
    const Seg& s = segs[k];
    const auto& p = s.pts;
    const bool write = !skip[k];
    for (int i = 0; i < 2 * seg_point_count(s.kind); ++i) {
      if (write && !std::isfinite(p[i])) return;  // not drawable, as the rasteriser skips it
    }
    switch (s.kind) {
      case 0:
      case 1:
        if (write) {
          point(ops, p[0], p[1]);
          ops += s.kind == 0 ? "m\n" : "l\n";
        }
        px = p[0], py = p[1];
        break;
      case 2:
        if (write) {
          // A quadratic curve as the cubic of the same shape.
          point(ops, px + (p[0] - px) * 2 / 3, py + (p[1] - py) * 2 / 3);
          point(ops, p[2] + (p[0] - p[2]) * 2 / 3, p[3] + (p[1] - p[3]) * 2 / 3);
          point(ops, p[2], p[3]);
          ops += "c\n";
        }
        px = p[2], py = p[3];
        break;
      case 3:
        if (write) {
          point(ops, p[0], p[1]);
          point(ops, p[2], p[3]);
          point(ops, p[4], p[5]);
          ops += "c\n";
        }
        px = p[4], py = p[5];
        break;
      case 4:
        if (write) ops += "h\n";
        break;
      default: break;
    }
    any = any || (write && s.kind != 4);
  }
  if (!any) return;
  alpha(f.color[3]);
  if (f.stroke > 0) {
    colour(f.color, true);
    out += ops;
    num(out, f.stroke * kPdfScale, 3);
    out += " w S\n";
  } else {
    colour(f.color, false);
    out += ops;
    out += f.even_odd ? "f*\n" : "f\n";
  }
}

void PageContent::text(const std::vector<TextGlyph>& glyphs, Rgba c) {
  alpha(c[3]);
  colour(c, false);
  out += "BT\n";
  std::size_t font = kNoFont;
  float size = -1;
  bool open = false;  // inside a TJ array
  // The line the text matrix set: its matrix and the pen along it (text space, points).
  std::array<double, 6> tm{};
  bool have_tm = false;
  double pen = 0;
  std::size_t span_left = 0;  // glyphs still inside the open /ActualText span
  double span_end_x = 0, span_end_y = 0;
  auto close = [&] {
    if (open) out += "] TJ\n";
    open = false;
  };
  auto show = [&](std::uint16_t g, double at) {
    // The adjustment that moves the pen to `at`, in thousandths of the font size.
    const double s = size * kPdfScale;
    const double n = std::round((pen - at) * 1000 / s);
    if (!open) out += '[';
    open = true;
    if (n != 0) {
      num(out, n, 0);
      out += ' ';
    }
    pen -= n * s / 1000;
    out += fmt::format("<{:04X}>", g);
    pen += st_.fonts[font].width(g) * s / 1000;
  };
  for (std::size_t gi = 0; gi < glyphs.size(); ++gi) {
    const TextGlyph& tg = glyphs[gi];
    const GlyphMeta& g = *tg.meta;
    FontEntry& fe = st_.fonts[tg.font];
    fe.used.insert(g.glyph);
    fonts.insert(tg.font);
    const double s = g.size * kPdfScale;
    if (tg.font != font || g.size != size) {
      close();
      font = tg.font;
      size = g.size;
      out += fmt::format("/F{} ", fe.object);
      num(out, s, 3);
      out += " Tf\n";
    }
    // Text space → user space: glyph x right, y up; the layout's y runs down.
    const Fit& f = tg.fit;
    const std::array<double, 6> m{f.m[0], -f.m[2], -f.m[1], f.m[3], f.tx * kPdfScale, (page_h_ - f.ty) * kPdfScale};
    double at = 0;
    bool same_line = have_tm;
    if (same_line) {
      // A turned fill's glyphs differ in the last float digits of their turn.
      for (int k = 0; k < 4; ++k) same_line = same_line && std::abs(m[k] - tm[k]) < 1e-4;
    }
    if (same_line) {
      const double det = tm[0] * tm[3] - tm[1] * tm[2];
      const double dx = m[4] - tm[4], dy = m[5] - tm[5];
      at = (tm[3] * dx - tm[2] * dy) / det;
      const double across = (-tm[1] * dx + tm[0] * dy) / det;
      same_line = std::abs(across) < 0.005 && std::abs((pen - at) * 1000 / s) < 1e5;
    }
    if (!same_line) {
      close();
      tm = m;
      have_tm = true;
      pen = 0;
      at = 0;
      for (int k = 0; k < 6; ++k) {
        num(out, tm[k], k < 4 ? 6 : 3);
        out += ' ';
      }
      out += "Tm\n";
    }

    // What readers take the glyph for, when the ToUnicode map cannot say it.
    std::string actual;
    if (span_left == 0 && !tg.text.empty()) {
      const std::string t = pdf_composed(tg.text);
      if (g.cluster > 1) {
        // The span holds the cluster's glyphs written here: those whose outlines came through.
        std::size_t k = 1;
        while (k < g.cluster && gi + k < glyphs.size() && glyphs[gi + k].meta->cluster == 0) ++k;
        actual = t;
        span_left = k;
        span_end_x = m[4] + g.cluster_end * kPdfScale * m[0];
        span_end_y = m[5] + g.cluster_end * kPdfScale * m[1];
      } else if (g.cluster == 1) {
        const auto [it, added] = fe.texts.emplace(g.glyph, t);
        if (!added && it->second != t) {
          actual = t;
          span_left = 1;
          span_end_x = span_end_y = std::nan("");
        }
      }
    }
    if (!actual.empty()) {
      close();
      out += fmt::format("/Span << /ActualText <FEFF{}> >> BDC\n", pdf_hex_utf16(actual));
    }
    if (span_left == 1 && std::isfinite(span_end_x)) {
      // Readers take a glyph's extent from its width: the last glyph of a cluster (a mark, often
      // of width 0) gets the spacing that ends it where the cluster ends, or the word splits there.
      const double w = fe.width(g.glyph) * s / 1000;
      const double dir2 = m[0] * m[0] + m[1] * m[1];
      const double to_end = dir2 > 0 ? ((span_end_x - m[4]) * m[0] + (span_end_y - m[5]) * m[1]) / dir2 : 0;
      const double tc = to_end - w;
      if (std::isfinite(tc) && std::abs(tc) >= 0.0005) {
        close();
        num(out, tc, 3);
        out += " Tc\n";
        show(g.glyph, at);
        pen += tc;
        close();
        out += "0 Tc\n";
      } else {
        show(g.glyph, at);
      }
    } else {
      show(g.glyph, at);
    }
    if (span_left > 0 && --span_left == 0) {
      close();
      out += "EMC\n";
    }
  }
  close();
  if (span_left > 0) out += "EMC\n";
  out += "ET\n";
}

}  // namespace

void PdfWriter::State::page(const std::vector<Fill>& fills, std::uint32_t width, std::uint32_t height) {
  const float w = static_cast<float>(std::max<std::uint32_t>(width, 1));
  const float h = static_cast<float>(std::max<std::uint32_t>(height, 1));
  PageContent pc(*this, h);
  for (const Fill& f : fills) pc.fill(f);

  std::string res;
  if (!pc.fonts.empty()) {
    res += "/Font << ";
    for (const std::size_t j : pc.fonts) res += fmt::format("/F{0} {0} 0 R ", fonts[j].object);
    res += ">> ";
  }
  if (!pc.xobjects.empty()) {
    res += "/XObject << ";
    for (const std::uint64_t n : pc.xobjects) res += fmt::format("/Im{0} {0} 0 R ", n);
    res += ">> ";
  }
  if (!pc.alphas.empty()) {
    res += "/ExtGState << ";
    for (const std::uint8_t a : pc.alphas) {
      std::string v;
      num(v, a / 255.0, 4);
      res += fmt::format("/a{} << /ca {} /CA {} >> ", a, v, v);
    }
    res += ">> ";
  }
  const std::uint64_t content = reserve();
  deflated_stream(content, {}, pc.out);
  const std::uint64_t page = reserve();
  std::string box;
  num(box, w * kPdfScale, 2);
  box += ' ';
  num(box, h * kPdfScale, 2);
  object(page, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {}] /Resources << {}>> /Contents {} 0 R >>",
                           box, res, content));
  pages.push_back(page);
}

void PdfWriter::State::write_font(std::size_t j) {
  FontEntry& e = fonts[j];
  const std::vector<std::uint16_t> used(e.used.begin(), e.used.end());
  const std::span<const std::uint8_t> data = e.file->bytes();
  const std::optional<FontProgram> program = pdf_font_program(data, e.face->index, used);
  const bool cff = program && program->cff;
  std::string base = pdf_name(e.metrics.postscript_name);
  if (base.empty()) base = fmt::format("F{}", e.object);
  const std::string name = program && program->subset ? pdf_subset_tag(static_cast<std::uint32_t>(j), used) + "+" + base
                                                       : base;
  const std::span<const std::uint8_t> bytes = program ? std::span<const std::uint8_t>(program->bytes) : data;
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());

  const std::uint64_t file = reserve(), descriptor = reserve(), cid = reserve(), to_unicode = reserve();
  deflated_stream(file, cff ? std::string("/Subtype /OpenType ") : fmt::format("/Length1 {} ", bytes.size()), raw);

  const double k = 1000.0 / e.metrics.units_per_em;
  std::string d = fmt::format("<< /Type /FontDescriptor /FontName /{} /Flags 4 /FontBBox [", name);
  for (int i = 0; i < 4; ++i) {
    if (i) d += ' ';
    num(d, e.metrics.bbox[i] * k, 0);
  }
  d += "] /ItalicAngle 0 /Ascent ";
  num(d, e.metrics.ascent * k, 0);
  d += " /Descent ";
  num(d, e.metrics.descent * k, 0);
  d += " /CapHeight ";
  num(d, e.metrics.ascent * k, 0);
  d += fmt::format(" /StemV 80 /{} {} 0 R >>", cff ? "FontFile3" : "FontFile2", file);
  object(descriptor, d);

  // Widths of the shown glyphs, consecutive ids in one list.
  std::string w = "[";
  for (std::size_t i = 0; i < used.size();) {
    std::size_t end = i + 1;
    while (end < used.size() && used[end] == used[end - 1] + 1) ++end;
    w += fmt::format(" {} [", used[i]);
    for (std::size_t q = i; q < end; ++q) {
      w += ' ';
      num(w, e.width(used[q]), 2);
    }
    w += " ]";
    i = end;
  }
  w += " ]";
  object(cid, fmt::format("<< /Type /Font /Subtype /{} /BaseFont /{} /CIDSystemInfo << /Registry (Adobe) /Ordering "
                          "(Identity) /Supplement 0 >> /FontDescriptor {} 0 R {}/W {} >>",
                          cff ? "CIDFontType0" : "CIDFontType2", name, descriptor, cff ? "" : "/CIDToGIDMap /Identity ",
                          w));

  // Every shown glyph: the text it was first shown for, else its character in the face's map.
  std::map<std::uint16_t, std::string> texts;
  std::unordered_map<std::uint16_t, char32_t> from_cmap;
  for (const auto& [cp, g] : e.metrics.cmap) from_cmap.emplace(g, cp);
  for (const std::uint16_t g : used) {
    if (const auto it = e.texts.find(g); it != e.texts.end() && !it->second.empty()) {
      texts[g] = it->second;
    } else if (const auto c = from_cmap.find(g); c != from_cmap.end()) {
      const char32_t cp = c->second;
      if (cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) texts[g] = zaza::base::utf8::encode(cp);
    }
  }
  deflated_stream(to_unicode, {}, pdf_cmap_text(texts));
  object(e.object, fmt::format("<< /Type /Font /Subtype /Type0 /BaseFont /{} /Encoding /Identity-H /DescendantFonts "
                               "[{} 0 R] /ToUnicode {} 0 R >>",
                               name, cid, to_unicode));
}

PdfWriter::PdfWriter(PdfSink sink) : s_(std::make_unique<State>()) {
  s_->sink = std::move(sink);
  // The comment of high bytes marks the file as binary for tools that guess.
  s_->put("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
}

PdfWriter::~PdfWriter() = default;

void PdfWriter::add_page(const std::vector<Fill>& fills, std::uint32_t width, std::uint32_t height) {
  if (!s_->finished) s_->page(fills, width, height);
}

std::uint64_t PdfWriter::page_count() const { return s_->pages.size(); }

void PdfWriter::finish(std::uint32_t width, std::uint32_t height) {
  State& s = *s_;
  if (s.finished) return;
  if (s.pages.empty()) s.page({}, width, height);
  for (std::size_t j = 0; j < s.fonts.size(); ++j) s.write_font(j);
  std::string kids;
  for (const std::uint64_t p : s.pages) kids += fmt::format("{} 0 R ", p);
  s.object(2, fmt::format("<< /Type /Pages /Kids [ {}] /Count {} >>", kids, s.pages.size()));
  s.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  const std::uint64_t xref = s.written;
  std::string table = fmt::format("xref\n0 {}\n0000000000 65535 f \n", s.offsets.size());
  for (std::size_t n = 1; n < s.offsets.size(); ++n) table += fmt::format("{:010} 00000 n \n", s.offsets[n]);
  table += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", s.offsets.size(), xref);
  s.put(table);
  s.finished = true;
}

std::vector<std::uint8_t> pdf_of_pages(Pages pages, std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> out;
  PdfWriter w([&](std::string_view s) { out.insert(out.end(), s.begin(), s.end()); });
  for (std::vector<Fill>& p : pages) {
    w.add_page(p, width, height);
    std::vector<Fill>().swap(p);
  }
  w.finish(width, height);
  return out;
}

std::vector<std::uint8_t> render_doc_pdf(const DocParts& parts, const PageGeom& geom) {
  // Each page is written as soon as it is laid out and then let go: the document's drawing is
  // never held whole beside the file.
  std::vector<std::uint8_t> out;
  PdfWriter w([&](std::string_view s) { out.insert(out.end(), s.begin(), s.end()); });
  stream_doc_pages(parts, geom, [&](std::vector<Fill>& page) {
    w.add_page(page, geom.page_w, geom.page_h);
    std::vector<Fill>().swap(page);
  });
  w.finish(geom.page_w, geom.page_h);
  return out;
}

}  // namespace dadedi_zod
