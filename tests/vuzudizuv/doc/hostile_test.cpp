// Hostile values through the model (also run under the sanitizers): NaN and infinities through
// every geometry function, a based-on chain a thousand styles deep, tables nested 40 deep.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "make.hpp"
#include "vuzudizuv/doc/fields.hpp"
#include "vuzudizuv/doc/resolve.hpp"
#include "vuzudizuv/doc/text.hpp"

namespace {

using namespace doc_test;

// Feeds extreme values through the model and checks that the results stay within bounds. The first
// test runs every pair of these floats through the geometry; the others build a loop of a thousand
// styles, tables nested forty deep, and paragraphs with offsets and run lengths near the top of
// their range. Walks over text, fields and counts stop at the same table depth, so marks below it
// are neither reported nor removed, while a path can still reach them.
const float kValues[] = {
    std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
    std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
    std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(), std::numeric_limits<float>::denorm_min(),
    -std::numeric_limits<float>::denorm_min(), -0.0f, 0, -1e-8f, 359.99997f, 1e7f, -1e7f,
};

bool in(float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; }

TEST(Hostile, GeometryIsTotal) {
  for (float a : kValues) {
    const float n = vuzudizuv_geom::normalize_degrees(a);
    EXPECT_TRUE(n >= 0 && n < 360) << a;
    for (float b : kValues) {
      const auto [w, h] = vuzudizuv_geom::Spin::make(true, true, a).extent(b, b);
      // Only NaN is ruled out: sides near the float maximum may add up to infinity, and the extent
      // is not held to an upper limit here.
      EXPECT_FALSE(std::isnan(w) || std::isnan(h)) << a << " " << b;

      Float f;
      f.rotation = a;
      f.effect_extent = {a, b, a, b};
      const auto [px, py] = f.spin_pad(a, b);
      // A side counts as at most 4000, so half of that bounds the pad.
      EXPECT_TRUE(in(px, -2000, 2000) && in(py, -2000, 2000)) << a << " " << b;
      for (float side : f.effect_extent_limited()) EXPECT_TRUE(in(side, 0, 1584));
      TableFloat t;
      t.dist = {a, b, a, b};
      for (float side : t.dist_from_text()) EXPECT_TRUE(in(side, 0, 1584));

      const Shadow shadow{a, b, a, b, Rgb{}, false};
      const auto [dx, dy] = shadow.offset();
      EXPECT_TRUE(in(dx, -200, 200) && in(dy, -200, 200)) << a << " " << b;

      ShapeEffects e;
      e.glow = Glow{a, b, Rgb{}};
      e.soft_edge = SoftEdge{b};
      e.shadow = shadow;
      const ShapeEffects s = e.sanitized();
      ASSERT_TRUE(s.shadow);
      EXPECT_TRUE(in(s.shadow->transparency, 0, 100) && in(s.shadow->blur, 0, 100) && in(s.shadow->distance, 0, 200));
      EXPECT_TRUE(s.shadow->direction >= 0 && s.shadow->direction < 360);
      // A glow whose radius comes out as 0 is dropped, so it is checked only when present; the
      // shadow is required above.
      if (s.glow) {
        EXPECT_TRUE(in(s.glow->radius, 0, 150) && s.glow->radius > 0 && in(s.glow->transparency, 0, 100));
      }
      if (s.soft_edge) {
        EXPECT_TRUE(in(s.soft_edge->radius, 0, 100));
      }
      // The worst case is a shadow: half of a blur of 100 plus an offset of 200 gives 250, more
      // than a glow's 150.
      for (float side : e.extent()) EXPECT_TRUE(in(side, 0, 250)) << a << " " << b;
    }
  }
}

TEST(Hostile, ThousandDeepBasedOn) {
  StyleSheet sheet = StyleSheet::builtin();
  for (int i = 0; i < 1000; ++i) {
    Style s;
    s.id = "Deep" + std::to_string(i);
    s.based_on = "Deep" + std::to_string(i + 1);  // the last one names a style that is missing
    s.rpr.size = static_cast<float>(i + 1);
    if (i % 2) s.kind = StyleKind::Character;
    sheet.styles.push_back(s);
  }
  // And a long loop back to the start.
  sheet.styles.back().based_on = "Deep0";
  // The loop has no end of its own, so the chain is cut at 32 styles. The style asked for comes
  // last, after the ones it is based on.
  EXPECT_EQ(sheet.chain("Deep0").size(), 32u);
  EXPECT_EQ(sheet.chain("Deep0").back()->id, "Deep0");
  CharProps run;
  run.style = "Deep1";
  const auto r = resolve::resolve_char(sheet, "Deep0", run);
  EXPECT_EQ(r.size, 2) << "the run's own style lies above the paragraph style";
  const auto [ppr, rpr] = styles::para_style_props_over(sheet, "Deep500", ParaProps{}, CharProps{});
  EXPECT_EQ(rpr.size, 501);
}

// A body whose table cells nest `levels` deep; every level holds a paragraph "L<depth>" with an
// unmatched field end.
Blocks nested(int levels, int depth = 0) {
  Paragraph p;
  p.text = "L" + std::to_string(depth) + " " + kAnchor;
  p.objects = {FieldEnd{}};
  p.runs = {Run{CharProps{}, p.text.size()}};
  Blocks blocks = {para_block(std::move(p))};
  // The table has one row with one cell and sits at index 1, after the paragraph. nested(40) thus
  // makes depths 0 to 40.
  if (depth < levels) blocks.push_back(table_block({{nested(levels, depth + 1)}}));
  return blocks;
}

TEST(Hostile, TablesFortyDeepAreCutAtSixteen) {
  Document d;
  d.body = nested(40);
  d.add_part(PartKind::TextBox, nested(40));

  std::string text;
  text_of(d.body, text, 0);
  EXPECT_NE(text.find("L16 "), std::string::npos);
  EXPECT_EQ(text.find("L17 "), std::string::npos);

  std::vector<std::uint32_t> path;
  std::vector<Path> paths;
  walk(d.body, path, paths, 0);
  ASSERT_EQ(paths.size(), 17u);
  // Depths 0 to 16 give the 17 paragraphs. The deepest path has one step in the body and three
  // (row, cell, block) for each of 16 tables, 49 in all.
  EXPECT_EQ(paths.back().steps.size(), 1u + 3 * 16);
  EXPECT_EQ(d.paragraph_count(), 17u);
  EXPECT_EQ(d.word_count(), 17u);

  const auto scan = fields::scan_story(Story::body(), d.body);
  EXPECT_EQ(scan.unmatched.size(), 17u);
  EXPECT_TRUE(d.has_unbalanced_field_ranges());
  // 17 marks come from the body and 17 from the text box part. The check below stops at the same
  // depth, so it reports no imbalance although deeper marks remain.
  EXPECT_EQ(d.balance_field_ranges(), 34u);
  EXPECT_FALSE(d.has_unbalanced_field_ranges());

  // The deepest list can still be addressed directly; its marks were never touched.
  Path deep;
  deep.steps.push_back(1);
  // Step 1 picks the table in each list: 39 rounds of row, cell, table, then a last row, cell,
  // paragraph, make 121 steps.
  for (int i = 1; i < 40; ++i) deep.steps.insert(deep.steps.end(), {0, 0, 1});
  deep.steps.insert(deep.steps.end(), {0, 0, 0});
  auto list = d.container_mut(Story::body(), deep);
  ASSERT_TRUE(list.ok()) << list.error().message();
  EXPECT_EQ(para_at(*list.value(), 0).text, "L40 " + kAnchor);

  d.ensure_nonempty();
  const Document copy = d;
  EXPECT_EQ(copy.paragraph_count(), d.paragraph_count());
}

TEST(Hostile, EditsWithWildOffsets) {
  const std::size_t wild[] = {std::numeric_limits<std::size_t>::max(), std::numeric_limits<std::size_t>::max() - 2,
                              static_cast<std::size_t>(1) << 40, 4};
  for (std::size_t a : wild) {
    Paragraph p = para("ab" + kAnchor, {{CharProps{}, std::numeric_limits<std::uint64_t>::max()}}, {mark("x")});
    EXPECT_FALSE(p.delete_(0, a).ok()) << a;  // 4 falls inside the anchor
    EXPECT_FALSE(p.split_off(a).ok()) << a;
  }
  // Runs whose lengths overflow a sum are cut to the text, never wrapped.
  Paragraph p = para("abc", {{bold(), std::numeric_limits<std::uint64_t>::max()}, {bold(false), 7}});
  // Summed in 64 bits the two lengths would wrap to 6. The first run is cut to the 3 bytes of
  // text, which leaves nothing for the second, so it is dropped.
  p.normalize();
  ASSERT_EQ(p.runs.size(), 1u);
  EXPECT_EQ(p.runs[0].len, 3u);
  Paragraph q = para("abcdef", {{bold(), std::numeric_limits<std::uint64_t>::max()}, {bold(false), 7}});
  // The arguments are a start and an end, not a length, so only "b" goes and 5 bytes stay.
  ASSERT_TRUE(q.delete_(1, 2).ok());
  EXPECT_EQ(q.text, "acdef");
  ASSERT_EQ(q.runs.size(), 1u);
  EXPECT_EQ(q.runs[0].len, 5u);
}

}  // namespace
