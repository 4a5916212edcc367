// The paragraph memo: a document laid out through it gives the same pages and hit boxes as one
// laid out afresh, after any edit; other fonts, widths or layout switches are never answered
// from older entries; the byte budget holds.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../pages/doc_fixture.hpp"
#include "layout/fonts.hpp"
#include "layout/para_memo.hpp"
#include "layout/paragraph.hpp"

namespace layout_para_memo_test {

using namespace dadedi_zod;
using namespace doc_fixture;
using para_fixture::run;

namespace {

const char* const kWords =
    "Hà Nội mùa thu, cây cơm nguội vàng, cây bàng lá đỏ, nằm kề bên nhau, phố xưa nhà cổ, mái ngói phong "
    "rêu. Quick brown foxes jump over the lazy dog while the committee reviews quarterly figures. ";

std::string words(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += kWords;
  return out;
}

Para body_para(int k) {
  Para p = text_para(words(1 + k % 3), 42);
  StyledRun b = run(" in đậm " + std::to_string(k), 42);
  b.bold = true;
  StyledRun i = run(" nghiêng", 46, "Liberation Serif");
  i.italic = true;
  i.color = {180, 20, 20};
  p.runs.push_back(std::move(b));
  p.runs.push_back(std::move(i));
  p.runs.push_back(run(words(1), 42));
  p.align = k % 2 ? 3 : 0;
  p.space_after = 20;
  p.line_ratio = 1.15f;
  p.mark_size = 42;
  p.widow_control = true;
  return p;
}

Para list_para(int k) {
  Para p = text_para(std::to_string(k) + ".\t" + words(1), 42);
  p.label_len = std::to_string(k).size() + 2;
  p.is_list = true;
  p.indent_left = 60;
  p.indent_first = -60;
  p.default_tab = 60;
  p.tab_flag = true;
  return p;
}

Para heading(int k) {
  Para p = text_para("Chương " + std::to_string(k) + ": Tổng quan", 70);
  p.runs[0].bold = true;
  p.keep_next = true;
  p.space_before = 40;
  return p;
}

Para tabbed_para() {
  Para p = text_para("Mục lục\tTrang 12\tcuối", 42);
  p.tabs = {{400, 1, 0}, {780, 2, 1}};
  return p;
}

Para picture_para() {
  Para p = text_para("Hình ảnh  trong dòng, rồi chữ tiếp theo chạy quanh nó. " + words(1), 42);
  ParaImg img;
  img.anchor = 12;
  img.px_w = img.px_h = 2;
  img.pixels.assign(16, 200);
  img.w = 120;
  img.h = 90;
  p.images.push_back(std::move(img));
  return p;
}

Table small_table() {
  Table t;
  t.col_widths = {300, 500};
  t.has_borders = true;
  t.border_width = 2;
  for (int r = 0; r < 3; ++r) {
    std::vector<Cell> row(2);
    row[0].blocks.emplace_back(text_para("Ô " + std::to_string(r), 40));
    row[1].blocks.emplace_back(text_para(words(1), 36));
    t.rows.push_back(std::move(row));
  }
  return t;
}

// Several pages of headings, justified multi-run text, a numbered list with hanging indents,
// tab stops, an inline picture, a table, a page break, and a footer with the page number.
Doc realistic_doc() {
  Doc d;
  for (int k = 0; k < 18; ++k) {
    if (k % 6 == 0) d.body.emplace_back(heading(k / 6 + 1));
    d.body.emplace_back(body_para(k));
    if (k % 5 == 2) d.body.emplace_back(list_para(k));
    if (k == 4) d.body.emplace_back(tabbed_para());
    if (k == 7) d.body.emplace_back(picture_para());
    if (k == 9) d.body.emplace_back(small_table());
    if (k == 12) d.body.emplace_back(PageBreak{});
  }
  d.footer.emplace_back(text_para("Trang \x01 / \x02", 30));
  return d;
}

Para* para_at(Doc& d, std::size_t i) {
  Para* p = i < d.body.size() ? d.body[i].get<Para>() : nullptr;
  if (!p) throw std::logic_error("no paragraph at " + std::to_string(i));
  return p;
}

struct Laid {
  Pages pages;
  std::vector<ClusterBox> boxes;
};

Laid lay_out(const Doc& d, ParaMemo* memo) {
  para_fixture::fonts();
  Laid out;
  if (memo) {
    const ParaMemoScope scope(*memo);
    out.pages = render_doc_pages_geom(d.parts(), small_page(), &out.boxes);
  } else {
    out.pages = render_doc_pages_geom(d.parts(), small_page(), &out.boxes);
  }
  return out;
}

void expect_same(const Laid& a, const Laid& b) {
  ASSERT_EQ(a.pages.size(), b.pages.size());
  for (std::size_t k = 0; k < a.pages.size(); ++k) EXPECT_TRUE(same_fills(a.pages[k], b.pages[k])) << "page " << k;
  ASSERT_EQ(a.boxes.size(), b.boxes.size());
  for (std::size_t k = 0; k < a.boxes.size(); ++k) {
    const ClusterBox &x = a.boxes[k], &y = b.boxes[k];
    const bool same = x.text == y.text && x.page == y.page && x.para == y.para && x.ch == y.ch && x.len == y.len &&
                      x.x == y.x && x.y == y.y && x.w == y.w && x.h == y.h;
    // The first difference says enough; the rest usually follow from it.
    ASSERT_TRUE(same) << "box " << k << " '" << x.text << "' page " << x.page << " at " << x.x << "," << x.y
                      << " vs '" << y.text << "' page " << y.page << " at " << y.x << "," << y.y;
  }
}

}  // namespace

TEST(ParaMemo, FirstLayoutMatchesFreshAndSecondIsAllHits) {
  const Doc d = realistic_doc();
  const Laid fresh = lay_out(d, nullptr);
  ASSERT_GT(fresh.pages.size(), 3u);

  ParaMemo memo;
  expect_same(lay_out(d, &memo), fresh);
  EXPECT_GT(memo.entries(), 20u);
  const std::uint64_t misses = memo.misses();
  expect_same(lay_out(d, &memo), fresh);
  EXPECT_EQ(memo.misses(), misses);
}

// Each edit is laid out through a memo warmed with the document before it, and must give what a
// fresh layout of the edited document gives, down to the footer's page numbers.
TEST(ParaMemo, EditedDocumentMatchesFreshLayout) {
  struct Case {
    const char* name;
    std::function<void(Doc&)> edit;
  };
  // Indices into realistic_doc(): 0 heading, 1-3 body, 4 list, 7 tabbed, 13 picture.
  const std::vector<Case> cases = {
      {"a letter typed", [](Doc& d) { para_at(d, 1)->runs[0].text.insert(10, "a"); }},
      {"a run made bold", [](Doc& d) { para_at(d, 1)->runs[2].bold = true; }},
      {"a run made larger", [](Doc& d) { para_at(d, 2)->runs[0].size = 60; }},
      {"a run in another family",
       [](Doc& d) {
         StyledRun& r = para_at(d, 2)->runs[0];
         r.font = "Caladea";
         r.family = intern("Caladea");
       }},
      {"all caps", [](Doc& d) { para_at(d, 3)->runs[0].fmt.caps = 1; }},
      {"hidden text", [](Doc& d) { para_at(d, 3)->runs[0].fmt.effects = kFxHidden; }},
      {"letter spacing", [](Doc& d) { para_at(d, 3)->runs[0].spacing = 3; }},
      {"list label renumbered", [](Doc& d) { para_at(d, 4)->runs[0].text.replace(0, 1, "12"); }},
      {"left indent moves the tab origin", [](Doc& d) { para_at(d, 4)->indent_left = 140; }},
      {"hanging indent", [](Doc& d) { para_at(d, 4)->indent_first = -20; }},
      {"right indent narrows the line", [](Doc& d) { para_at(d, 1)->indent_right = 200; }},
      {"tab stop moved", [](Doc& d) { para_at(d, 7)->tabs[0].pos = 300; }},
      {"tab stop alignment", [](Doc& d) { para_at(d, 7)->tabs[1].align = 0; }},
      {"default tab interval", [](Doc& d) { para_at(d, 4)->default_tab = 90; }},
      {"alignment", [](Doc& d) { para_at(d, 1)->align = 1; }},
      {"exact line height", [](Doc& d) { para_at(d, 1)->line_height = LineHeight{80, 1}; }},
      {"line multiple", [](Doc& d) { para_at(d, 2)->line_mult = 2.0f; }},
      {"right to left", [](Doc& d) { para_at(d, 2)->rtl = true; }},
      {"kerning", [](Doc& d) { para_at(d, 2)->kerning = true; }},
      {"picture resized", [](Doc& d) { para_at(d, 13)->images[0].w = 400; }},
      {"picture moved in the text", [](Doc& d) { para_at(d, 13)->images[0].anchor = 30; }},
      {"paragraph removed, later pages renumbered", [](Doc& d) { d.body.erase(d.body.begin() + 2); }},
      {"paragraph inserted", [](Doc& d) { d.body.insert(d.body.begin() + 1, Block(body_para(7))); }},
      {"page break before", [](Doc& d) { para_at(d, 3)->page_break_before = true; }},
      {"table cell text", [](Doc& d) {
         for (Block& b : d.body) {
           if (Table* t = b.get<Table>()) t->rows[1][1].blocks[0].get<Para>()->runs[0].text += words(2);
         }
       }},
  };
  const Doc before = realistic_doc();
  ParaMemo memo;
  lay_out(before, &memo);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc after = realistic_doc();
    c.edit(after);
    const Laid fresh = lay_out(after, nullptr);
    // Warm with the original each time, so every case starts from the same memo contents.
    lay_out(before, &memo);
    const std::uint64_t hits = memo.hits();
    expect_same(lay_out(after, &memo), fresh);
    EXPECT_GT(memo.hits(), hits);
  }
}

// The same paragraph under other fonts, another width or other layout switches is laid out
// again: the memo answers as a fresh layout would, not with what it laid out before.
TEST(ParaMemo, FontsWidthAndSwitchesAreNotAnsweredFromOldEntries) {
  const FontContext full = para_fixture::fonts();
  FontContext one_face;  // Be Vietnam Pro alone: other advances for the Liberation text
  one_face.add_bytes(embedded_fonts()[0].bytes);

  Para p = body_para(1);
  p.line_mult = 1.5f;
  struct Setting {
    const char* name;
    const FontContext* fonts;
    float width;
    const char* lmult;  // the line-multiple switch, or null
  };
  const std::vector<Setting> settings = {
      {"base", &full, 800, nullptr},      {"narrower", &full, 500, nullptr},
      {"other fonts", &one_face, 800, nullptr}, {"switch set", &full, 800, "2"},
      {"base again", &full, 800, nullptr},
  };
  ParaMemo memo;
  std::optional<ParaLayout> base;
  for (const Setting& s : settings) {
    SCOPED_TRACE(s.name);
    const Env lmult("ZAZA_LMULT", s.lmult);
    LayoutContext plain;
    const auto fresh = layout_para_fresh(*s.fonts, plain, p, s.width);
    std::optional<ParaLayout> memoised;
    {
      const ParaMemoScope scope(memo);
      LayoutContext ctx;
      memoised = layout_para(*s.fonts, ctx, p, s.width);
    }
    ASSERT_TRUE(fresh && memoised);
    const auto& a = fresh->layout;
    const auto& b = memoised->layout;
    ASSERT_EQ(a.lines.size(), b.lines.size());
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.width, b.width);
    for (std::size_t k = 0; k < a.lines.size(); ++k) {
      EXPECT_EQ(a.lines[k].text_end, b.lines[k].text_end) << "line " << k;
      EXPECT_EQ(a.lines[k].advance, b.lines[k].advance) << "line " << k;
    }
    if (!base) {
      base = fresh;
    } else if (std::string_view(s.name) != "base again") {
      const auto& o = base->layout;
      EXPECT_TRUE(o.height != a.height || o.lines.size() != a.lines.size() ||
                  o.lines[0].advance != a.lines[0].advance)
          << "the setting changes nothing, so the case shows nothing";
    }
  }
}

TEST(ParaMemo, ByteBudgetEvictsLeastRecentlyUsed) {
  const FontContext fonts = para_fixture::fonts();
  constexpr std::uint64_t kBudget = 256 << 10;
  ParaMemo memo(kBudget);
  const ParaMemoScope scope(memo);
  LayoutContext ctx;
  const Para first = body_para(0);
  const auto first_fresh = layout_para_fresh(fonts, ctx, first, 800);
  layout_para(fonts, ctx, first, 800);
  for (int k = 1; k < 200; ++k) {
    Para p = body_para(k);
    p.runs[0].text += std::to_string(k);
    layout_para(fonts, ctx, p, 800);
    // The first paragraph stays in use, so it is never the one forgotten.
    const std::uint64_t misses = memo.misses();
    layout_para(fonts, ctx, first, 800);
    ASSERT_EQ(memo.misses(), misses) << "after " << k;
    ASSERT_LE(memo.bytes(), kBudget);
  }
  EXPECT_LT(memo.entries(), 200u);

  // One paragraph, not used since, has been forgotten and is laid out again, equal to fresh.
  Para early = body_para(1);
  early.runs[0].text += "1";
  const std::uint64_t misses = memo.misses();
  const auto again = layout_para(fonts, ctx, early, 800);
  EXPECT_EQ(memo.misses(), misses + 1);
  ASSERT_TRUE(again && first_fresh);
  EXPECT_EQ(again->layout.lines.size(), layout_para_fresh(fonts, ctx, early, 800)->layout.lines.size());

  // A layout larger than half the budget is not kept at all.
  ParaMemo tiny(1024);
  const ParaMemoScope tiny_scope(tiny);
  LayoutContext tiny_ctx;
  layout_para(fonts, tiny_ctx, first, 800);
  EXPECT_EQ(tiny.entries(), 0u);
  EXPECT_EQ(tiny.bytes(), 0u);
}

}  // namespace layout_para_memo_test
