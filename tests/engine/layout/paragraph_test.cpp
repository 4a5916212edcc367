// Paragraph layout: tab resolution against the probe layout, the run style ranges (font list,
// sizes, script shift, line heights, brushes), inline boxes by character index and the caps rule.
#include <gtest/gtest.h>

#include <cmath>

#include "layout/paragraph.hpp"
#include "para_fixture.hpp"

namespace layout_paragraph_test {

using namespace dadedi_zod;
using namespace para_fixture;
using zaza::text::ItemKind;
using zaza::text::Layout;

namespace {

// x of the cluster that starts at byte `offset`, from the paragraph's left edge; NaN if absent.
float cluster_x(const Layout& l, std::uint32_t offset) {
  for (const auto& line : l.lines) {
    for (const auto& it : line.items) {
      if (it.kind != ItemKind::Run) continue;
      float pen = line.offset + it.x;
      for (std::uint32_t c = it.cluster_start; c < it.cluster_end; ++c) {
        if (l.clusters[c].text_start == offset) return pen;
        pen += l.clusters[c].advance;
      }
    }
  }
  return NAN;
}

float text_advance(std::string text, float size) {
  auto f = fonts();
  LayoutContext ctx;
  auto l = layout_para(f, ctx, para(std::move(text), size), kUnboundedWidth);
  return l ? l->layout.lines.at(0).advance : NAN;
}

const zaza::text::InlineBox* box_with_id_at_least(const Layout& l, std::uint64_t id) {
  for (const auto& b : l.boxes) {
    if (b.id >= id) return &b;
  }
  return nullptr;
}

}  // namespace

TEST(ParagraphTabs, StopsAndDefaultStops) {
  auto f = fonts();
  struct Case {
    const char* name;
    std::string text;
    float size;
    std::vector<TabStop> tabs;
    float default_tab;
    float width;
    bool tab_flag;
    std::uint32_t probe_at;  // byte of the cluster whose x is checked
    float expect_x;          // NAN: computed below as right-aligned end
    std::uint64_t expect_id;
  };
  const float a_adv = text_advance("A", 50);
  const float big_a = text_advance("A", 500);
  ASSERT_GT(big_a, 300);
  ASSERT_LT(big_a, 599);
  const std::vector<Case> cases = {
      {"left stop", "A\tB", 50, {{600, 0, 0}}, 0, 2000, false, 2, 600, 1000000},
      {"left stop with leader", "A\tB", 50, {{600, 0, 1}}, 0, 2000, false, 2, 600, 1000001},
      {"default stop", "A\tB", 50, {}, 300, 2000, false, 2, 300, 1000000},
      {"wide text skips a default stop", "A\tB", 500, {}, 300, 4000, false, 2, 600, 1000000},
      {"two stops", "A\tB\tC", 50, {{300, 0, 0}, {600, 0, 0}}, 0, 2000, false, 4, 600, 1000002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Para p = para(c.text, c.size);
    p.tabs = c.tabs;
    p.default_tab = c.default_tab;
    p.tab_flag = c.tab_flag;
    LayoutContext ctx;
    auto l = layout_para(f, ctx, p, c.width);
    ASSERT_TRUE(l);
    EXPECT_NEAR(cluster_x(l->layout, c.probe_at), c.expect_x, 0.02);
    const auto* box = box_with_id_at_least(l->layout, kTabBoxBase);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(l->layout.boxes.back().id, c.expect_id);
  }
  // The tab box of "A⇥B" at a 600 px stop is 600 − adv(A) − adv(TAB) wide; it stands before the
  // TAB, whose own advance follows it.
  Para p = para("A\tB");
  p.tabs = {{600, 0, 0}};
  LayoutContext ctx;
  auto l = layout_para(f, ctx, p, 2000);
  ASSERT_TRUE(l);
  const float tab_adv = cluster_x(l->layout, 2) - cluster_x(l->layout, 1);
  EXPECT_GT(tab_adv, 0);
  EXPECT_NEAR(l->layout.boxes.at(0).width, 600 - a_adv - tab_adv, 0.02);

  // A default stop beyond W while x ≤ W + 1 ends the TAB at W ("AAAA" at 100 px is about 267 px).
  const float aaaa = text_advance("AAAA", 100);
  const float tab100 = text_advance("AAAA\t", 100) - aaaa;
  Para d = para("AAAA\tB", 100);
  d.default_tab = 300;
  l = layout_para(f, ctx, d, 280);
  ASSERT_TRUE(l);
  EXPECT_NEAR(l->layout.boxes.at(0).width, std::max(280 - aaaa, tab100) - tab100, 0.02);
  // ... or keeps the TAB's natural advance when the text reaches W already.
  l = layout_para(f, ctx, d, aaaa);
  EXPECT_EQ(l->layout.boxes.at(0).width, 0);
}

TEST(ParagraphTabs, RightStopNearTheEdgeAndLeadingTab) {
  auto f = fonts();
  const float b_adv = text_advance("B", 50);
  const float a_adv = text_advance("A", 50);
  const float tab_adv = text_advance("A\t", 50) - a_adv;
  // A stop at or beyond the line's end, near it or far, ends the tab at the line's end: the
  // text stays on its one line (a stop left beyond it would push the tab onto a line of its own).
  for (float stop : {1000.0f, 1001.5f, 1003.0f, 1200.0f}) {
    for (std::uint8_t align : {std::uint8_t{0}, std::uint8_t{2}}) {
      Para p = para(align == 2 ? "A\tB" : "A\t");
      p.tabs = {{stop, align, 1}};
      LayoutContext ctx;
      auto l = layout_para(f, ctx, p, 1000);
      ASSERT_TRUE(l);
      EXPECT_EQ(l->layout.lines.size(), 1u) << stop << " align " << int(align);
      const float tail = align == 2 ? b_adv : 0.0f;
      EXPECT_NEAR(a_adv + l->layout.boxes.at(0).width + tab_adv + tail, 1000.0f, 0.02) << stop;
    }
  }
  // A leading TAB of a tab_flag paragraph adds no width; with a picture at offset 0 it is resolved.
  Para p = para("\tB");
  p.tabs = {{600, 0, 0}};
  p.tab_flag = true;
  LayoutContext ctx;
  auto l = layout_para(f, ctx, p, 2000);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->layout.boxes.at(0).width, 0);
  ParaImg img;
  img.w = 40;
  img.h = 40;
  p.images.push_back(img);
  l = layout_para(f, ctx, p, 2000);
  ASSERT_TRUE(l);
  EXPECT_NEAR(cluster_x(l->layout, 1), 600, 0.02);
}

TEST(ParagraphTabs, TabAfterNewlineCountsBothLines) {
  auto f = fonts();
  const float a_adv = text_advance("A", 50);
  const float nl = text_advance("A\n", 50) - a_adv;
  Para p = para("A\nA\tB");
  p.tabs = {{600, 0, 0}};
  LayoutContext ctx;
  auto l = layout_para(f, ctx, p, 2000);
  ASSERT_TRUE(l);
  ASSERT_EQ(l->layout.lines.size(), 2u);
  // The TAB is placed as if "A\nA" stood on one line, so B lands the first A (and the newline) short of 600.
  EXPECT_NEAR(cluster_x(l->layout, 4), 600 - a_adv - nl, 0.05);
}

TEST(ParagraphStyles, SizesShiftsLineHeightsAndFontLists) {
  auto f = fonts();
  LayoutContext ctx;
  // Superscript: shaped at 0.65 × 40, raised 0.34 × 40, keeps the 40 px line height.
  Para p = para("x");
  p.runs[0].size = 40;
  p.runs[0].vert = 1;
  auto l = layout_para(f, ctx, p, 1000);
  ASSERT_TRUE(l);
  const auto& st = l->layout.styles.at(1);
  EXPECT_FLOAT_EQ(st.size, 26.0f);
  EXPECT_FLOAT_EQ(l->brush_of(1)->shift, 13.6f);
  EXPECT_NEAR(st.line_height * st.size, 40 * run_line_ratio(p, p.runs[0]), 1e-3);
  // Subscript is lowered; small caps shaped at 0.8; hidden text at 0.05 px with a clear fill.
  p.runs[0].vert = -1;
  l = layout_para(f, ctx, p, 1000);
  EXPECT_FLOAT_EQ(l->brush_of(1)->shift, -4.8f);
  p.runs[0].vert = 0;
  p.runs[0].small_caps = true;
  l = layout_para(f, ctx, p, 1000);
  EXPECT_FLOAT_EQ(l->layout.styles.at(1).size, 32.0f);
  p.runs[0].small_caps = false;
  p.runs[0].fmt.effects = kFxHidden;
  l = layout_para(f, ctx, p, 1000);
  EXPECT_FLOAT_EQ(l->layout.styles.at(1).size, 0.05f);
  EXPECT_EQ(l->brush_of(1)->fill[3], 0);

  // Font lists.
  StyledRun r = run("x", 50, "Arial Bold");
  r.family = "Arial";
  r.bold = true;
  p.runs = {r};
  p.runs[0].fmt.effects = 0;
  l = layout_para(f, ctx, p, 1000);
  EXPECT_EQ(l->layout.styles.at(1).families,
            (std::vector<std::string>{"Arial", "Arial Bold", "Arial", "Liberation Sans", "Be Vietnam Pro"}));
  p.runs = {run("x", 50, "Carlito")};
  p.runs[0].family = "Calibri";
  l = layout_para(f, ctx, p, 1000);
  EXPECT_EQ(l->layout.styles.at(1).families,
            (std::vector<std::string>{"Calibri", "Carlito", "Calibri", "Carlito", "Be Vietnam Pro"}));
  p.runs = {run("x", 50, "")};
  p.runs[0].family = "Georgia";
  l = layout_para(f, ctx, p, 1000);
  EXPECT_EQ(l->layout.styles.at(1).families, (std::vector<std::string>{"Georgia", "Caladea", "Be Vietnam Pro"}));
}

TEST(ParagraphStyles, DefaultLineHeightRules) {
  auto f = fonts();
  LayoutContext ctx;
  Para p = para("x");
  const float ratio = run_line_ratio(p, p.runs[0]);
  ASSERT_GT(ratio, 1.0f);
  {
    Env lm("ZAZA_LMULT", "0.9");
    p.line_mult = 1.5f;
    auto l = layout_para(f, ctx, p, 1000);
    EXPECT_FLOAT_EQ(l->layout.styles.at(0).line_height, ratio * 0.9f * 1.5f);
    EXPECT_FLOAT_EQ(l->layout.styles.at(1).line_height, ratio * 0.9f * 1.5f);
    p.line_mult = 1.0f;
    l = layout_para(f, ctx, p, 1000);
    EXPECT_FLOAT_EQ(l->layout.styles.at(1).line_height, ratio);
  }
  // A Wingdings run: its own line height, but it does not raise the default beyond 1.15.
  Para w = para("x");
  w.runs.push_back(run("y", 50, "Wingdings"));
  w.runs[1].family = "Liberation Serif";
  const float wr = run_line_ratio(w, w.runs[1]);
  EXPECT_FLOAT_EQ(wr, 1.225f);
  auto l = layout_para(f, ctx, w, 1000);
  const float expect_default = std::max({ratio, std::min(wr, 1.15f), 0.5f});
  EXPECT_FLOAT_EQ(l->layout.styles.at(1).line_height, expect_default);
  EXPECT_FLOAT_EQ(l->layout.styles.at(2).line_height, wr);
  // Exact and at-least rules are factors of the run size.
  w.line_height = LineHeight{100, 1};
  l = layout_para(f, ctx, w, 1000);
  EXPECT_FLOAT_EQ(l->layout.styles.at(1).line_height, 2.0f);
  w.line_height = LineHeight{10, 0};
  l = layout_para(f, ctx, w, 1000);
  EXPECT_FLOAT_EQ(l->layout.styles.at(1).line_height, ratio);
  // Chart labels and Frutiger have fixed ratios.
  Para c = para("x");
  c.space_additive = true;
  EXPECT_FLOAT_EQ(run_line_ratio(c, c.runs[0]), 1.2f);
  StyledRun fr = run("x", 50, "Frutiger 55");
  EXPECT_FLOAT_EQ(run_line_ratio(p, fr), 1.127f);
  fr.bold = true;
  EXPECT_FLOAT_EQ(run_line_ratio(p, fr), 0.9438f);
}

TEST(ParagraphStyles, Brushes) {
  auto f = fonts();
  LayoutContext ctx;
  struct Case {
    const char* name;
    std::function<void(StyledRun&)> set;
    Brush expect;
  };
  const std::vector<Case> cases = {
      {"plain", [](StyledRun& r) { r.color = {1, 2, 3}; }, Brush{{1, 2, 3, 255}}},
      {"underline double", [](StyledRun& r) { r.underline = true; r.fmt.underline_style = "double"; },
       Brush{{0, 0, 0, 255}, 0, {}, {}, {}, 0x8}},
      {"thick underline and strike", [](StyledRun& r) { r.underline = true; r.strike = true; r.fmt.underline_style = "thick"; },
       Brush{{0, 0, 0, 255}, 0, {}, {}, {}, 0x12}},
      {"double strike, shadow", [](StyledRun& r) { r.fmt.dstrike = 1; r.fmt.effects = kFxShadow; },
       Brush{{0, 0, 0, 255}, 0, {}, {}, {}, 0x24}},
      {"outline", [](StyledRun& r) { r.color = {9, 9, 9}; r.fmt.effects = kFxOutline; },
       Brush{{255, 255, 255, 255}, 0, {}, {9, 9, 9, 255}, {}, 0}},
      {"inserted revision", [](StyledRun& r) { r.fmt.revision = DirectFmt::Revision{"a", 'i', ""}; },
       Brush{{181, 8, 46, 255}, 0, {}, {}, {}, 0x1}},
      {"background and border", [](StyledRun& r) { r.background = Rgb{7, 8, 9}; r.fmt.char_border = Rgb{4, 5, 6}; },
       Brush{{0, 0, 0, 255}, 0, {7, 8, 9, 255}, {}, {4, 5, 6, 255}, 0}},
  };
  for (const Case& c : cases) {
    Para p = para("x");
    c.set(p.runs[0]);
    auto l = layout_para(f, ctx, p, 1000);
    ASSERT_TRUE(l);
    EXPECT_EQ(*l->brush_of(1), c.expect) << c.name;
  }
}

TEST(ParagraphText, CapsBoxesAndEmptyParagraphs) {
  auto f = fonts();
  LayoutContext ctx;
  Para p;
  p.runs = {run("ăb"), run("ǰx"), run("c")};
  p.runs[0].fmt.caps = 1;
  p.runs[1].small_caps = true;  // "ǰ" upper-cases to three bytes: the run stays as it is
  EXPECT_EQ(para_text(p), "ĂBǰxc");

  // An inline picture anchored after "ă" (two bytes) sits at character index 1.
  Para q = para("ăb");
  ParaImg img;
  img.anchor = 2;
  img.w = 30;
  img.h = 20;
  q.images.push_back(img);
  ParaImg floating = img;
  floating.pos = std::pair{0.0f, 0.0f};
  q.images.insert(q.images.begin(), floating);
  auto l = layout_para(f, ctx, q, 1000);
  ASSERT_TRUE(l);
  ASSERT_EQ(l->layout.boxes.size(), 1u);
  EXPECT_EQ(l->layout.boxes[0].id, 1u);  // floating pictures keep their place in the numbering
  EXPECT_EQ(l->layout.boxes[0].index, 1u);

  Para empty;
  EXPECT_FALSE(layout_para(f, ctx, empty, 1000));
  empty.images.push_back(floating);
  EXPECT_TRUE(layout_para(f, ctx, empty, 1000));
}

TEST(ParagraphLines, FirstLineIndentAndJustify) {
  auto f = fonts();
  LayoutContext ctx;
  Para p = para("aaa bbb ccc ddd eee fff ggg hhh iii jjj kkk lll mmm nnn ooo ppp");
  p.align = 3;
  auto l = layout_para(f, ctx, p, 600);
  ASSERT_TRUE(l);
  ASSERT_GE(l->layout.lines.size(), 3u);
  EXPECT_TRUE(l->layout.justified);
  // A hanging indent widens the first line.
  p.align = 0;
  p.indent_first = -200;
  auto h = layout_para(f, ctx, p, 600);
  EXPECT_GT(h->layout.lines[0].text_end, l->layout.lines[0].text_end);
  // At an unbounded width nothing is justified: one line of natural width.
  p.align = 3;
  p.indent_first = 0;
  auto u = layout_para(f, ctx, p, kUnboundedWidth);
  ASSERT_EQ(u->layout.lines.size(), 1u);
  EXPECT_EQ(u->layout.lines[0].justify_per_space, 0);
}

TEST(ParagraphTabs, Traces) {
  auto f = fonts();
  LayoutContext ctx;
  Para p = para("A\tB");
  p.tabs = {{600, 0, 1}};
  Env tab("DBG_TAB", "");
  Env ws("DBG_WS", "");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(layout_para(f, ctx, p, 2000));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("WS char='\\t' adv="), std::string::npos) << err;
  EXPECT_NE(err.find("PROBE clusters=3 total_adv="), std::string::npos) << err;
  EXPECT_NE(err.find(" text_bytes=3 lines=1\n"), std::string::npos) << err;
  EXPECT_NE(err.find("TAB k=0 width=2000.0 x="), std::string::npos) << err;
  EXPECT_NE(err.find(" origin=0.0 stop=(600.0, 0, 1) target=600.0 gap="), std::string::npos) << err;
  EXPECT_NE(err.find(" leader=true eat=false first_line=0.0 text=\"A\u21E5B\"\n"), std::string::npos) << err;
}

}  // namespace layout_paragraph_test
