// Hostile input to the presentation drawing builders: huge custom geometries, adjust values and
// sizes that are not numbers or far out of range, malformed XML and broken pictures. Every call
// must return with bounded output and coordinates a page can draw.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output/raster.hpp"
#include "pptx/fills.hpp"
#include "pptx/geometry.hpp"
#include "pptx/picture.hpp"
#include "resolve.hpp"
#include "zaza/raster/codec.hpp"

namespace {

using dadedi_zod::Block;
using dadedi_zod::PathSeg;
using namespace dadedi_zod::pptx;
using pptx_test::kResolve;

// Pushes extreme markup, numbers and pixel buffers through the geometry, fill and picture
// builders, and checks limits rather than exact shapes. Most cases follow the same path: build the
// input, call the builder, bound the size of what comes back, then hand the blocks to draw() to
// prove that a page can be rendered from them. Where both a refusal and a result are acceptable,
// only the result is checked. Non-finite values come from the two constants here or from numbers
// in the XML such as 1e999.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// An empty list counts as finite, so a builder that refuses its input by returning no segments
// passes too.
bool all_finite(const std::vector<PathSeg>& segs) {
  for (const PathSeg& s : segs) {
    for (float v : s.pts) {
      if (!std::isfinite(v)) return false;
    }
  }
  return true;
}

// Draws the blocks on a small page: the rasteriser must take whatever the builders made.
void draw(const std::vector<Block>& body) {
  dadedi_zod::PageGeom geom;
  geom.page_w = 64;
  geom.page_h = 64;
  dadedi_zod::DocParts parts;
  // The parts hold only a pointer to the list, so the list has to outlive the render call.
  parts.body = &body;
  EXPECT_TRUE(dadedi_zod::render_doc_parts(parts, geom));
}

// Wraps path commands in the least markup a custom geometry needs. The size attributes are a
// separate argument so that a test can break them alone.
std::string custom(const std::string& body, const std::string& size = "w=\"1000\" h=\"1000\"") {
  return "<p:spPr><a:custGeom><a:pathLst><a:path " + size + ">" + body + "</a:path></a:pathLst></a:custGeom></p:spPr>";
}

TEST(HostileGeometry, MillionPointCustomGeometryIsCapped) {
  // Built once at its final size: growing strings would leave their old blocks in the
  // sanitizer's quarantine.
  std::string xml;
  // One point takes at most 40 characters, so a million need 40 MB and the reserve is never
  // outgrown.
  xml.reserve(48'000'000);
  xml = "<p:spPr><a:custGeom><a:pathLst><a:path w=\"1000\" h=\"1000\"><a:moveTo><a:pt x=\"0\" y=\"0\"/></a:moveTo>";
  for (int i = 0; i < 1'000'000; ++i) {
    // The two different moduli keep coordinates inside the 1000 by 1000 path space and stop the
    // points from repeating every thousand steps.
    xml.append("<a:lnTo><a:pt x=\"").append(std::to_string(i % 1000)).append("\" y=\"");
    xml.append(std::to_string(i % 997)).append("\"/></a:lnTo>");
  }
  xml += "<a:close/></a:path></a:pathLst></a:custGeom></p:spPr>";
  auto path = cust_geom_path(xml, 0, 0, 64, 64);
  ASSERT_TRUE(path);
  // Equality matters here: an oversized path is cut at the cap, not refused and not left short.
  EXPECT_EQ(path->segs.size(), kMaxCustomSegments);
  const auto quads = stroke_path_quads(path->segs, 2);
  EXPECT_LE(quads.size(), kMaxCustomSegments * 5);
  draw({Block(dadedi_zod::Path{path->segs, {0, 0, 0, 255}}), stroke_block(path->segs, 2, {0, 0, 0, 255})});

  // A million points in one command: only the first is read.
  xml = "<p:spPr><a:custGeom><a:pathLst><a:path w=\"1000\" h=\"1000\"><a:lnTo>";
  for (int i = 0; i < 1'000'000; ++i) xml += "<a:pt x=\"1\" y=\"2\"/>";
  xml += "</a:lnTo></a:path></a:pathLst></a:custGeom></p:spPr>";
  path = cust_geom_path(xml, 0, 0, 64, 64);
  ASSERT_TRUE(path);
  // The single segment is the line itself, as no move command precedes it.
  EXPECT_EQ(path->segs.size(), 1u);

  // A million curves: the stroke stays within its own cap.
  std::vector<PathSeg> curves(1'000'000, PathSeg{2, {0, 60, 60, 60, 60, 0}});
  // The cap is far below one entry per curve, so the limit must hold across the whole stroke and
  // not per segment.
  EXPECT_LE(stroke_path_quads(curves, 3).size(), 500'000u);
}

TEST(HostileGeometry, MalformedCustomGeometry) {
  std::string unclosed;
  // No line command is ever closed. Searching to the end of the text for each missing end tag
  // would read about 5.4 MB up to 200,000 times.
  for (int i = 0; i < 200'000; ++i) unclosed += "<a:lnTo><a:pt x=\"1\" y=\"1\"/>";
  EXPECT_FALSE(cust_geom_path(custom(unclosed), 0, 0, 10, 10));
  std::string arcs;
  // Arc commands alone give no path, however many there are.
  for (int i = 0; i < 200'000; ++i) arcs += "<a:arcTo wR=\"1\" hR=\"1\" stAng=\"0\" swAng=\"5\"/>";
  EXPECT_FALSE(cust_geom_path(custom(arcs), 0, 0, 10, 10));
  std::string nested = "<a:lnTo>";
  for (int i = 0; i < 100'000; ++i) nested += "<a:lnTo>";
  // There are 100,001 opening tags and one closing tag, so the outer commands stay incomplete and
  // the point inside must not produce a path.
  EXPECT_FALSE(cust_geom_path(custom(nested + "<a:pt x=\"1\" y=\"1\"/></a:lnTo>"), 0, 0, 10, 10));
  // These sizes cover not a number, overflow, a divisor so small that scaling overflows, and no
  // digits at all.
  for (const std::string& size : {std::string("w=\"nan\" h=\"1\""), std::string("w=\"1e999\" h=\"1\""),
                                  std::string("w=\"1e-45\" h=\"1e-45\""), std::string("w=\"\" h=\"\"")}) {
    // Either outcome is allowed, but a path that does come back must survive being filled and
    // stroked.
    const auto p = cust_geom_path(custom("<a:lnTo><a:pt x=\"1e30\" y=\"-1e30\"/></a:lnTo>", size), 0, 0, 10, 10);
    if (p) draw({Block(dadedi_zod::Path{p->segs, {0, 0, 0, 255}}), stroke_block(p->segs, 1, {0, 0, 0, 255})});
  }
  EXPECT_FALSE(cust_geom_path("<a:custGeom><a:pathLst><a:path w=\"1\" h=\"1\"><a:lnTo>", 0, 0, 10, 10));
  EXPECT_FALSE(cust_geom_path("<a:custGeom", 0, 0, 10, 10));
}

// The first long star name ends in 2^64 - 1, the largest unsigned 64-bit value, where adding one
// would wrap to zero. The other hides a small number behind many zeros.
TEST(HostileGeometry, AdjustValuesAndSizes) {
  const std::vector<std::string> names = {"rect", "roundRect", "star", "star7", "star12", "triangle", "chevron",
                                          "octagon", "plus", "mathMinus", "rightArrow", "upDownArrow",
                                          "notchedRightArrow", "heart", "ribbon", "can", "moon", "line",
                                          "star18446744073709551615", "star00000000000000000000000000000000007"};
  const std::vector<std::optional<float>> adjusts = {std::nullopt, kNaN, kInf, -kInf, 1e30f, -1e30f, 0.0f, -3.0f};
  // The last box has sides near the float maximum of about 3.4e38, so doubling one already
  // overflows.
  const std::vector<std::array<float, 4>> boxes = {
      {0, 0, 0, 0}, {10, 10, -50, -20}, {0, 0, 1e30f, 1e30f}, {-1e30f, 1e30f, 5, 5}, {0, 0, 3e38f, 3e38f}};
  std::vector<Block> body;
  for (const std::string& name : names) {
    for (const auto& a : adjusts) {
      for (const auto& b : boxes) {
        const auto segs = preset_path(name, b[0], b[1], b[2], b[3], a);
        ASSERT_LE(segs.size(), 1001u) << name;
        // Boxes 1e30 or more wide are excused from finite coordinates but still have to stay short
        // and be drawable. The box placed at -1e30 is only 5 wide and is checked.
        if (std::fabs(b[2]) < 1e29f) {
          ASSERT_TRUE(all_finite(segs)) << name;
        }
        body.push_back(Block(dadedi_zod::Path{segs, {0, 0, 0, 255}}));
      }
    }
    // A position or size that is itself not finite gives an empty path, even with a usable adjust
    // value.
    EXPECT_TRUE(preset_path(name, kNaN, 0, 10, 10, 0.5f).empty());
    EXPECT_TRUE(preset_path(name, 0, 0, kInf, 10, 0.5f).empty());
  }
  draw(body);
  EXPECT_TRUE(all_finite(round_rect_path(0, 0, 10, 10, kNaN)));
  // A NaN radius ends up as the largest one allowed, half the side, so the outline starts at x =
  // 5.
  EXPECT_EQ(round_rect_path(0, 0, 10, 10, kNaN)[0].pts[0], 5.0f);
  EXPECT_TRUE(stroke_path_quads({{0, {0, 0}}, {1, {kNaN, 5}}, {1, {kInf, 5}}}, kInf).empty());
}

TEST(HostileFills, MalformedAndHugeFills) {
  std::vector<Block> out;
  for (const std::string& xml : {
           std::string("<a:gradFill><a:gsLst><a:gs pos=\"1e999\"><a:srgbClr val=\"FF0000\"/></a:gs><a:gs pos=\"-1e999\">"
                       "<a:srgbClr val=\"00FF00\"/></a:gs></a:gsLst><a:lin ang=\"1e999\"/></a:gradFill>"),
           std::string("<a:gradFill><a:gsLst><a:gs pos=\"nan\"><a:srgbClr val=\"FF0000\"/></a:gs><a:gs pos=\"0\">"
                       "<a:srgbClr val=\"00FF00\"/></a:gs></a:gsLst><a:path/></a:gradFill>"),
           std::string("<a:gradFill><a:gs"),
           std::string("<a:pattFill prst=\"pct1e999\"><a:fgClr>"),
           std::string("<a:ln><a:ln><a:ln>"),
       }) {
    // The result is ignored because returning at all is what is tested.
    parse_fill(xml, kResolve, std::nullopt);
    for (float w : {0.0f, -100.0f, kNaN, 1e30f}) grad_stripes(xml, 0, 0, w, 50, kResolve, std::nullopt, out);
  }
  // Only the first two fragments hold a complete gradient, and each is tried with four widths: 8
  // calls of at most 32 stripes.
  EXPECT_LE(out.size(), 8u * 32);
  for (const Block& b : out) ASSERT_TRUE(b.get<dadedi_zod::Path>());
  draw(out);

  // Many stops and many cut elements: one pass each.
  std::string many = "<a:gradFill><a:gsLst>";
  for (int i = 0; i < 100'000; ++i) many += "<a:gs pos=\"" + std::to_string(i) + "\"><a:srgbClr val=\"0A0B0C\"/></a:gs>";
  many += "</a:gsLst><a:lin ang=\"0\"/></a:gradFill>";
  out.clear();
  EXPECT_TRUE(grad_stripes(many, 0, 0, 100, 100, kResolve, std::nullopt, out));
  // The number of stripes does not grow with the number of stops.
  EXPECT_EQ(out.size(), 32u);
  std::string lines = "<a:ln>";
  // Self-closing a:ln elements must not count as open levels, and a:lnRef is a different element.
  // Otherwise the outer end tag would match too early or too late and the solid fill behind it
  // could be lost.
  for (int i = 0; i < 100'000; ++i) lines += "<a:lnRef idx=\"1\"/><a:ln/>";
  lines += "</a:ln><a:solidFill><a:srgbClr val=\"010203\"/></a:solidFill>";
  EXPECT_EQ(parse_fill(lines, kResolve, std::nullopt).kind, ShapeFill::Solid);
}

TEST(HostilePictures, BrokenAndOddPictures) {
  // A truncated PNG does not decode: nothing reaches the picture steps.
  std::vector<std::uint8_t> px(16 * 16 * 4, 200);
  auto png = zaza::raster::encode_png(px, 16, 16, zaza::raster::Alpha::Straight);
  ASSERT_TRUE(png);
  // The cuts leave only the signature, the signature with the header chunk, half the file, and all
  // but the last 13 bytes. The closing chunk is 12 bytes, so the last cut also damages the chunk
  // before it.
  for (std::size_t cut : {std::size_t{8}, std::size_t{33}, png->size() / 2, png->size() - 13}) {
    EXPECT_FALSE(zaza::raster::decode(std::span(png->data(), cut))) << cut;
  }
  // Sizes that do not match the buffer, zero sizes, empty buffers.
  for (auto [w, h] : {std::pair<std::uint32_t, std::uint32_t>{0, 0}, {0, 16}, {16, 0}, {17, 16}, {65535, 65535}}) {
    std::vector<Block> out;
    const auto c = crop_srcrect(px, w, h, "<a:srcRect l=\"10000\" t=\"10000\"/>");
    // A mismatch returns the buffer at its full length instead of cropping. For 65535 by 65535 the
    // needed 17,179,344,900 bytes do not fit in 32 bits, so a narrow size check could wrap.
    EXPECT_EQ(c.pixels.size(), px.size());
    EXPECT_FALSE(emit_tiled_blip(px, w, h, "<a:tile/>", out, 0, 0, 100, 100));
  }
  std::vector<std::uint8_t> empty;
  recolor_blip(empty, "<a:grayscl/>", kResolve);
  std::vector<std::uint8_t> copy = px;
  recolor_blip(copy, "<a:duotone><a:srgbClr val=\"", kResolve);
  // The colour is cut off inside its attribute, so the pixels have to stay exactly as they were.
  EXPECT_EQ(copy, px);
  // Extreme boxes and scales: refused or bounded by the composed picture's budget.
  std::vector<Block> out;
  for (const char* tile : {"<a:tile sx=\"1e999\" sy=\"1e999\"/>", "<a:tile sx=\"-5\" sy=\"nan\"/>",
                           "<a:tile sx=\"3e38\" sy=\"3e38\"/>", "<a:tile sx=\"2000000000\" sy=\"1\"/>"}) {
    for (const auto& b : std::vector<std::array<float, 4>>{
             {0, 0, 1e30f, 1e30f}, {0, 0, -5, 5}, {kNaN, 0, 5, 5}, {0, 0, 0.5f, 0.5f}, {0, 0, 40000, 40000}}) {
      // The return value is not checked, since refusal is as good as a bounded picture. The loop
      // below inspects whatever was added.
      emit_tiled_blip(px, 16, 16, tile, out, b[0], b[1], b[2], b[3]);
    }
  }
  for (const Block& b : out) {
    const auto* box = b.get<dadedi_zod::TextBox>();
    ASSERT_TRUE(box);
    const auto& img = box->blocks[0].get<dadedi_zod::Para>()->images[0];
    // The limit equals 2048 * 2048 pixels. Widening before the multiplication keeps a huge product
    // from wrapping round to a small number that would pass.
    EXPECT_LE(std::uint64_t{img.px_w} * img.px_h, 4'194'304u);
  }
  draw(out);
}

}  // namespace
