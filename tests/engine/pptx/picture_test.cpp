// Picture crop, recolouring, tiled fills and bullet media, on pictures that go through the real
// PNG and JPEG codecs.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output/raster.hpp"
#include "pptx/picture.hpp"
#include "resolve.hpp"
#include "zaza/raster/codec.hpp"

namespace {

using dadedi_zod::Block;
using namespace dadedi_zod::pptx;
using pptx_test::kResolve;
namespace raster = zaza::raster;

// A w × h picture whose pixel (x, y) is (x, y, 7, 255), stored as PNG and decoded again.
raster::Image png_ramp(std::uint32_t w, std::uint32_t h) {
  // Each pixel names its own position, so a test can read from the colour which source pixel ended
  // up where.
  std::vector<std::uint8_t> px;
  for (std::uint32_t y = 0; y < h; ++y) {
    // The position is cut to a byte, so it reads back without doubt only while w and h are at most
    // 256.
    for (std::uint32_t x = 0; x < w; ++x) px.insert(px.end(), {std::uint8_t(x), std::uint8_t(y), 7, 255});
  }
  // PNG is lossless, so the ramp comes back from the decoder with exact values and can be compared
  // byte for byte.
  auto png = raster::encode_png(px, w, h, raster::Alpha::Straight);
  EXPECT_TRUE(png);
  auto img = raster::decode(*png);
  EXPECT_TRUE(img);
  return std::move(*img);
}

// Points at the red byte of the pixel, with green, blue and alpha after it. It checks no bounds,
// and the pointer is good only while p keeps its buffer.
const std::uint8_t* at(const RgbaPicture& p, std::uint32_t x, std::uint32_t y) { return &p.pixels[(y * p.width + x) * 4]; }

TEST(CropSrcRect, KeepsTheRectangleOrNothingChanges) {
  // w and h are the expected size after the crop; x0 and y0 are the source column and row expected
  // at the new top left corner.
  struct Case {
    std::string blip;
    std::uint32_t w, h, x0, y0;
  };
  // Edges are in thousandths of a percent: l and r of 25000 take 25 of 100 columns each, which
  // leaves 50 and starts at column 25. In the fourth case a t of 12500 alone would cut 5 of the 40
  // rows, yet with that l and r beside it the whole picture is expected.
  const std::vector<Case> cases = {
      {"<a:srcRect l=\"25000\" r=\"25000\"/>", 50, 40, 25, 0},
      {"<a:srcRect l=\"60000\" r=\"60000\"/>", 100, 40, 0, 0},  // would leave nothing
      {"<a:srcRect t=\"-10000\" b=\"50000\"/>", 100, 20, 0, 0},  // negative extends: counts as 0
      {"<a:srcRect t=\"12500\" l=\"abc\" r=\"1e400\"/>", 100, 40, 0, 0},
      {"<a:srcRect l=\"10000\" t=\"10000\" r=\"10000\" b=\"10000\"/>", 80, 32, 10, 4},
      {"<a:srcRect/>", 100, 40, 0, 0},
      {"", 100, 40, 0, 0},
  };
  for (const Case& c : cases) {
    // Made anew for each case, because the crop takes over the pixel buffer.
    raster::Image img = png_ramp(100, 40);
    const RgbaPicture p = crop_srcrect(std::move(img.rgba), 100, 40, "<a:blip r:embed=\"rId1\"/>" + c.blip + "<a:stretch/>");
    EXPECT_EQ(p.width, c.w) << c.blip;
    EXPECT_EQ(p.height, c.h) << c.blip;
    // Stops the test before at() could read past a buffer of the wrong size.
    ASSERT_EQ(p.pixels.size(), std::size_t{p.width} * p.height * 4);
    EXPECT_EQ(at(p, 0, 0)[0], c.x0) << c.blip;
    EXPECT_EQ(at(p, 0, 0)[1], c.y0) << c.blip;
    // The last pixel shows that the columns kept are the right ones up to the far edge: 25 + 50 -
    // 1 = 74 in the first case.
    EXPECT_EQ(at(p, p.width - 1, p.height - 1)[0], c.x0 + c.w - 1) << c.blip;
  }
  // A buffer that does not match its size is handed back untouched.
  const RgbaPicture odd = crop_srcrect(std::vector<std::uint8_t>(10), 100, 40, "<a:srcRect l=\"25000\"/>");
  // 100 × 40 pixels would need 16,000 bytes, not 10.
  EXPECT_EQ(odd.pixels.size(), 10u);
  EXPECT_EQ(odd.width, 100u);
}

TEST(RecolorBlip, OneEffectAlphaKept) {
  // Takes the pixels by value, since recolor_blip changes them in place; the changed copy is what
  // gets compared.
  auto run = [](std::vector<std::uint8_t> px, const std::string& blip) {
    recolor_blip(px, "<a:blip r:embed=\"rId1\">" + blip + "</a:blip>", kResolve);
    return px;
  };
  using V = std::vector<std::uint8_t>;
  // Without thresh the limit is half: 128 turns white and 127 black.
  EXPECT_EQ(run({128, 128, 128, 40, 127, 127, 127, 50}, "<a:biLevel/>"), (V{255, 255, 255, 40, 0, 0, 0, 50}));
  // 75% of 255 is 191.25, so the same 128 now falls on the black side.
  EXPECT_EQ(run({128, 128, 128, 40}, "<a:biLevel thresh=\"75000\"/>"), (V{0, 0, 0, 40}));
  // Luma weights red at about 0.299, and 0.299 × 255 gives 76.
  EXPECT_EQ(run({255, 0, 0, 9}, "<a:grayscl/>"), (V{76, 76, 76, 9}));
  // Both: only black and white.
  EXPECT_EQ(run({255, 0, 0, 9}, "<a:grayscl/><a:biLevel/>"), (V{0, 0, 0, 9}));
  const std::string duo = "<a:duotone><a:srgbClr val=\"000000\"/><a:srgbClr val=\"FFFFFF\"/></a:duotone>";
  // The first colour replaces black and the second white; the red and blue pair below fixes that
  // order, which a black and white pair leaves as it was.
  EXPECT_EQ(run({255, 255, 255, 1, 0, 0, 0, 2}, duo), (V{255, 255, 255, 1, 0, 0, 0, 2}));
  const std::string red_blue = "<a:duotone><a:srgbClr val=\"FF0000\"/><a:srgbClr val=\"0000FF\"/></a:duotone>";
  EXPECT_EQ(run({255, 255, 255, 1, 0, 0, 0, 2}, red_blue), (V{0, 0, 255, 1, 255, 0, 0, 2}));
  // A duotone needs two colours that resolve; with one missing or unreadable the pixels stay as
  // they are.
  EXPECT_EQ(run({10, 20, 30, 4}, "<a:duotone><a:srgbClr val=\"000000\"/></a:duotone>"), (V{10, 20, 30, 4}));
  EXPECT_EQ(run({10, 20, 30, 4}, "<a:duotone><a:srgbClr val=\"000000\"/><a:srgbClr val=\"bad\"/></a:duotone>"),
            (V{10, 20, 30, 4}));
  EXPECT_EQ(run({10, 20, 30, 4}, "<a:lum bright=\"20000\"/>"), (V{10, 20, 30, 4}));
  // A trailing partial pixel is left alone.
  EXPECT_EQ(run({255, 0, 0, 9, 1, 2}, "<a:grayscl/>"), (V{76, 76, 76, 9, 1, 2}));

  // A real JPEG made grey: every pixel's channels equal.
  std::vector<std::uint8_t> rgb;
  // Three bytes a pixel go into the encoder, while the decoded picture has four.
  for (int i = 0; i < 16 * 16; ++i) rgb.insert(rgb.end(), {std::uint8_t(i), std::uint8_t(255 - i), 90});
  auto jpg = raster::encode_jpeg(rgb, 16, 16, 90);
  ASSERT_TRUE(jpg);
  auto img = raster::decode(*jpg);
  ASSERT_TRUE(img);
  recolor_blip(img->rgba, "<a:grayscl/>", kResolve);
  // JPEG is lossy, so exact values cannot be pinned; equal channels are what grey guarantees.
  for (std::size_t i = 0; i < img->rgba.size(); i += 4) {
    ASSERT_EQ(img->rgba[i], img->rgba[i + 1]);
    ASSERT_EQ(img->rgba[i], img->rgba[i + 2]);
  }
}

// Gives null unless out is exactly one text box holding one paragraph with one image, so callers
// also check that shape. The pointer leads into out and dies when out is cleared.
const dadedi_zod::ParaImg* tile_image(const std::vector<Block>& out) {
  if (out.size() != 1) return nullptr;
  const auto* box = out[0].get<dadedi_zod::TextBox>();
  if (!box || box->blocks.size() != 1) return nullptr;
  const auto* para = box->blocks[0].get<dadedi_zod::Para>();
  if (!para || para->images.size() != 1) return nullptr;
  return &para->images[0];
}

TEST(TiledBlip, ComposedOnceAndClippedToTheBox) {
  // 32 × 32 px at 100%: tiles of 100 × 100 px, 3 × 2 over a 250 × 150 box.
  raster::Image img = png_ramp(32, 32);
  std::vector<Block> out;
  // 32 px become 100 layout px, a factor of 3.125, so the third column of tiles is cut at half and
  // so is the second row.
  ASSERT_TRUE(emit_tiled_blip(img.rgba, 32, 32, "<a:tile tx=\"0\" ty=\"0\" sx=\"100000\" sy=\"100000\" flip=\"none\" algn=\"tl\"/>",
                              out, 40, 60, 250, 150));
  const auto* pic = tile_image(out);
  ASSERT_TRUE(pic);
  const auto* box = out[0].get<dadedi_zod::TextBox>();
  EXPECT_EQ(box->x, 40);
  EXPECT_EQ(box->y, 60);
  // The box is 2 larger than the picture each way, while the picture itself keeps the exact size
  // asked for.
  EXPECT_EQ(box->w, 252);
  EXPECT_EQ(box->h, 152);
  EXPECT_TRUE(box->x_abs && box->y_abs);
  EXPECT_EQ(pic->w, 250);
  EXPECT_EQ(pic->h, 150);
  // At the picture's own density (0.32 px a layout px): 80 × 48, each pixel its tile's pixel.
  ASSERT_EQ(pic->px_w, 80u);
  ASSERT_EQ(pic->px_h, 48u);
  for (std::uint32_t y = 0; y < pic->px_h; ++y) {
    for (std::uint32_t x = 0; x < pic->px_w; ++x) {
      const std::uint8_t* p = &pic->pixels[(y * pic->px_w + x) * 4];
      // Column 64 starts the third tile at source column 0, and column 79 ends it at 15.
      ASSERT_EQ(p[0], x % 32) << x << "," << y;
      ASSERT_EQ(p[1], y % 32) << x << "," << y;
    }
  }

  // Drawn, the picture stays inside the box; the page beyond it is white.
  dadedi_zod::PageGeom geom;
  // The box ends at x = 290 and y = 210, so this page leaves room to look beyond both edges.
  geom.page_w = 400;
  geom.page_h = 300;
  dadedi_zod::DocParts parts;
  parts.body = &out;
  auto r = dadedi_zod::render_doc_parts(parts, geom);
  ASSERT_TRUE(r);
  auto px = [&](int x, int y) { return &r->pixels[(std::size_t(y) * r->width + x) * 4]; };
  // Blue is 7 all over the ramp and 255 on white paper, so this one channel tells picture from
  // page.
  EXPECT_EQ(px(45, 65)[2], 7);
  EXPECT_EQ(px(285, 205)[2], 7);
  EXPECT_EQ(px(295, 100)[2], 255);
  EXPECT_EQ(px(100, 215)[2], 255);
}

TEST(TiledBlip, ScalesLimitsAndRefusals) {
  raster::Image img = png_ramp(100, 100);
  std::vector<Block> out;
  // 357 tiles of a 100 × 100 picture: one picture of the box's size, not 357 copies.
  ASSERT_TRUE(emit_tiled_blip(img.rgba, 100, 100, "<a:tile sx=\"10000\" sy=\"10000\"/>", out, 0, 0, 600, 500));
  const auto* pic = tile_image(out);
  ASSERT_TRUE(pic);
  // A tile is 100 × 3.125 × 0.1 = 31.25 layout px wide, a density of 3.2. Keeping that would take
  // 1920 × 1600 pixels, so the result is held to the size of the box.
  EXPECT_EQ(pic->px_w, 600u);
  EXPECT_EQ(pic->px_h, 500u);
  // Tiles 31.25 px wide: the centre of column 40 lies 9.25 px into the second tile, source
  // column 29.
  EXPECT_EQ(pic->pixels[(0 * 600 + 40) * 4], 29);

  // Scales missing or at most 0.05 count as 1.
  out.clear();
  // 5000 is exactly 0.05 and so still counts as 1, as does the unreadable sy. At 0.32 px a layout
  // px, 625 × 400 gives 200 × 128.
  ASSERT_TRUE(emit_tiled_blip(img.rgba, 100, 100, "<a:tile sx=\"5000\" sy=\"x\"/>", out, 0, 0, 625, 400));
  EXPECT_EQ(tile_image(out)->px_w, 200u);
  EXPECT_EQ(tile_image(out)->px_h, 128u);

  out.clear();
  raster::Image one = png_ramp(1, 1);
  // Tiles of 3.125 px would need 320 × 320 = 102,400 copies.
  EXPECT_FALSE(emit_tiled_blip(one.rgba, 1, 1, "<a:tile/>", out, 0, 0, 1000, 1000));  // too many tiles
  EXPECT_FALSE(emit_tiled_blip(img.rgba, 100, 100, "<a:stretch><a:fillRect/></a:stretch>", out, 0, 0, 100, 100));
  // The element name has to match whole; tileRect merely starts with the same letters.
  EXPECT_FALSE(emit_tiled_blip(img.rgba, 100, 100, "<a:tileRect/>", out, 0, 0, 100, 100));
  EXPECT_FALSE(emit_tiled_blip(img.rgba, 99, 100, "<a:tile/>", out, 0, 0, 100, 100));  // size mismatch
  // The refusals share one list that is not cleared between them, so this shows that none left a
  // block behind.
  EXPECT_TRUE(out.empty());
}

TEST(PictureBlock, StretchedPictureBox) {
  // Eight bytes are two RGBA pixels side by side, stretched to 300 × 150.
  const Block b = picture_block(std::vector<std::uint8_t>(8, 1), 2, 1, 10, 20, 300, 150);
  const auto* box = b.get<dadedi_zod::TextBox>();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->w, 302);
  EXPECT_EQ(box->h, 152);
  EXPECT_EQ(box->rotation, 0);
  const auto* para = box->blocks[0].get<dadedi_zod::Para>();
  ASSERT_TRUE(para);
  EXPECT_TRUE(para->runs.empty());
  EXPECT_EQ(para->mark_size, 16.0f);
  EXPECT_EQ(para->default_tab, 225.0f);
  EXPECT_EQ(para->images[0].px_w, 2u);
  EXPECT_EQ(para->images[0].w, 300.0f);
  EXPECT_TRUE(para->images[0].source.empty());
}

TEST(BulletMedia, OneEntryPerReadableRelationship) {
  const std::string xml =
      "<p:sldLayout><a:lvl1pPr><a:buBlip><a:blip r:embed=\"rId3\"/></a:buBlip></a:lvl1pPr>"
      "<a:lvl2pPr><a:buBlip><a:blip r:embed=\"rId3\"><a:extLst/></a:blip></a:buBlip></a:lvl2pPr>"
      "<a:lvl3pPr><a:buBlip><a:blip r:embed=\"rId9\"/></a:buBlip></a:lvl3pPr>"
      "<a:lvl4pPr><a:buBlip><a:blip r:embed=\"rId4\"/></a:buBlip></a:lvl4pPr>"
      "<a:lvl5pPr><a:buBlip/></a:lvl5pPr><p:pic><a:blip r:embed=\"rId5\"/></p:pic></p:sldLayout>";
  // rId9 is left out on purpose: its bullet has no relationship to follow. rId5 is present but
  // belongs to a picture, not to a bullet.
  const std::unordered_map<std::string, std::string> rels = {{"rId3", "ppt/media/image1.png"},
                                                             {"rId4", "ppt/media/missing.png"},
                                                             {"rId5", "ppt/media/image2.png"}};
  // Counts the calls to the reader, which the resulting map alone would not reveal.
  int reads = 0;
  const MediaMap media = bublip_media(
      [&](std::string_view path) -> std::optional<std::vector<std::uint8_t>> {
        ++reads;
        if (path == "ppt/media/image1.png") return std::vector<std::uint8_t>{1, 2, 3};
        return std::nullopt;
      },
      xml, rels);
  ASSERT_EQ(media.size(), 1u);
  EXPECT_EQ(media.at("rId3"), (std::vector<std::uint8_t>{1, 2, 3}));
  // One read for rId3, although two levels use it, and one for rId4, whose part is missing. rId9
  // never reaches the reader, and rId5 is not asked for.
  EXPECT_EQ(reads, 2);
}

}  // namespace
