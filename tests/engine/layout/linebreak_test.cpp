// Line breaking and alignment: the squeeze rule, forced and emergency breaks, break reasons,
// line metrics in every ZAZA_LINE_MODE, and justification, on exact cluster widths and on text
// shaped with the embedded fonts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "layout/fonts.hpp"
#include "layout/linebreak.hpp"

namespace layout_linebreak_test {

using namespace dadedi_zod;
using zaza::text::Cluster;
using zaza::text::ItemKind;
using zaza::text::Layout;
using zaza::text::Whitespace;

namespace {

struct Piece {
  std::string text;
  float adv;
};

// A layout of one run whose clusters are the pieces (exact advances); an opportunity lies
// before every piece that follows a space.
Layout synth(const std::vector<Piece>& pieces, float ascent = 40, float descent = 10, float size = 50,
             float line_height = 1.0f) {
  Layout l;
  l.styles.resize(1);
  l.styles[0].size = size;
  l.styles[0].line_height = line_height;
  zaza::text::GlyphRun run;
  run.size = size;
  run.ascent = ascent;
  run.descent = descent;
  bool after_space = false;
  for (const Piece& p : pieces) {
    Cluster c;
    c.text_start = static_cast<std::uint32_t>(l.text.size());
    c.text_len = static_cast<std::uint32_t>(p.text.size());
    c.advance = p.adv;
    c.ws = p.text == " " ? Whitespace::Space : p.text == "\n" ? Whitespace::Newline : Whitespace::None;
    c.break_before = after_space && c.ws != Whitespace::Newline;
    after_space = c.ws != Whitespace::None;
    l.text += p.text;
    l.clusters.push_back(c);
  }
  run.text_end = static_cast<std::uint32_t>(l.text.size());
  run.cluster_end = static_cast<std::uint32_t>(l.clusters.size());
  if (!pieces.empty()) {
    l.runs.push_back(run);
    l.items.push_back({ItemKind::Run, 0});
  }
  return l;
}

// Words of the given widths separated by spaces of width `space`.
Layout words(const std::vector<float>& widths, float space) {
  std::vector<Piece> p;
  for (std::size_t i = 0; i < widths.size(); ++i) {
    if (i) p.push_back({" ", space});
    p.push_back({"w", widths[i]});
  }
  return synth(p);
}

std::vector<std::uint32_t> line_starts(const Layout& l) {
  std::vector<std::uint32_t> out;
  for (const auto& line : l.lines) out.push_back(line.text_start);
  return out;
}

std::vector<BreakReason> reasons(const Layout& l) {
  std::vector<BreakReason> out;
  for (const auto& line : l.lines) out.push_back(line.reason);
  return out;
}

// Content width of a line after alignment: its clusters' advances without the trailing space.
float content(const Layout& l, const zaza::text::Line& line) {
  float w = 0;
  for (const auto& it : line.items) {
    for (std::uint32_t c = it.cluster_start; c < it.cluster_end; ++c) w += l.clusters[c].advance;
  }
  return w - line.trailing;
}

struct Env {
  Env(const char* name, const char* value) : name_(name) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~Env() { unsetenv(name_); }
  const char* name_;
};

}  // namespace

TEST(LineBreak, SqueezeRule) {
  Env shrink("ZAZA_JSHRINK", "0.5");
  Env k("ZAZA_JK", nullptr);
  // Three words and spaces reach 950 px with 60 px of spaces; the next word ends at 1020 px
  // (over 20 ≤ 0.5 × 60 and 20 < 50): it stays, and justification takes the 20 px back.
  for (float last : {70.0f, 90.0f}) {
    Layout l = words({250, 250, 390, last, 100}, 20);
    l.shrink_factor = justify_shrink_factor();
    EXPECT_FLOAT_EQ(l.shrink_factor, 0.5f);
    break_all_lines(l, 1000);
    l.align_width = 1000;
    align_lines(l, AlignMode::Justify);
    if (last == 70.0f) {
      EXPECT_EQ(line_starts(l), (std::vector<std::uint32_t>{0, 8}));
      EXPECT_FLOAT_EQ(l.lines[0].advance - l.lines[0].trailing, 1020);
      EXPECT_EQ(l.lines[0].spaces, 3u);
      EXPECT_NEAR(content(l, l.lines[0]), 1000, 1e-3);
    } else {  // ends at 1040: over 40 > 30, the word moves down
      EXPECT_EQ(line_starts(l), (std::vector<std::uint32_t>{0, 6}));
      EXPECT_NEAR(content(l, l.lines[0]), 1000, 1e-3);
    }
    EXPECT_EQ(l.lines[0].reason, BreakReason::Regular);
  }
  // A newline ends the word whose overflow is measured.
  Layout nl = synth({{"w", 250}, {" ", 20}, {"w", 250}, {" ", 20}, {"w", 390}, {" ", 20}, {"w", 70}, {"\n", 0},
                     {"w", 500}});
  nl.shrink_factor = 0.5f;
  break_all_lines(nl, 1000);
  EXPECT_EQ(line_starts(nl), (std::vector<std::uint32_t>{0, 8}));
  EXPECT_EQ(nl.lines[0].reason, BreakReason::Explicit);
  // K weighs the overflow: with K = 3, 20 × 3 ≥ 50 and the word moves down.
  Env k3("ZAZA_JK", "3");
  Layout l = words({250, 250, 390, 70, 100}, 20);
  l.shrink_factor = 0.5f;
  break_all_lines(l, 1000);
  EXPECT_EQ(line_starts(l), (std::vector<std::uint32_t>{0, 6}));
  // Without a shrink factor the rule is off.
  Layout off = words({250, 250, 390, 70, 100}, 20);
  break_all_lines(off, 1000);
  EXPECT_EQ(line_starts(off), (std::vector<std::uint32_t>{0, 6}));
}

TEST(LineBreak, ForcedBreaksCutExactlyWhereGiven) {
  // Ten words of 100 px; forced breaks at words 3 and 9, although line 2 is wider than 600.
  Layout l = words(std::vector<float>(10, 100), 10);
  l.forced_breaks = {6, 18};
  l.shrink_factor = 1.0f;
  break_all_lines(l, 600);
  EXPECT_EQ(line_starts(l), (std::vector<std::uint32_t>{0, 6, 18}));
  EXPECT_EQ(reasons(l), (std::vector<BreakReason>{BreakReason::Regular, BreakReason::Regular, BreakReason::None}));
  EXPECT_GT(l.lines[1].advance - l.lines[1].trailing, 600);
  l.align_width = 600;
  align_lines(l, AlignMode::Justify);
  EXPECT_NEAR(content(l, l.lines[0]), 600, 1e-3);  // spread
  EXPECT_NEAR(content(l, l.lines[1]), 600, 1e-3);  // shrunk
  // A newline still ends its line; breaking goes on at the forced breaks after it.
  Layout nl = synth({{"a", 100}, {" ", 10}, {"b", 100}, {"\n", 0}, {"c", 100}, {" ", 10}, {"d", 100},
                     {" ", 10}, {"e", 100}});
  nl.forced_breaks = {8};
  break_all_lines(nl, 1000);
  EXPECT_EQ(line_starts(nl), (std::vector<std::uint32_t>{0, 4, 8}));
  EXPECT_EQ(reasons(nl), (std::vector<BreakReason>{BreakReason::Explicit, BreakReason::Regular, BreakReason::None}));
  // An entry at the start of a line that already starts there does not cut it again.
  Layout at_start = synth({{"a", 100}, {"\n", 0}, {"b", 100}, {"c", 100}, {" ", 10}, {"d", 100}});
  at_start.forced_breaks = {2, 5};
  break_all_lines(at_start, 1000);
  EXPECT_EQ(line_starts(at_start), (std::vector<std::uint32_t>{0, 2, 5}));
}

TEST(LineBreak, ReasonsAndEmergencyBreaks) {
  struct Case {
    std::vector<Piece> pieces;
    float width;
    std::vector<std::uint32_t> starts;
    std::vector<BreakReason> reasons;
  };
  using B = BreakReason;
  const std::vector<Case> cases = {
      // A word wider than the line is cut inside (its letters are clusters).
      {{{"a", 100}, {"b", 100}, {"c", 100}, {"d", 100}}, 250, {0, 2}, {B::Emergency, B::None}},
      // A single cluster wider than the line stands alone.
      {{{"x", 500}, {" ", 10}, {"y", 100}}, 250, {0, 1}, {B::Emergency, B::None}},
      {{{"a", 100}, {"x", 500}}, 250, {0, 1}, {B::Emergency, B::None}},
      // Soft breaks at opportunities; the space that does not fit hangs at the line end.
      {{{"a", 100}, {" ", 10}, {"b", 100}, {" ", 50}, {"c", 100}}, 240, {0, 4}, {B::Regular, B::None}},
      {{{"a", 100}, {" ", 10}, {"b", 100}, {"c", 100}}, 240, {0, 2}, {B::Regular, B::None}},
      // Newlines end lines (an empty last line follows a final newline).
      {{{"a", 100}, {"\n", 0}, {"\n", 0}, {"b", 100}}, 1000, {0, 2, 3}, {B::Explicit, B::Explicit, B::None}},
      {{{"a", 100}, {"\n", 0}}, 1000, {0, 2}, {B::Explicit, B::None}},
      // Text ending in a hanging space: that line is the last one.
      {{{"a", 100}, {" ", 10}, {"b", 100}, {" ", 50}}, 240, {0}, {B::None}},
      // An empty paragraph gives one empty line.
      {{}, 100, {0}, {B::None}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Layout l = synth(cases[i].pieces);
    break_all_lines(l, cases[i].width);
    EXPECT_EQ(line_starts(l), cases[i].starts) << "case " << i;
    EXPECT_EQ(reasons(l), cases[i].reasons) << "case " << i;
  }
  // The hanging space counts in trailing, not in the content width.
  Layout hang = synth({{"a", 100}, {" ", 10}, {"b", 100}, {" ", 50}, {"c", 100}});
  break_all_lines(hang, 240);
  EXPECT_FLOAT_EQ(hang.lines[0].trailing, 50);
  EXPECT_FLOAT_EQ(hang.lines[0].advance, 260);
  EXPECT_EQ(hang.lines[0].spaces, 1u);  // the hanging space does not stretch
  EXPECT_FLOAT_EQ(hang.width, 210);
}

TEST(LineBreak, InlineBoxes) {
  Layout l = synth({{"a", 100}, {" ", 10}, {"b", 100}});
  l.boxes.push_back({1, 2, 300, 60});
  l.box_offsets.push_back(2);
  // Split the run at the box, as the rich-text layer does.
  l.runs[0].cluster_end = 2;
  l.runs[0].text_end = 2;
  zaza::text::GlyphRun second = l.runs[0];
  second.cluster_start = 2;
  second.cluster_end = 3;
  second.text_start = 2;
  second.text_end = 3;
  l.runs.push_back(second);
  l.items = {{ItemKind::Run, 0}, {ItemKind::Box, 0}, {ItemKind::Run, 1}};
  break_all_lines(l, 350);
  // The box does not fit after "a ": the line ends before it; then box and "b" overflow.
  ASSERT_EQ(l.lines.size(), 3u);
  EXPECT_EQ(l.lines[1].items.size(), 1u);
  EXPECT_EQ(l.lines[1].items[0].kind, ItemKind::Box);
  EXPECT_EQ(l.lines[1].reason, BreakReason::Regular);
  // The box raises the ascent and the line height to its height.
  EXPECT_FLOAT_EQ(l.lines[1].ascent, 60);
  EXPECT_FLOAT_EQ(l.lines[1].line_height, 60);
  // A box wider than the line, alone on it, is an emergency.
  break_all_lines(l, 200);
  EXPECT_EQ(l.lines[1].reason, BreakReason::Emergency);
}

TEST(LineMetrics, ModesAndLeading) {
  struct Case {
    const char* mode;
    float line_height;
  };
  // ascent 40.4, descent 10.3, line height 1.111 × 50 = 55.55
  for (const Case& c : {Case{"", 55.55f}, Case{"round", 56.0f}, Case{"ceil", 56.0f}, Case{"px", 56.0f},
                        Case{"other", 55.55f}}) {
    Env mode("ZAZA_LINE_MODE", c.mode);
    Layout l = synth({{"a", 100}, {"\n", 0}, {"b", 100}, {"\n", 0}, {"c", 100}}, 40.4f, 10.3f, 50, 1.111f);
    break_all_lines(l, 1000);
    ASSERT_EQ(l.lines.size(), 3u);
    for (const auto& line : l.lines) {
      EXPECT_NEAR(line.line_height, c.line_height, 1e-3) << c.mode;
      EXPECT_FLOAT_EQ(line.leading, line.line_height - (line.ascent + line.descent));
      if (std::string(c.mode) == "px") {
        for (float v : {line.top, line.baseline, line.bottom, line.ascent, line.descent}) {
          EXPECT_EQ(v, std::round(v)) << "px mode gives whole pixels";
        }
      }
    }
    EXPECT_FLOAT_EQ(l.lines[1].top, l.lines[0].bottom);
    EXPECT_FLOAT_EQ(l.height, l.lines[2].bottom);
  }
  // Font extent 50 in a 40 px line: leading -10, baseline at ascent - 5.
  Layout l = synth({{"a", 100}}, 40, 10, 50, 0.8f);
  break_all_lines(l, 1000);
  EXPECT_FLOAT_EQ(l.lines[0].leading, -10);
  EXPECT_FLOAT_EQ(l.lines[0].baseline, 35);
  EXPECT_FLOAT_EQ(l.lines[0].bottom, 40);
  // The empty line after a final newline takes the previous line's metrics.
  Layout nl = synth({{"a", 100}, {"\n", 0}}, 40, 10, 50, 1.2f);
  break_all_lines(nl, 1000);
  ASSERT_EQ(nl.lines.size(), 2u);
  EXPECT_FLOAT_EQ(nl.lines[1].line_height, 60);
  EXPECT_FLOAT_EQ(nl.lines[1].ascent, 40);
}

TEST(Align, ModesAndJustification) {
  struct Case {
    AlignMode mode;
    bool rtl;
    float offset;
  };
  // "a b" = 210 wide in 300: free 90.
  const std::vector<Case> cases = {
      {AlignMode::Left, false, 0},    {AlignMode::Right, false, 90}, {AlignMode::Centre, false, 45},
      {AlignMode::Start, false, 0},   {AlignMode::End, false, 90},   {AlignMode::Start, true, 90},
      {AlignMode::End, true, 0},      {AlignMode::Justify, false, 0}, {AlignMode::Justify, true, 90},
  };
  for (const Case& c : cases) {
    Layout l = synth({{"a", 100}, {" ", 10}, {"b", 100}});
    l.rtl = c.rtl;
    break_all_lines(l, 300);
    align_lines(l, c.mode);
    EXPECT_FLOAT_EQ(l.lines[0].offset, c.offset) << int(c.mode) << " rtl " << c.rtl;
  }
  // Wider than its width: centre stays at the start, unless right-to-left.
  for (bool rtl : {false, true}) {
    Layout l = synth({{"abcdef", 400}});
    l.rtl = rtl;
    break_all_lines(l, 300);
    align_lines(l, AlignMode::Centre);
    EXPECT_FLOAT_EQ(l.lines[0].offset, rtl ? -100 : 0);
  }
  // Justify: lines ended softly or by a newline are spread; the last line is not.
  Layout j = synth({{"a", 100}, {" ", 10}, {"b", 100}, {" ", 10}, {"c", 100}, {"\n", 0}, {"d", 100}, {" ", 10},
                    {"e", 100}, {" ", 10}, {"f", 100}, {" ", 10}, {"g", 100}});
  break_all_lines(j, 350);
  j.align_width = 350;
  align_lines(j, AlignMode::Justify);
  ASSERT_EQ(reasons(j), (std::vector<BreakReason>{BreakReason::Explicit, BreakReason::Regular, BreakReason::None}));
  EXPECT_NEAR(content(j, j.lines[0]), 350, 1e-3);
  EXPECT_NEAR(content(j, j.lines[1]), 350, 1e-3);
  EXPECT_NEAR(content(j, j.lines[2]), 100, 1e-3);
  // Item positions follow the justified advances.
  EXPECT_FLOAT_EQ(j.lines[0].items[0].x, 0);
  // Aligning again starts from the natural advances.
  align_lines(j, AlignMode::Left);
  EXPECT_NEAR(content(j, j.lines[0]), 320, 1e-3);
  EXPECT_FALSE(j.justified);
}

TEST(Align, JustTrace) {
  Env trace("DBG_JUST", "1");
  Layout l = synth({{"a", 100}, {" ", 10}, {"b", 100}, {" ", 10}, {"c", 100}});
  break_all_lines(l, 250);
  testing::internal::CaptureStderr();
  align_lines(l, AlignMode::Justify);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "JUST free=40.0 nsp=1 br=Regular maxadv=250.0 adv=220.0\n"
            "JUST free=150.0 nsp=0 br=None maxadv=250.0 adv=100.0\n");
}

// Real text shaped with the embedded fonts: justified lines fill the width exactly.
TEST(LineBreakShaped, JustifiedVietnameseFillsWidth) {
  Env no_sys("ZAZA_NO_SYSTEM_FONTS", "1");
  Env dir("ZAZA_FONTS_DIR", "/nonexistent-zaza-fonts");
  FontContext fonts = font_context();
  zaza::text::LayoutInput in;
  in.text =
      "Hà Nội là thủ đô của nước Cộng hòa xã hội chủ nghĩa Việt Nam, là trung tâm chính trị, "
      "văn hóa và giáo dục của cả nước. Thành phố có lịch sử hơn một nghìn năm.";
  in.default_style.families = {"Liberation Serif"};
  in.default_style.size = 50;
  in.default_style.line_height = 1.15f;
  for (float shrink : {0.0f, 0.5f}) {
    Layout l = zaza::text::build_layout(fonts, in);
    l.shrink_factor = shrink;
    break_all_lines(l, 1200);
    l.align_width = 1200;
    align_lines(l, AlignMode::Justify);
    ASSERT_GE(l.lines.size(), 3u);
    for (std::size_t i = 0; i + 1 < l.lines.size(); ++i) {
      EXPECT_NEAR(content(l, l.lines[i]), 1200, 0.01) << "line " << i;
      EXPECT_EQ(l.lines[i].reason, BreakReason::Regular);
    }
    EXPECT_LT(content(l, l.lines.back()), 1200);
    // Every line starts at a word.
    for (const auto& line : l.lines) {
      EXPECT_TRUE(line.text_start == 0 || l.text[line.text_start - 1] == ' ');
    }
  }
}

// A right-to-left paragraph: Latin inside Hebrew is put left of it on the line, and start
// alignment puts the line against the right edge.
TEST(LineBreakShaped, RightToLeftLine) {
  Env no_sys("ZAZA_NO_SYSTEM_FONTS", "1");
  Env dir("ZAZA_FONTS_DIR", "/nonexistent-zaza-fonts");
  FontContext fonts = font_context();
  zaza::text::LayoutInput in;
  in.text = "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d abc";  // "shalom abc"
  in.default_style.families = {"Liberation Sans"};
  in.default_style.size = 40;
  in.rtl = true;
  Layout l = zaza::text::build_layout(fonts, in);
  break_all_lines(l, 1000);
  l.align_width = 1000;
  align_lines(l, AlignMode::Start);
  ASSERT_EQ(l.lines.size(), 1u);
  const auto& line = l.lines[0];
  ASSERT_GE(line.items.size(), 2u);
  const auto& first = l.runs[line.items.front().index];
  EXPECT_EQ(l.text.substr(first.text_start, 3), "abc");  // visually first
  EXPECT_EQ(first.level, 2);
  EXPECT_NEAR(line.offset + line.advance - line.trailing, 1000, 1e-3);
  for (std::size_t i = 1; i < line.items.size(); ++i) EXPECT_GT(line.items[i].x, line.items[i - 1].x);
}

}  // namespace layout_linebreak_test
