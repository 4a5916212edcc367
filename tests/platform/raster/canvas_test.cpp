// Tests of the canvas (fills, strokes, pictures), PNG and JPEG encoding checked by independent
// readers, and the pixel conversions and resizing.
#include "zaza/raster/canvas.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <utility>

#include "zaza/raster/codec.hpp"
#include "zaza/raster/image.hpp"

using namespace zaza::raster;
namespace fs = std::filesystem;

namespace {

struct Px {
  int r, g, b, a;
  bool operator==(const Px&) const = default;
};

void PrintTo(const Px& p, std::ostream* os) {
  *os << "(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")";
}

Px at(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
  return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

bool near(Px a, Px b, int tol) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol &&
         std::abs(a.a - b.a) <= tol;
}

const Px kWhite{255, 255, 255, 255};

Canvas make(std::uint32_t w, std::uint32_t h) {
  Result<Canvas> c = Canvas::create(w, h);
  EXPECT_TRUE(c.ok()) << c.error();
  return std::move(c).value();
}

Path rect(float x0, float y0, float x1, float y1) {
  Path p;
  p.move_to(x0, y0);
  p.line_to(x1, y0);
  p.line_to(x1, y1);
  p.line_to(x0, y1);
  p.close();
  return p;
}

// A five-pointed star drawn in one stroke: its centre pentagon is wound twice.
Path star(float cx, float cy, float r) {
  Path p;
  for (int i = 0; i < 5; ++i) {
    const double a = -M_PI / 2 + i * 4 * M_PI / 5;
    const float x = cx + r * static_cast<float>(std::cos(a)), y = cy + r * static_cast<float>(std::sin(a));
    if (i == 0)
      p.move_to(x, y);
    else
      p.line_to(x, y);
  }
  p.close();
  return p;
}

// A folder of its own for files handed to other readers, removed at the end of the test.
struct TempDir {
  fs::path path = fs::temp_directory_path() / ("zaza-raster-" + std::to_string(::getpid()));
  TempDir() { fs::create_directories(path); }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

void write_file(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Decodes a file with Pillow into "<file>.out": "W H MODE\n" followed by the raw pixels.
bool pillow_decode(const fs::path& file, std::string& header, std::vector<std::uint8_t>& pixels) {
  const fs::path out = file.string() + ".out";
  const std::string cmd =
      "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
      "im.load(); d = im.tobytes(); "
      "open(sys.argv[2], 'wb').write(('%d %d %s\\n' % (im.width, im.height, im.mode)).encode() + d)\" '" +
      file.string() + "' '" + out.string() + "'";
  if (std::system(cmd.c_str()) != 0) return false;
  std::vector<std::uint8_t> all = read_file(out);
  auto nl = std::find(all.begin(), all.end(), '\n');
  if (nl == all.end()) return false;
  header.assign(all.begin(), nl);
  pixels.assign(nl + 1, all.end());
  return true;
}

// The chunk types of a PNG file, in order.
std::vector<std::string> png_chunks(const std::vector<std::uint8_t>& png) {
  std::vector<std::string> kinds;
  std::size_t pos = 8;
  while (pos + 12 <= png.size()) {
    const std::uint32_t len =
        static_cast<std::uint32_t>(png[pos] << 24 | png[pos + 1] << 16 | png[pos + 2] << 8 | png[pos + 3]);
    kinds.emplace_back(png.begin() + static_cast<std::ptrdiff_t>(pos) + 4,
                       png.begin() + static_cast<std::ptrdiff_t>(pos) + 8);
    pos += 12 + static_cast<std::size_t>(len);
  }
  return kinds;
}

// A 301 × 230 page of glyph-like curves across one another, some stroked, and a hairline rule;
// with some of them in colour and translucent when `colour`.
void paint_page(Canvas& c, bool colour) {
  for (int i = 0; i < 40; ++i) {
    const float x = static_cast<float>((i * 37) % 280) + 0.3f, y = static_cast<float>((i * 53) % 220) + 0.7f;
    Path glyph;
    glyph.move_to(x, y + 14.6f);
    glyph.cubic_to(x + 3.1f, y - 2.2f, x + 17.4f, y + 1.9f, x + 15.2f, y + 13.3f);
    glyph.quad_to(x + 9.5f, y + 4.1f, x + 2.2f, y + 15.8f);
    glyph.close();
    const std::uint8_t v = static_cast<std::uint8_t>(i * 6);
    const Rgba ink = colour && i % 3 == 0 ? Rgba{v, 20, 200, 230} : Rgba{v, v, v, 255};
    c.fill_path(glyph, ink, i % 2 ? FillRule::EvenOdd : FillRule::NonZero);
    if (i % 5 == 0) c.stroke_path(star(x + 8, y + 8, 11.5f), {40, 40, 40, 255}, {2.5f, LineJoin::Round});
  }
  c.fill_path(rect(10.25f, 99.5f, 290.75f, 100.6f), {0, 0, 0, 255}, FillRule::NonZero);  // a hairline rule
}

}  // namespace

TEST(Canvas, CreateRefusesEmptyAndOversizedCanvases) {
  struct Case {
    std::uint32_t w, h;
    bool ok;
  };
  const Case cases[] = {
      {1, 1, true},      {0, 10, false},    {10, 0, false},
      {20001, 1, false}, {1, 20001, false}, {20000, 20000, false},  // 400 MP: over the pixel budget
      {20000, 1, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Canvas::create(c.w, c.h).ok(), c.ok) << c.w << " x " << c.h;
  }
}

TEST(Canvas, StartsOpaqueWhite) {
  Canvas c = make(7, 5);
  const std::vector<std::uint8_t> px = c.rgba();
  ASSERT_EQ(px.size(), 7u * 5 * 4);
  for (std::uint8_t v : px) ASSERT_EQ(v, 255);
}

TEST(Canvas, FilledRectangleCoversExactlyItsPixels) {
  Canvas c = make(40, 40);
  ASSERT_TRUE(c.fill_path(rect(10, 5, 20, 30), {200, 10, 20, 255}, FillRule::NonZero));
  const std::vector<std::uint8_t> px = c.rgba();
  for (std::uint32_t y = 0; y < 40; ++y) {
    for (std::uint32_t x = 0; x < 40; ++x) {
      const bool inside = x >= 10 && x < 20 && y >= 5 && y < 30;
      const Px want = inside ? Px{200, 10, 20, 255} : kWhite;
      ASSERT_EQ(at(px, 40, x, y), want) << x << "," << y;
    }
  }
}

TEST(Canvas, FillRulesDifferInTheStarCentre) {
  Canvas nonzero = make(100, 100), evenodd = make(100, 100);
  ASSERT_TRUE(nonzero.fill_path(star(50, 50, 45), {0, 0, 0, 255}, FillRule::NonZero));
  ASSERT_TRUE(evenodd.fill_path(star(50, 50, 45), {0, 0, 0, 255}, FillRule::EvenOdd));
  EXPECT_EQ(at(nonzero.rgba(), 100, 50, 52), (Px{0, 0, 0, 255}));
  EXPECT_EQ(at(evenodd.rgba(), 100, 50, 52), kWhite);
  // A point arm is covered once: filled under both rules.
  EXPECT_EQ(at(nonzero.rgba(), 100, 50, 10), (Px{0, 0, 0, 255}));
  EXPECT_EQ(at(evenodd.rgba(), 100, 50, 10), (Px{0, 0, 0, 255}));
}

TEST(Canvas, StrokesHaveButtCapsAndTheGivenJoin) {
  // A horizontal line 4 px wide from x = 10 to 30 on y = 20: rows 18..21, columns 10..29 and not
  // beyond its ends (a square cap would reach 8 and 31).
  Canvas c = make(40, 40);
  Path line;
  line.move_to(10, 20);
  line.line_to(30, 20);
  ASSERT_TRUE(c.stroke_path(line, {0, 0, 255, 255}, {4.0f, LineJoin::Round}));
  const std::vector<std::uint8_t> px = c.rgba();
  EXPECT_EQ(at(px, 40, 10, 18), (Px{0, 0, 255, 255}));
  EXPECT_EQ(at(px, 40, 29, 21), (Px{0, 0, 255, 255}));
  EXPECT_EQ(at(px, 40, 9, 20), kWhite);
  EXPECT_EQ(at(px, 40, 30, 20), kWhite);
  EXPECT_EQ(at(px, 40, 20, 17), kWhite);
  EXPECT_EQ(at(px, 40, 20, 22), kWhite);

  // A right angle at (30, 30), 10 px wide: a miter fills the outer corner square up to
  // (35, 25); a round join leaves its far corner white.
  Path corner;
  corner.move_to(10, 30);
  corner.line_to(30, 30);
  corner.line_to(30, 50);
  Canvas round = make(60, 60), miter = make(60, 60);
  ASSERT_TRUE(round.stroke_path(corner, {0, 0, 0, 255}, {10.0f, LineJoin::Round}));
  ASSERT_TRUE(miter.stroke_path(corner, {0, 0, 0, 255}, {10.0f, LineJoin::Miter}));
  EXPECT_EQ(at(miter.rgba(), 60, 34, 25), (Px{0, 0, 0, 255}));
  EXPECT_EQ(at(round.rgba(), 60, 34, 25), kWhite);
  EXPECT_EQ(at(round.rgba(), 60, 31, 27), (Px{0, 0, 0, 255}));

  for (float bad : {0.0f, -1.0f, NAN, INFINITY}) {
    EXPECT_FALSE(c.stroke_path(line, {0, 0, 0, 255}, {bad})) << bad;
  }
}

TEST(Canvas, TranslucentFillBlendsAndStaysOpaque) {
  Canvas c = make(10, 10);
  ASSERT_TRUE(c.fill_path(rect(0, 0, 10, 10), {255, 0, 0, 128}, FillRule::NonZero));
  EXPECT_TRUE(near(at(c.rgba(), 10, 5, 5), {255, 127, 127, 255}, 1));
  ASSERT_TRUE(c.fill_path(rect(0, 0, 10, 10), {0, 0, 255, 128}, FillRule::NonZero));
  const Px p = at(c.rgba(), 10, 5, 5);
  EXPECT_TRUE(near(p, {127, 63, 191, 255}, 2)) << p.r << "," << p.g << "," << p.b;
}

TEST(Canvas, PathsWithoutOutlineOrWithNonFiniteValuesAreSkipped) {
  Canvas c = make(20, 20);
  Path none, lone_move, closes;
  lone_move.move_to(5, 5);
  closes.move_to(1, 1);
  closes.close();
  closes.close();
  Path nan_path = rect(0, 0, 20, 20);
  nan_path.line_to(NAN, 3);
  Path inf_path;
  inf_path.move_to(0, 0);
  inf_path.quad_to(INFINITY, 1, 5, 5);
  for (const Path* p : {&none, &lone_move, &closes, &nan_path, &inf_path}) {
    EXPECT_FALSE(c.fill_path(*p, {0, 0, 0, 255}, FillRule::NonZero));
    EXPECT_FALSE(c.stroke_path(*p, {0, 0, 0, 255}, {2.0f}));
  }
  for (std::uint8_t v : c.rgba()) ASSERT_EQ(v, 255);
  // Drawing goes on normally afterwards.
  ASSERT_TRUE(c.fill_path(rect(0, 0, 5, 5), {0, 0, 0, 255}, FillRule::NonZero));
  EXPECT_EQ(at(c.rgba(), 20, 2, 2), (Px{0, 0, 0, 255}));
}

TEST(Canvas, CurvesAndImplicitStartPoints) {
  // A quadratic from (0, 100) over (50, 0) to (100, 100) peaks at y = 50; had it been drawn as a
  // cubic with both controls at (50, 0) it would peak at y = 25.
  Canvas c = make(100, 100);
  Path q;
  q.move_to(0, 100);
  q.quad_to(50, 0, 100, 100);
  q.close();
  ASSERT_TRUE(c.fill_path(q, {0, 0, 0, 255}, FillRule::NonZero));
  std::vector<std::uint8_t> px = c.rgba();
  EXPECT_EQ(at(px, 100, 50, 45), kWhite);
  EXPECT_EQ(at(px, 100, 50, 56), (Px{0, 0, 0, 255}));

  // A segment before any move starts at (0, 0): the triangle (0,0) (20,0) (20,20).
  Canvas t = make(30, 30);
  Path tri;
  tri.line_to(20, 0);
  tri.line_to(20, 20);
  tri.close();
  ASSERT_TRUE(t.fill_path(tri, {0, 0, 0, 255}, FillRule::NonZero));
  px = t.rgba();
  EXPECT_EQ(at(px, 30, 15, 3), (Px{0, 0, 0, 255}));
  EXPECT_EQ(at(px, 30, 3, 15), kWhite);
}

TEST(Canvas, FarCoordinatesDoNotWrapAround) {
  Canvas c = make(50, 50);
  ASSERT_TRUE(c.fill_path(rect(10, 10, 1e12f, 20), {0, 0, 0, 255}, FillRule::NonZero));
  const std::vector<std::uint8_t> px = c.rgba();
  EXPECT_EQ(at(px, 50, 49, 15), (Px{0, 0, 0, 255}));
  EXPECT_EQ(at(px, 50, 5, 15), kWhite);
  EXPECT_EQ(at(px, 50, 30, 30), kWhite);
}

TEST(Canvas, ImagesAreScaledBilinearlyIntoTheirBox) {
  // A 2 × 1 picture, red then blue, drawn into a 4 × 2 box at (10, 10): the outer columns keep
  // the pure colours, the inner two are mixed 3:1 and 1:3 (nearest-neighbour would not mix).
  const std::vector<std::uint8_t> img = {255, 0, 0, 255, 0, 0, 255, 255};
  Canvas c = make(20, 20);
  ASSERT_TRUE(c.draw_image({img, 2, 1}, 10, 10, 4, 2));
  const std::vector<std::uint8_t> px = c.rgba();
  for (std::uint32_t y : {10u, 11u}) {
    EXPECT_TRUE(near(at(px, 20, 10, y), {255, 0, 0, 255}, 1));
    EXPECT_TRUE(near(at(px, 20, 11, y), {191, 0, 64, 255}, 2));
    EXPECT_TRUE(near(at(px, 20, 12, y), {64, 0, 191, 255}, 2));
    EXPECT_TRUE(near(at(px, 20, 13, y), {0, 0, 255, 255}, 1));
  }
  for (auto [x, y] : {std::pair{9u, 10u}, {14u, 10u}, {11u, 9u}, {11u, 12u}}) {
    EXPECT_EQ(at(px, 20, x, y), kWhite) << x << "," << y;
  }
  // A negative box width mirrors: the box from x = 20 back to 16 shows blue then red.
  Canvas m = make(24, 4);
  ASSERT_TRUE(m.draw_image({img, 2, 1}, 20, 0, -4, 2));
  EXPECT_TRUE(near(at(m.rgba(), 24, 16, 1), {0, 0, 255, 255}, 1));
  EXPECT_TRUE(near(at(m.rgba(), 24, 19, 1), {255, 0, 0, 255}, 1));
  EXPECT_EQ(at(m.rgba(), 24, 20, 1), kWhite);
}

TEST(Canvas, ImagesBlendAsPremultipliedAndBadImagesAreSkipped) {
  // Premultiplied half-transparent red over white, and a fully transparent pixel.
  const std::vector<std::uint8_t> img = {128, 0, 0, 128, 0, 0, 0, 0};
  Canvas c = make(4, 1);
  ASSERT_TRUE(c.draw_image({img, 2, 1}, 0, 0, 2, 1));
  std::vector<std::uint8_t> px = c.rgba();
  EXPECT_TRUE(near(at(px, 4, 0, 0), {255, 127, 127, 255}, 1));
  EXPECT_EQ(at(px, 4, 1, 0), kWhite);

  struct Case {
    std::uint32_t w, h;
    std::size_t bytes;
    float bw, bh, x;
  };
  const Case bad[] = {
      {2, 1, 7, 2, 1, 0},   {2, 1, 9, 2, 1, 0},        {0, 1, 0, 2, 1, 0},
      {2, 0, 0, 2, 1, 0},   {2, 1, 8, 0, 1, 0},        {2, 1, 8, 2, 0, 0},
      {2, 1, 8, NAN, 1, 0}, {2, 1, 8, 2, 1, INFINITY}, {2, 1, 8, 2, 1, 1e30f},
  };
  Canvas d = make(4, 1);
  const std::vector<std::uint8_t> black(16, 0);
  for (const Case& b : bad) {
    std::vector<std::uint8_t> bytes(b.bytes, 0);
    for (std::size_t i = 3; i < bytes.size(); i += 4) bytes[i] = 255;
    EXPECT_FALSE(d.draw_image({bytes, b.w, b.h}, b.x, 0, b.bw, b.bh)) << b.w << "x" << b.h << " " << b.bytes;
  }
  for (std::uint8_t v : d.rgba()) ASSERT_EQ(v, 255);
}

TEST(Canvas, PicturesBeyondTheRasteriserLimitsAreReducedFirst) {
  // Wider than a cairo surface may be: reduced to fit, still drawn.
  const std::uint32_t w = 40000;
  std::vector<std::uint8_t> wide(static_cast<std::size_t>(w) * 4);
  for (std::size_t i = 0; i < wide.size(); i += 4) wide[i + 1] = wide[i + 3] = 255;  // green
  Canvas c = make(100, 10);
  ASSERT_TRUE(c.draw_image({wide, w, 1}, 0, 0, 100, 10));
  EXPECT_EQ(at(c.rgba(), 100, 50, 5), (Px{0, 255, 0, 255}));
  // Shrunk twenty-thousand-fold into a single pixel.
  Canvas d = make(4, 4);
  ASSERT_TRUE(d.draw_image({wide, w, 1}, 1, 1, 1, 1));
  EXPECT_TRUE(near(at(d.rgba(), 4, 1, 1), {0, 255, 0, 255}, 1));
  EXPECT_EQ(at(d.rgba(), 4, 2, 2), kWhite);
}

TEST(Canvas, BandsOfAnyHeightOnOneTallCanvasAreTheRowsOfThePagePaintedWhole) {
  constexpr std::uint32_t kW = 301, kH = 230;
  Canvas whole = make(kW, kH);
  paint_page(whole, true);
  const std::vector<std::uint8_t> want = whole.rgba();
  const std::size_t row = std::size_t{kW} * 4;
  auto rows_of = [&](std::uint32_t top, std::uint32_t rows) {
    return std::vector<std::uint8_t>(want.begin() + static_cast<std::ptrdiff_t>(top * row),
                                     want.begin() + static_cast<std::ptrdiff_t>((top + rows) * row));
  };
  // One canvas for every band, as a pool hands it out: shorter bands after taller ones and the
  // other way round, each cleared only as far as the bands before it drew.
  Canvas band = make(kW, kH);
  const std::pair<std::uint32_t, std::uint32_t> bands[] = {{0, kH}, {90, 13}, {17, 1}, {60, 170}, {5, 64}, {229, 1}};
  for (const auto& [top, rows] : bands) {
    const std::string what = "rows " + std::to_string(top) + " + " + std::to_string(rows);
    band.clear();
    ASSERT_TRUE(band.set_rows(rows)) << what;
    band.set_top(top);
    paint_page(band, true);
    std::vector<std::uint8_t> got(rows * row);
    ASSERT_TRUE(band.rgba_rows(0, rows, got)) << what;
    EXPECT_EQ(got, rows_of(top, rows)) << what;
    ASSERT_TRUE(whole.rgba_rows(top, rows, got)) << what;
    EXPECT_EQ(got, rows_of(top, rows)) << what << ", read from the whole page";
  }
  band.clear();
  ASSERT_TRUE(band.set_rows(200));
  paint_page(band, true);
  ASSERT_TRUE(band.set_rows(10));  // fewer rows to draw on, not fewer drawn on
  paint_page(band, true);
  band.clear();
  EXPECT_EQ(band.rgba(), std::vector<std::uint8_t>(kH * row, 255)) << "white again, every row";
  paint_page(band, true);
  EXPECT_EQ(band.rgba(), want) << "drawing reaches every row again after clear";

  EXPECT_FALSE(band.set_rows(0));
  EXPECT_FALSE(band.set_rows(kH + 1));
  std::vector<std::uint8_t> two(2 * row, 7);
  EXPECT_FALSE(band.rgba_rows(kH - 1, 2, two)) << "past the last row";
  EXPECT_FALSE(band.rgba_rows(0, 1, two)) << "a buffer of another size";
  EXPECT_EQ(two, std::vector<std::uint8_t>(2 * row, 7)) << "nothing written";
}

TEST(Png, RefusesWrongSizes) {
  const std::vector<std::uint8_t> b399(399, 255), b400(400, 255);
  EXPECT_FALSE(encode_png(b399, 10, 10, Alpha::Premultiplied).ok());
  EXPECT_FALSE(encode_png(std::vector<std::uint8_t>(401, 255), 10, 10, Alpha::Premultiplied).ok());
  EXPECT_FALSE(encode_png({}, 0, 10, Alpha::Straight).ok());
  EXPECT_FALSE(encode_png({}, 10, 0, Alpha::Straight).ok());
  EXPECT_TRUE(encode_png(b400, 10, 10, Alpha::Premultiplied).ok());
}

TEST(Png, CanvasRoundTripThroughAnIndependentReader) {
  Canvas c = make(23, 11);
  c.fill_path(star(11, 5, 5), {12, 200, 99, 255}, FillRule::EvenOdd);
  c.fill_path(rect(0, 0, 5, 11), {0, 0, 0, 100}, FillRule::NonZero);
  const std::vector<std::uint8_t> rgba = c.rgba();
  Result<std::vector<std::uint8_t>> png = encode_png(rgba, 23, 11, Alpha::Premultiplied);
  ASSERT_TRUE(png.ok()) << png.error();
  // Byte-identical on every run; only the critical chunks.
  EXPECT_EQ(*png, *encode_png(rgba, 23, 11, Alpha::Premultiplied));
  EXPECT_EQ(png_chunks(*png), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  ASSERT_GE(png->size(), 33u);
  EXPECT_EQ((*png)[24], 8);  // bit depth
  EXPECT_EQ((*png)[25], 6);  // RGBA
  EXPECT_EQ((*png)[28], 0);  // no interlace

  const TempDir tmp;
  const fs::path file = tmp.path / "roundtrip.png";
  write_file(file, *png);
  std::string header;
  std::vector<std::uint8_t> pixels;
  ASSERT_TRUE(pillow_decode(file, header, pixels)) << "python3 with Pillow (python3-pil) is needed";
  EXPECT_EQ(header, "23 11 RGBA");
  EXPECT_EQ(pixels, rgba);
  EXPECT_EQ(std::system(("pngcheck -q '" + file.string() + "' >/dev/null").c_str()), 0)
      << "pngcheck (installed by scripts/setup) rejects the file or is missing";
  // And through our own decoder.
  Result<Image> back = decode(*png);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->rgba, rgba);
}

// Page images: RGB when opaque, greyscale when no pixel has colour, the general form with any
// transparency; the same pixels through Pillow, pngcheck and our decoder, from the canvas itself
// and from RGBA bytes; a reused canvas is cleared to white.
TEST(Png, PageImagesInTheirSmallestLosslessForm) {
  Canvas colour = make(37, 19);  // an odd width: the SUB filter's first pixel of each row
  colour.fill_path(star(18, 9, 9), {12, 200, 99, 255}, FillRule::EvenOdd);
  colour.fill_path(rect(0, 0, 5, 19), {0, 0, 0, 100}, FillRule::NonZero);
  Canvas grey = make(40, 3);
  grey.fill_path(rect(3, 0, 20, 2), {90, 90, 90, 200}, FillRule::NonZero);
  std::vector<std::uint8_t> clear_rgba(5 * 2 * 4, 0);  // transparent
  clear_rgba[3] = 255;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> rgba;
    std::uint32_t w, h;
    int colour_type;
    std::string pillow_mode;
    Result<std::vector<std::uint8_t>> from_canvas;
  };
  std::vector<Case> cases;
  cases.push_back({"colour", colour.rgba(), 37, 19, 2, "RGB", colour.png()});
  cases.push_back({"grey", grey.rgba(), 40, 3, 0, "L", grey.png()});
  cases.push_back({"transparent", clear_rgba, 5, 2, 6, "RGBA", zaza::base::err("no canvas")});
  const TempDir tmp;
  for (Case& c : cases) {
    Result<std::vector<std::uint8_t>> png = encode_page_png(c.rgba, c.w, c.h);
    ASSERT_TRUE(png.ok()) << c.name << ": " << png.error();
    if (c.from_canvas.ok()) EXPECT_EQ(*c.from_canvas, *png) << c.name;
    EXPECT_EQ(png_chunks(*png), (std::vector<std::string>{"IHDR", "IDAT", "IEND"})) << c.name;
    EXPECT_EQ((*png)[24], 8) << c.name;
    EXPECT_EQ((*png)[25], c.colour_type) << c.name;
    const fs::path file = tmp.path / (std::string(c.name) + ".png");
    write_file(file, *png);
    EXPECT_EQ(std::system(("pngcheck -q '" + file.string() + "' >/dev/null").c_str()), 0)
        << c.name << ": pngcheck (installed by scripts/setup) rejects the file";
    std::string header;
    std::vector<std::uint8_t> pixels;
    ASSERT_TRUE(pillow_decode(file, header, pixels)) << "python3 with Pillow (python3-pil) is needed";
    EXPECT_EQ(header, std::to_string(c.w) + " " + std::to_string(c.h) + " " + c.pillow_mode) << c.name;
    Result<Image> back = decode(*png);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->rgba, c.rgba) << c.name;
  }
  EXPECT_FALSE(encode_page_png(std::vector<std::uint8_t>(399, 255), 10, 10).ok());
  EXPECT_FALSE(encode_page_png({}, 0, 10).ok());

  colour.clear();
  EXPECT_EQ(colour.rgba(), make(37, 19).rgba());
}

// A canvas writes its page PNG in its own memory: the filtered rows over the pixels they come
// from (one pixel wide, every row is exactly where its pixels were), the compressed bytes after
// them or, when they do not fit there (colour noise), in a buffer of their own. Whatever the
// path, the file decodes to the pixels drawn, equals png()'s, and leaves the canvas white and
// ready for the next page.
TEST(Png, PagesWrittenInTheCanvasMemoryDecodeToItsPixels) {
  auto noise = [](std::uint32_t w, std::uint32_t h, bool grey) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4, 255);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < px.size(); i += 4) {
      for (int c = 0; c < 3; ++c) {
        seed = seed * 1103515245u + 12345u;
        px[i + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(seed >> 16);
      }
      if (grey) px[i + 1] = px[i + 2] = px[i];
    }
    return px;
  };
  struct Case {
    const char* name;
    std::uint32_t w, h;
    int colour_type;
    std::vector<std::uint8_t> picture;  // drawn over the whole canvas when given
  };
  const std::vector<Case> cases = {
      {"one pixel wide, colour", 1, 40, 2, {}},
      {"two pixels wide, grey", 2, 9, 0, {}},
      {"odd width, colour", 37, 19, 2, {}},
      {"colour noise: compressed larger than the room after the rows", 700, 500, 2, noise(700, 500, false)},
      {"grey noise", 700, 500, 0, noise(700, 500, true)},
  };
  for (const Case& c : cases) {
    Canvas canvas = make(c.w, c.h);
    for (int round = 0; round < 2; ++round) {  // the second time on the same, reused canvas
      if (!c.picture.empty()) {
        canvas.draw_image({c.picture, c.w, c.h}, 0, 0, static_cast<float>(c.w), static_cast<float>(c.h));
      } else {
        const Rgba ink = c.colour_type == 2 ? Rgba{200, 30, 60, 255} : Rgba{70, 70, 70, 180};
        canvas.fill_path(rect(0, 1, static_cast<float>(c.w) * 0.7f, static_cast<float>(c.h) - 2), ink,
                         FillRule::NonZero);
        canvas.fill_path(star(static_cast<float>(c.w) / 2, static_cast<float>(c.h) / 2, 8), {0, 0, 0, 255},
                         FillRule::EvenOdd);
      }
      const std::vector<std::uint8_t> drawn = canvas.rgba();
      const Result<std::vector<std::uint8_t>> copied = canvas.png();
      const Result<std::vector<std::uint8_t>> taken = canvas.take_png();
      ASSERT_TRUE(copied.ok() && taken.ok()) << c.name;
      EXPECT_EQ(*taken, *copied) << c.name;
      EXPECT_EQ((*taken)[25], c.colour_type) << c.name;
      Result<Image> back = decode(*taken);
      ASSERT_TRUE(back.ok()) << c.name << ": " << back.error();
      EXPECT_EQ(back->rgba, drawn) << c.name << ", round " << round;
      EXPECT_EQ(canvas.rgba(), make(c.w, c.h).rgba()) << c.name << ": not white after";
    }
  }
}

// A page painted band by band (set_top) and streamed through PagePngWriter decodes to the pixels
// of the page painted whole: curves, fills and strokes across band edges, bands of a row and of
// odd heights, a last band cut short, greyscale and colour. A band that does not fit the file
// started is refused, and a file is only finished once every row is in.
TEST(Png, PagesWrittenBandByBandAreThePagePaintedWhole) {
  constexpr std::uint32_t kW = 301, kH = 230;
  const auto paint = paint_page;
  for (const bool colour : {false, true}) {
    Canvas whole = make(kW, kH);
    paint(whole, colour);
    const std::vector<std::uint8_t> want = whole.rgba();
    for (const std::uint32_t band_rows : {1u, 64u, 77u}) {
      const std::string what = std::string(colour ? "colour" : "grey") + ", bands of " + std::to_string(band_rows);
      Result<PagePngWriter> writer = PagePngWriter::start(kW, kH, !colour);
      ASSERT_TRUE(writer.ok()) << what;
      Canvas band = make(kW, band_rows);
      for (std::uint32_t top = 0; top < kH; top += band_rows) {
        band.set_top(top);
        paint(band, colour);
        Result<bool> added = writer->add(band, std::min(band_rows, kH - top));
        ASSERT_TRUE(added.ok() && *added) << what << ", band at " << top;
        band.clear();
      }
      Result<std::vector<std::uint8_t>> png = writer->finish();
      ASSERT_TRUE(png.ok()) << what << ": " << png.error();
      EXPECT_EQ((*png)[25], colour ? 2 : 0) << what;
      Result<Image> back = decode(*png);
      ASSERT_TRUE(back.ok()) << what << ": " << back.error();
      EXPECT_EQ(back->rgba, want) << what;
    }
  }
  const TempDir tmp;
  {  // one band: checked by independent readers too
    Canvas band = make(kW, kH);
    paint(band, true);
    Result<PagePngWriter> writer = PagePngWriter::start(kW, kH, false);
    ASSERT_TRUE(writer.ok() && *writer->add(band, kH));
    const fs::path file = tmp.path / "banded.png";
    write_file(file, *writer->finish());
    EXPECT_EQ(std::system(("pngcheck -q '" + file.string() + "' >/dev/null").c_str()), 0)
        << "pngcheck (installed by scripts/setup) rejects the file";
    std::string header;
    std::vector<std::uint8_t> pixels;
    ASSERT_TRUE(pillow_decode(file, header, pixels)) << "python3 with Pillow (python3-pil) is needed";
    EXPECT_EQ(header, std::to_string(kW) + " " + std::to_string(kH) + " RGB");
  }
  Canvas coloured = make(kW, 10);
  coloured.fill_path(rect(0, 0, 5, 5), {200, 0, 0, 255}, FillRule::NonZero);
  Result<PagePngWriter> grey = PagePngWriter::start(kW, 20, true);
  ASSERT_TRUE(grey.ok());
  Result<bool> refused = grey->add(coloured, 10);
  ASSERT_TRUE(refused.ok());
  EXPECT_FALSE(*refused) << "colour in a greyscale page";
  Result<PagePngWriter> short_page = PagePngWriter::start(kW, 20, false);
  ASSERT_TRUE(short_page.ok() && *short_page->add(coloured, 10));
  EXPECT_FALSE(short_page->add(coloured, 11).ok()) << "past the last row";
  EXPECT_FALSE(short_page->finish().ok()) << "ten rows missing";
  EXPECT_FALSE(PagePngWriter::start(kW + 1, 20, false)->add(coloured, 10).ok()) << "another width";
  EXPECT_FALSE(PagePngWriter::start(0, 20, false).ok());
}

TEST(Png, DemultipliesPremultipliedInputOnly) {
  const std::vector<std::uint8_t> px = {128, 0, 0, 128, 0, 0, 0, 0, 10, 20, 30, 255};
  Result<Image> pre = decode(*encode_png(px, 3, 1, Alpha::Premultiplied));
  Result<Image> straight = decode(*encode_png(px, 3, 1, Alpha::Straight));
  ASSERT_TRUE(pre.ok() && straight.ok());
  EXPECT_EQ(pre->rgba, (std::vector<std::uint8_t>{255, 0, 0, 128, 0, 0, 0, 0, 10, 20, 30, 255}));
  EXPECT_EQ(straight->rgba, px);
}

TEST(Jpeg, EncodesBaselineJfifThatReadersDecode) {
  const std::uint32_t w = 24, h = 16;
  std::vector<std::uint8_t> rgb;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      rgb.push_back(static_cast<std::uint8_t>(x * 10));
      rgb.push_back(static_cast<std::uint8_t>(y * 15));
      rgb.push_back(128);
    }
  }
  Result<std::vector<std::uint8_t>> jpg = encode_jpeg(rgb, w, h, 88);
  ASSERT_TRUE(jpg.ok()) << jpg.error();
  const std::vector<std::uint8_t>& j = *jpg;
  ASSERT_GT(j.size(), 20u);
  EXPECT_EQ(j[0], 0xFF);
  EXPECT_EQ(j[1], 0xD8);
  EXPECT_EQ(std::string(j.begin() + 6, j.begin() + 10), "JFIF");
  // Baseline: a SOF0 marker and no progressive SOF2.
  bool sof0 = false, sof2 = false;
  for (std::size_t i = 0; i + 1 < j.size(); ++i) {
    if (j[i] == 0xFF && j[i + 1] == 0xC0) sof0 = true;
    if (j[i] == 0xFF && j[i + 1] == 0xC2) sof2 = true;
  }
  EXPECT_TRUE(sof0);
  EXPECT_FALSE(sof2);
  EXPECT_EQ(j, *encode_jpeg(rgb, w, h, 88));

  const TempDir tmp;
  const fs::path file = tmp.path / "enc.jpg";
  write_file(file, j);
  std::string header;
  std::vector<std::uint8_t> pixels;
  ASSERT_TRUE(pillow_decode(file, header, pixels));
  EXPECT_EQ(header, "24 16 RGB");
  ASSERT_EQ(pixels.size(), rgb.size());
  int worst = 0;
  for (std::size_t i = 0; i < rgb.size(); ++i) worst = std::max(worst, std::abs(pixels[i] - rgb[i]));
  EXPECT_LE(worst, 12);

  // Quality changes the size; out-of-range qualities are held to 1..100.
  EXPECT_LT(encode_jpeg(rgb, w, h, 10)->size(), j.size());
  EXPECT_EQ(*encode_jpeg(rgb, w, h, 0), *encode_jpeg(rgb, w, h, 1));
  EXPECT_EQ(*encode_jpeg(rgb, w, h, 1000), *encode_jpeg(rgb, w, h, 100));
}

TEST(Jpeg, RefusesWrongSizes) {
  EXPECT_FALSE(encode_jpeg(std::vector<std::uint8_t>(299), 10, 10, 88).ok());
  EXPECT_FALSE(encode_jpeg(std::vector<std::uint8_t>(400), 10, 10, 88).ok());
  EXPECT_FALSE(encode_jpeg({}, 0, 0, 88).ok());
  EXPECT_FALSE(encode_jpeg(std::vector<std::uint8_t>(65501u * 3), 65501, 1, 88).ok());
}

TEST(Pixels, AlphaConversions) {
  struct Case {
    std::vector<std::uint8_t> in;
    std::vector<std::uint8_t> premultiplied, demultiplied, white_from_pre, white_from_straight;
  };
  const Case cases[] = {
      {{255, 0, 0, 128}, {128, 0, 0, 128}, {255, 0, 0, 128}, {255, 127, 127}, {255, 127, 127}},
      {{128, 0, 0, 128}, {64, 0, 0, 128}, {255, 0, 0, 128}, {255, 127, 127}, {191, 127, 127}},
      {{10, 20, 30, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {255, 255, 255}, {255, 255, 255}},
      {{10, 20, 30, 255}, {10, 20, 30, 255}, {10, 20, 30, 255}, {10, 20, 30}, {10, 20, 30}},
      // Channels above alpha are not valid premultiplied values: held at 255, never wrapped.
      {{200, 0, 0, 100}, {78, 0, 0, 100}, {255, 0, 0, 100}, {255, 155, 155}, {233, 155, 155}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> p = c.in, d = c.in;
    premultiply(p);
    demultiply(d);
    EXPECT_EQ(p, c.premultiplied);
    EXPECT_EQ(d, c.demultiplied);
    EXPECT_EQ(on_white(c.in, Alpha::Premultiplied), c.white_from_pre);
    EXPECT_EQ(on_white(c.in, Alpha::Straight), c.white_from_straight);
    EXPECT_EQ(drop_alpha(c.in), (std::vector<std::uint8_t>(c.in.begin(), c.in.begin() + 3)));
  }
  // A partial trailing pixel is left out.
  EXPECT_EQ(drop_alpha(std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}).size(), 3u);
}

TEST(Pixels, ResizeWithTheTriangleFilter) {
  // A 16 × 16 checkerboard of black and white shrinks to even grey away from the edges (at an
  // edge the filter sees fewer pixels of one colour).
  Image checker{16, 16, {}};
  for (int i = 0; i < 256; ++i) {
    const std::uint8_t v = ((i % 16) + (i / 16)) % 2 ? 255 : 0;
    checker.rgba.insert(checker.rgba.end(), {v, v, v, 255});
  }
  Result<Image> small = resize(checker, 4, 4);
  ASSERT_TRUE(small.ok()) << small.error();
  for (std::uint32_t y = 1; y < 3; ++y) {
    for (std::uint32_t x = 1; x < 3; ++x) {
      const std::size_t i = (y * 4 + x) * 4;
      EXPECT_NEAR(small->rgba[i], 128, 1) << x << "," << y;
      EXPECT_EQ(small->rgba[i + 3], 255);
    }
  }
  // One pixel grows to a flat 3 × 3.
  Result<Image> big = resize(Image{1, 1, {9, 99, 199, 255}}, 3, 3);
  ASSERT_TRUE(big.ok());
  for (std::size_t i = 0; i < big->rgba.size(); i += 4) {
    EXPECT_EQ(Px(big->rgba[i], big->rgba[i + 1], big->rgba[i + 2], big->rgba[i + 3]), (Px{9, 99, 199, 255}));
  }
  // A transparent pixel lends no colour: opaque red beside transparent green averages to red at
  // half alpha, not to a brownish mix.
  Result<Image> one = resize(Image{2, 1, {255, 0, 0, 255, 0, 255, 0, 0}}, 1, 1);
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one->rgba, (std::vector<std::uint8_t>{255, 0, 0, 128}));
  // A gradient stays monotonic and keeps its ends when enlarged.
  Image ramp{4, 1, {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255}};
  Result<Image> wide = resize(ramp, 10, 1);
  ASSERT_TRUE(wide.ok());
  EXPECT_EQ(wide->rgba[0], 0);
  EXPECT_EQ(wide->rgba[9 * 4], 255);
  for (int i = 1; i < 10; ++i) EXPECT_LE(wide->rgba[(i - 1) * 4], wide->rgba[i * 4]);

  // The same size gives the same pixels back; a tall stripe of alternating rows shrinks to one
  // even grey pixel (every row is weighted as its mirror row, which has the other colour).
  Result<Image> same = resize(checker, 16, 16);
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(same->rgba, checker.rgba);
  Image stripes{1, 100, {}};
  for (int y = 0; y < 100; ++y) {
    const std::uint8_t v = y % 2 ? 255 : 0;
    stripes.rgba.insert(stripes.rgba.end(), {v, v, v, 255});
  }
  Result<Image> dot = resize(stripes, 1, 1);
  ASSERT_TRUE(dot.ok());
  EXPECT_EQ(dot->rgba, (std::vector<std::uint8_t>{128, 128, 128, 255}));

  EXPECT_FALSE(resize(checker, 0, 2).ok());
  EXPECT_FALSE(resize(checker, 70000, 1).ok());
  EXPECT_FALSE(resize(checker, 20000, 20000).ok());
  EXPECT_FALSE(resize(Image{4, 4, std::vector<std::uint8_t>(63)}, 2, 2).ok());
  EXPECT_FALSE(resize(Image{}, 2, 2).ok());
}
