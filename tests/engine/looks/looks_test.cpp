// Pages beside LibreOffice: small documents (made at test time by make_look_fixtures.py with
// python3-docx) whose list indents, tab leaders, symbol bullets, line feeds in text, first-page
// header and code fonts once came out unlike LibreOffice's rendering of the same files. The
// expected positions are LibreOffice's word boxes of those files (bench/looks/peer.sh), in
// 300-dpi page pixels; LibreOffice itself is not run here.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "../docx/docx_fixtures.hpp"
#include "docx/body.hpp"
#include "docx/loader.hpp"
#include "layout/fonts.hpp"
#include "layout/pagination.hpp"

namespace {

using namespace dadedi_zod;

// Word starts may differ from the peer's by this much (its boxes start at the glyph origin and
// are rounded to a tenth of a point).
constexpr float kTol = 3.0f;

// The embedded faces, plus Liberation Mono (the metric twin of Courier New) and DejaVu Sans
// (dingbats) as uploaded fonts, so results do not depend on the other fonts of the machine.
void fonts() {
  static const bool done = [] {
    setenv("ZAZA_NO_SYSTEM_FONTS", "1", 1);
    setenv("ZAZA_FONTS_DIR", "/nonexistent-zaza-fonts", 1);
    for (const char* path : {"/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
                             "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}) {
      auto bytes = docx_test::read_file(path);
      EXPECT_TRUE(bytes) << path << " missing (scripts/setup installs it)";
      if (bytes) register_device_font(std::move(*bytes));
    }
    return true;
  }();
  (void)done;
}

// One fixture made by the generator script; empty when python3-docx is missing.
docx_test::Bytes fixture(const std::string& name) {
  const std::string dir = docx_test::temp_path("looks");
  const std::string cmd = "mkdir -p '" + dir + "' && /usr/bin/python3 '" ZAZA_SOURCE_DIR
                          "/tests/engine/looks/make_look_fixtures.py' '" + dir + "' " + name + " 2>&1";
  auto made = docx_test::run(cmd);
  EXPECT_TRUE(made) << "fixture " << name << " not made";
  auto bytes = docx_test::read_file(dir + "/" + name + ".docx").value_or(docx_test::Bytes{});
  (void)system(("rm -rf '" + dir + "'").c_str());
  return bytes;
}

// A laid-out line of text: its boxes in reading order, the text they cover and where each box
// starts in that text.
struct Line {
  std::uint64_t page = 0;
  float y = 0;
  std::string text;
  std::vector<ClusterBox> boxes;
  std::vector<std::size_t> starts;

  // x of the box where `needle` starts, or NaN.
  float x_of(const std::string& needle) const {
    const std::size_t at = text.find(needle);
    for (std::size_t i = 0; i < boxes.size() && at != std::string::npos; ++i) {
      if (starts[i] == at) return boxes[i].x;
    }
    return NAN;
  }
};

struct Rendered {
  Pages pages;
  std::vector<Line> lines;

  const Line* line(const std::string& needle, int nth = 0) const {
    for (const Line& l : lines) {
      if (l.text.find(needle) != std::string::npos && nth-- == 0) return &l;
    }
    return nullptr;
  }
};

Rendered render(const docx_test::Bytes& bytes) {
  fonts();
  Rendered out;
  const auto doc = docx::load_doc({bytes.data(), bytes.size()}, docx::kModeBody);
  std::vector<ClusterBox> boxes;
  out.pages = render_doc_pages_geom(docx::doc_parts(doc), doc.geom, &boxes);
  std::map<std::tuple<std::uint64_t, long, std::uint64_t>, Line> by_line;
  for (const ClusterBox& b : boxes) {
    if (b.text.empty() || b.text.rfind("\xEF\xBF\xBC", 0) == 0) continue;
    Line& l = by_line[{b.page, std::lround(b.y), b.para}];
    l.page = b.page;
    l.y = b.y;
    l.starts.push_back(l.text.size());
    l.text += b.text;
    l.boxes.push_back(b);
  }
  for (auto& [key, l] : by_line) out.lines.push_back(std::move(l));
  return out;
}

#define REQUIRE_FIXTURE(bytes) \
  if ((bytes).empty()) GTEST_FAIL() << "python3-docx missing (scripts/setup installs it)"

}  // namespace

// Wrapped lines of list items stay at the hanging indent, also when the level's left indent
// equals its hanging indent; the text of a numbered heading starts at its level's indent, or
// right after its label when the level puts a space there instead of a tab.
TEST(DocxLooks, ListIndentsMatchLibreOffice) {
  const auto bytes = fixture("numbering");
  REQUIRE_FIXTURE(bytes);
  const Rendered r = render(bytes);
  struct Case {
    const char* what;
    const char* first_line;  // text of the item's first line
    int nth;
    const char* text;               // the first word after the label
    float label_x, text_x, wrap_x;  // LibreOffice, px; wrap_x 0: the item does not wrap
    float tol;
  };
  const std::vector<Case> cases = {
      {"left 720, hanging 360", "1.", 0, "Mục", 375.4f, 450.4f, 450.4f, kTol},
      {"left 480, hanging 480", "1.", 1, "Mục", 300.4f, 400.4f, 400.4f, kTol},
      {"heading level 1 (432/432)", "Tiêu đề một", 0, "Tiêu", 300.4f, 390.4f, 0, kTol},
      {"heading level 2 (576/576)", "Tiêu đề hai", 0, "Tiêu", 300.4f, 420.4f, 0, kTol},
      // After a label of our own width ("Phần I." in the heading font): a few px of latitude.
      {"heading with a space after its label", "Tiêu đề ba", 0, "Tiêu", 300.4f, 480.4f, 0, 8.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Line* l = r.line(c.first_line, c.nth);
    ASSERT_NE(l, nullptr);
    EXPECT_NEAR(l->boxes.front().x, c.label_x, kTol);
    EXPECT_NEAR(l->x_of(c.text), c.text_x, c.tol);
    if (c.wrap_x > 0) {
      // The next line of the same paragraph.
      const auto it = std::find_if(r.lines.begin(), r.lines.end(), [&](const Line& n) {
        return n.boxes.front().para == l->boxes.front().para && n.y > l->y;
      });
      ASSERT_NE(it, r.lines.end());
      EXPECT_NEAR(it->boxes.front().x, c.wrap_x, kTol);
    }
  }
}

// A leader tab whose right stop lies at the right margin, past it, or past a right indent, or
// in a justified paragraph, ends the line at the margin: each form field keeps one line and its
// leader runs to the margin, and a contents line puts its page number against the margin.
TEST(DocxLooks, LeaderTabsToTheMarginKeepOneLine) {
  const auto bytes = fixture("tabs");
  REQUIRE_FIXTURE(bytes);
  const Rendered r = render(bytes);
  std::map<std::uint64_t, int> lines_of_para;
  for (const Line& l : r.lines) ++lines_of_para[l.boxes.front().para];
  for (const char* first : {"Kính gửi:", "Họ và tên:", "Địa chỉ:", "Chương 1"}) {
    const Line* l = r.line(first);
    ASSERT_NE(l, nullptr) << first;
    EXPECT_EQ(lines_of_para[l->boxes.front().para], 1) << first;
  }
  const Line* toc = r.line("Chương 1");
  ASSERT_NE(toc, nullptr);
  EXPECT_NEAR(toc->boxes.back().x + toc->boxes.back().w, 2248.4f, kTol);
  // The paragraphs keep LibreOffice's spacing: the last one starts 408.3 px below the first
  // (our lines are about 2 px taller each).
  const Line* first = r.line("Kính gửi:");
  const Line* last = r.line("Dòng sau cùng");
  ASSERT_NE(last, nullptr);
  EXPECT_NEAR(last->y - first->y, 706.0f - 297.7f, 12.0f);

  // The leaders, in page order, start where LibreOffice's do and run to the margin. Our dots
  // keep 4 px from the text and stop short of the tab character's own advance (about 10 px),
  // and a right indent ends them where LibreOffice lets them reach the stop (20 px further).
  struct Span {
    float x0 = INFINITY, x1 = -INFINITY, y = 0;
  };
  std::vector<Span> leaders;
  ASSERT_EQ(r.pages.size(), 1u);
  for (const Fill& f : r.pages[0]) {
    if (!f.glyphs.empty() || f.segs.empty() || f.color != Rgba{20, 22, 28, 255}) continue;
    Span s;
    s.y = f.segs.front().pts[1];
    for (const Seg& g : f.segs) {
      if (g.kind > 1) continue;
      s.x0 = std::min(s.x0, g.pts[0]);
      s.x1 = std::max(s.x1, g.pts[0]);
    }
    leaders.push_back(s);
  }
  std::sort(leaders.begin(), leaders.end(), [](const Span& a, const Span& b) { return a.y < b.y; });
  const std::vector<std::pair<float, float>> lo = {
      {477.9f, 2252.5f}, {495.4f, 2247.1f}, {448.3f, 2248.8f}, {649.6f, 2221.8f}};
  ASSERT_EQ(leaders.size(), lo.size());
  for (std::size_t i = 0; i < lo.size(); ++i) {
    EXPECT_NEAR(leaders[i].x0, lo[i].first, 16.0f) << i;
    EXPECT_NEAR(leaders[i].x1, lo[i].second, 35.0f) << i;
  }
}

// Bullets given as Wingdings or Symbol code points, or as dingbats in a text font, keep their
// symbol; every glyph of the page is a real one (no missing-glyph box).
TEST(DocxLooks, SymbolFontBulletsAreDrawn) {
  const auto bytes = fixture("bullets");
  REQUIRE_FIXTURE(bytes);
  const Rendered r = render(bytes);
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"Mục 1", "\u27A2"},  // Wingdings U+F0D8
      {"Mục 2", "\u2714"},  // Wingdings U+F0FC
      {"Mục 3", "\u25AA"},  // Wingdings U+F0A7
      {"Mục 4", "\u2022"},  // Symbol U+F0B7
      {"Mục 5", "\u2714"},  // ✔ in Segoe UI Symbol
      {"Mục 6", "\u27A2"},  // ➢ without a font
  };
  for (const auto& [item, glyph] : cases) {
    const Line* l = r.line(item);
    ASSERT_NE(l, nullptr) << item;
    EXPECT_EQ(l->text, std::string(glyph) + "\t" + item) << item;
    EXPECT_NEAR(l->boxes.front().x, 375.4f, kTol) << item;
    EXPECT_NEAR(l->x_of("Mục"), 450.4f, kTol) << item;
  }
  ASSERT_EQ(r.pages.size(), 1u);
  for (const Fill& f : r.pages[0]) {
    for (const GlyphMeta& g : f.glyphs) EXPECT_NE(g.glyph, 0) << "a missing-glyph box is drawn";
  }
}

// A line feed inside a text element is white space, not a line break: each paragraph keeps one
// line, and the body of pandoc's reference document (which writes them around every text) fits
// its first page, as in LibreOffice (where it had four pages). Its footnote, which our notes put
// after the body rather than at the foot of the page, follows on a second page.
TEST(DocxLooks, LineFeedInTextIsASpace) {
  const auto bytes = fixture("linefeed");
  REQUIRE_FIXTURE(bytes);
  const Rendered r = render(bytes);
  const Line* title = r.line("Tiêu đề");
  const Line* body = r.line("Đoạn thân.");
  const Line* last = r.line("Dòng sau cùng");
  ASSERT_TRUE(title && body && last);
  EXPECT_EQ(title->text.find('\n'), std::string::npos);
  EXPECT_NEAR(title->x_of("Tiêu"), 310.4f, kTol);
  EXPECT_NEAR(body->x_of("Tiếp."), 572.6f, 8.0f);
  EXPECT_NEAR(last->y - title->y, 501.9f - 297.7f, 6.0f);

  const docx_test::Bytes& ref = docx_test::pandoc_reference();
  if (ref.empty()) GTEST_FAIL() << "pandoc missing (scripts/setup installs it)";
  const Rendered pandoc = render(ref);
  EXPECT_LE(pandoc.pages.size(), 2u);
  const Line* definition = pandoc.line("Definition", 1);  // the last paragraph of the body
  ASSERT_NE(definition, nullptr);
  EXPECT_EQ(definition->page, 0u);
  for (const Line& l : pandoc.lines) {
    if (l.text.find("Footnote Text.") == std::string::npos) EXPECT_EQ(l.page, 0u) << l.text;
  }
}

namespace {
// Top of the highest glyph outline of a page (its header, when it has one).
float top_ink(const std::vector<Fill>& page) {
  float top = INFINITY;
  for (const Fill& f : page) {
    if (f.glyphs.empty()) continue;
    for (const Seg& s : f.segs) {
      if (s.kind <= 1) top = std::min(top, s.pts[1]);  // move and line points
    }
  }
  return top;
}
}  // namespace

// A section with a different first page and no first-page header leaves the first page without
// a header; the second page has the default one, where LibreOffice puts it.
TEST(DocxLooks, DifferentFirstPageWithoutItsHeaderIsBlank) {
  const auto bytes = fixture("titlepg");
  REQUIRE_FIXTURE(bytes);
  const Rendered r = render(bytes);
  ASSERT_EQ(r.pages.size(), 2u);
  EXPECT_GT(top_ink(r.pages[0]), 290.0f);  // only the body, below the 300 px margin
  EXPECT_NEAR(top_ink(r.pages[1]), 147.7f + 10.0f, 12.0f);  // the header's first letters
}

// Courier New is drawn in its metric twin, Liberation Mono: every character 0.6 em wide, as
// LibreOffice draws it.
TEST(DocxLooks, CourierNewIsMonospaced) {
  const auto bytes = fixture("mono");
  REQUIRE_FIXTURE(bytes);
  const Rendered r = render(bytes);
  ASSERT_GE(r.lines.size(), 5u);
  struct Case {
    std::size_t line;
    const char* font;
    float right;  // LibreOffice's right end of the line, px
  };
  for (const Case& c : std::vector<Case>{{0, "Courier New", 960.4f}, {1, "Liberation Mono", 960.4f},
                                         {4, "Times New Roman", 903.3f}}) {
    const Line& l = r.lines[c.line];
    EXPECT_NEAR(l.boxes.back().x + l.boxes.back().w, c.right, kTol) << c.font;
  }
  const Line& courier = r.lines[0];
  EXPECT_NEAR(courier.x_of("M"), 300.0f + 11 * 30.0f, 1.0f);  // 11 characters of 30 px at 12 pt
}
