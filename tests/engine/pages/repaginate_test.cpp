// Pagination that takes up the previous layout after an edit: after each edit of a table of them
// the pages and hit boxes put together from the previous layout and the pass are those of a
// fresh layout, and the pass lays out only the pages the edit reaches; a second edit on the
// joined layout again matches a fresh one.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include "doc_fixture.hpp"
#include "layout/boxed_pages.hpp"
#include "layout/page_keep.hpp"
#include "layout/pagination.hpp"

namespace pages_repaginate_test {

using namespace doc_fixture;

namespace {

const std::string kWords =
    "Người Việt Nam có truyền thống hiếu học, và những bài học đầu tiên được viết bằng chữ quốc ngữ "
    "trong các trường làng của mọi miền đất nước.";

Table small_table(int rows) {
  Table t;
  t.has_borders = true;
  t.col_widths.assign(2, 400.0f);
  for (int r = 0; r < rows; ++r) {
    std::vector<Cell> row;
    for (int c = 0; c < 2; ++c) {
      Cell cell;
      cell.blocks.push_back(text_para(fmt::format("Hàng {} ô {}", r, c)));
      row.push_back(std::move(cell));
    }
    t.rows.push_back(std::move(row));
  }
  return t;
}

Para heading(std::string text) {
  Para p = text_para(std::move(text), 60);
  p.keep_next = true;
  p.space_before = 30;
  return p;
}

// About fifteen pages: headings kept with the paragraph after them, paragraphs of one to four
// lines, a table and a page break, under a header and a footer.
Doc long_doc() {
  Doc d;
  d.header = {text_para("Đầu trang", 30)};
  d.footer = {text_para("Chân trang", 30)};
  for (int k = 0; k < 48; ++k) {
    if (k % 7 == 0) d.body.push_back(heading(fmt::format("Mục {}", k / 7)));
    Para p = text_para(fmt::format("Đoạn {}: {}", k, kWords.substr(0, 40 + (k % 4) * 60)));
    p.space_after = 20;
    d.body.push_back(p);
    if (k == 20) d.body.push_back(small_table(5));
    if (k == 33) d.body.push_back(PageBreak{});
  }
  return d;
}

// The layout a caller keeps: whole pages and boxes.
struct Kept {
  Pages pages;
  std::vector<ClusterBox> boxes;
  std::vector<Block> body;
  PageTrail trail;
};

struct Again {
  Kept kept;
  Splice splice;
  std::uint64_t laid_out = 0;  // pages the pass made
};

// How the previous body is told to the pass: whole, or as an edit that keeps only the blocks
// around those that differ (as an op replay tells it, a few unchanged ones on each side).
enum class Told { kWhole, kHanded, kEdit };

BodyEdit edit_between(const std::vector<Block>& was, const std::vector<Block>& now) {
  const BodyDiff d = body_diff(was, now);
  BodyEdit e;
  e.head = d.first > 3 ? d.first - 3 : 0;
  e.tail = d.tail > 2 ? d.tail - 2 : 0;
  e.before.assign(was.begin() + static_cast<std::ptrdiff_t>(e.head), was.end() - static_cast<std::ptrdiff_t>(e.tail));
  return e;
}

// Lays `doc` out after `was`, and puts the pages and boxes together as a caller does. `handed`:
// the boxes are handed on as the pass leaves their pages (repaginate_boxed).
Again lay_out_again(const Doc& doc, const Kept& was, const PageGeom& g = small_page(), Told told = Told::kWhole) {
  para_fixture::fonts();
  Again out;
  out.kept.trail = was.trail;
  std::vector<ClusterBox> made;
  const BoxSink take = [&made](std::span<const ClusterBox> boxes) { made.insert(made.end(), boxes.begin(), boxes.end()); };
  Pages pass = told == Told::kHanded ? repaginate_boxed(doc.parts(), g, take, &was.body, out.kept.trail, out.splice)
               : told == Told::kEdit
                   ? repaginate(doc.parts(), g, &made, edit_between(was.body, doc.body), out.kept.trail, out.splice)
                   : repaginate(doc.parts(), g, &made, &was.body, out.kept.trail, out.splice);
  const Splice& s = out.splice;
  out.laid_out = s.join ? s.join->page + 1 - s.first : s.pages - s.first;
  Kept& k = out.kept;
  k.body = doc.body;
  if (!s.resumed) {
    k.pages = std::move(pass);
    k.boxes = std::move(made);
    return out;
  }
  k.pages.assign(was.pages.begin(), was.pages.begin() + static_cast<std::ptrdiff_t>(s.first));
  for (std::uint64_t p = s.first; p < pass.size(); ++p) k.pages.push_back(std::move(pass[p]));
  k.pages[s.first].insert(k.pages[s.first].begin(), was.pages[s.first].begin(),
                          was.pages[s.first].begin() + static_cast<std::ptrdiff_t>(s.prefix_fills));
  k.boxes.assign(was.boxes.begin(), was.boxes.begin() + static_cast<std::ptrdiff_t>(s.prefix_boxes));
  k.boxes.insert(k.boxes.end(), made.begin(), made.end());
  if (const auto& j = s.join) {
    const auto& rest = was.pages[j->old_page];
    k.pages.back().insert(k.pages.back().end(), rest.begin() + static_cast<std::ptrdiff_t>(j->old_fills), rest.end());
    k.pages.insert(k.pages.end(), was.pages.begin() + static_cast<std::ptrdiff_t>(j->old_page + 1), was.pages.end());
    for (std::size_t b = j->old_boxes; b < was.boxes.size(); ++b) {
      ClusterBox box = was.boxes[b];
      box.page = box.page - j->old_page + j->page;
      box.para = static_cast<std::uint64_t>(static_cast<std::int64_t>(box.para) + j->para_shift);
      k.boxes.push_back(std::move(box));
    }
  }
  return out;
}

Kept fresh(const Doc& doc, const PageGeom& g = small_page()) {
  para_fixture::fonts();
  Kept k;
  Splice s;
  k.pages = repaginate(doc.parts(), g, &k.boxes, nullptr, k.trail, s);
  k.body = doc.body;
  return k;
}

// Every value of every fill, the glyph records and their moves included.
bool same_page(const std::vector<Fill>& a, const std::vector<Fill>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const Fill& x = a[i];
    const Fill& y = b[i];
    const auto same_glyph = [](const GlyphMeta& u, const GlyphMeta& v) {
      return u.font_key == v.font_key && u.glyph == v.glyph && u.seg_start == v.seg_start && u.seg_end == v.seg_end &&
             u.dx == v.dx && u.dy == v.dy && u.moves == v.moves && u.ox == v.ox && u.oy == v.oy &&
             u.move_dy == v.move_dy && u.text_at == v.text_at && u.text_len == v.text_len;
    };
    if (x.color != y.color || x.stroke != y.stroke || x.even_odd != y.even_odd || x.is_rule != y.is_rule ||
        x.box_x != y.box_x || x.box_y != y.box_y || x.box_w != y.box_w || x.box_h != y.box_h || x.image != y.image ||
        !std::equal(x.segs.begin(), x.segs.end(), y.segs.begin(), y.segs.end(),
                    [](const Seg& u, const Seg& v) { return u.kind == v.kind && u.pts == v.pts; }) ||
        !std::equal(x.glyphs.begin(), x.glyphs.end(), y.glyphs.begin(), y.glyphs.end(), same_glyph) ||
        (x.glyph_text ? *x.glyph_text : "") != (y.glyph_text ? *y.glyph_text : "")) {
      return false;
    }
  }
  return true;
}

void expect_same(const Kept& got, const Kept& want, const std::string& what) {
  ASSERT_EQ(got.pages.size(), want.pages.size()) << what;
  for (std::size_t p = 0; p < want.pages.size(); ++p) EXPECT_TRUE(same_page(got.pages[p], want.pages[p])) << what << " page " << p;
  ASSERT_EQ(got.boxes.size(), want.boxes.size()) << what;
  for (std::size_t b = 0; b < want.boxes.size(); ++b) {
    const ClusterBox& x = got.boxes[b];
    const ClusterBox& y = want.boxes[b];
    ASSERT_TRUE(x.text == y.text && x.page == y.page && x.para == y.para && x.ch == y.ch && x.len == y.len &&
                x.x == y.x && x.y == y.y && x.w == y.w && x.h == y.h)
        << what << " box " << b << " " << x.text << " page " << x.page << "/" << y.page;
  }
  EXPECT_EQ(got.trail.size(), want.trail.size()) << what;
  for (std::size_t m = 0; m < std::min(got.trail.size(), want.trail.size()); ++m) {
    const PageTrail::Mark x = got.trail.mark(m);
    const PageTrail::Mark y = want.trail.mark(m);
    ASSERT_TRUE(x.same_flow(y) && x.page == y.page && x.fills == y.fills && x.boxes == y.boxes && x.para == y.para)
        << what << " mark " << m;
  }
}

// The body index of the paragraph whose text starts with `start`.
std::size_t block_of(const Doc& d, const std::string& start) {
  for (std::size_t i = 0; i < d.body.size(); ++i) {
    const Para* p = d.body[i].get<Para>();
    if (p && !p->runs.empty() && p->runs[0].text.rfind(start, 0) == 0) return i;
  }
  ADD_FAILURE() << start;
  return 0;
}

Para& para_at(Doc& d, const std::string& start) { return *d.body[block_of(d, start)].get<Para>(); }

// An Enter in paragraph i after byte `at` of its first run.
void split_para(Doc& doc, std::size_t i, std::size_t at) {
  Para tail = *doc.body[i].get<Para>();
  Para& head = *doc.body[i].get<Para>();
  tail.runs[0].text = head.runs[0].text.substr(at);
  head.runs[0].text.resize(at);
  doc.body.insert(doc.body.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail);
}

}  // namespace

TEST(Repaginate, EditsMatchAFreshLayoutAndLayOutOnlyWhatTheyReach) {
  const Doc base = long_doc();
  const Kept before = fresh(base);
  ASSERT_GE(before.pages.size(), 12u);
  ASSERT_EQ(before.trail.size(), base.body.size());

  // An edit that moves the text after it by a line or more moves it until the page break that
  // follows: the pass meets the previous layout at the page after the break at the latest.
  constexpr std::uint64_t kToBreak = 100;
  struct Case {
    const char* name;
    std::function<void(Doc&)> edit;
    // At most this many pages laid out again (kToBreak: up to the page break); 0: the layout
    // is made whole.
    std::uint64_t most;
  };
  const std::vector<Case> cases = {
      {"a letter", [](Doc& d) { para_at(d, "Đoạn 24:").runs[0].text.insert(12, "a"); }, 2},
      {"a letter on the first page", [](Doc& d) { para_at(d, "Đoạn 0:").runs[0].text.insert(5, "a"); }, 2},
      {"a letter on the last page", [](Doc& d) { para_at(d, "Đoạn 47:").runs[0].text.insert(5, "a"); }, 2},
      {"a line more", [](Doc& d) { para_at(d, "Đoạn 12:").runs[0].text += " " + kWords; }, kToBreak},
      {"Enter",
       [](Doc& d) {
         const std::size_t i = block_of(d, "Đoạn 25:");
         Para tail = *d.body[i].get<Para>();
         tail.runs[0].text = "phần sau";
         d.body.insert(d.body.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail);
       },
       3},
      {"a deleted paragraph", [](Doc& d) { d.body.erase(d.body.begin() + static_cast<std::ptrdiff_t>(block_of(d, "Đoạn 17:"))); }, kToBreak},
      {"a page break", [](Doc& d) { d.body.insert(d.body.begin() + static_cast<std::ptrdiff_t>(block_of(d, "Đoạn 10:")), PageBreak{}); }, kToBreak},
      {"a keep-with-next heading", [](Doc& d) { para_at(d, "Đoạn 30:").keep_next = true; }, 3},
      {"a table row",
       [](Doc& d) {
         for (Block& b : d.body) {
           if (Table* t = b.get<Table>()) t->rows.push_back(t->rows.back());
         }
       },
       kToBreak},
      {"a paragraph's spacing", [](Doc& d) { para_at(d, "Đoạn 3:").space_after = 200; }, kToBreak},
      {"the header", [](Doc& d) { d.header[0].get<Para>()->runs[0].text += " mới"; }, 0},
      // Page numbers in the body change with the flow: laid out whole from then on.
      {"a page-number field", [](Doc& d) { para_at(d, "Đoạn 24:").runs[0].text.insert(3, "\x01"); }, 0},
  };
  for (const Case& c : cases) {
    Doc d = base;
    c.edit(d);
    const Again again = lay_out_again(d, before);
    const Kept want = fresh(d);
    expect_same(again.kept, want, c.name);
    if (c.most == 0) {
      EXPECT_FALSE(again.splice.resumed) << c.name;
    } else if (c.most == kToBreak) {
      EXPECT_TRUE(again.splice.resumed) << c.name;
      ASSERT_TRUE(again.splice.join) << c.name;
      EXPECT_LE(again.splice.join->page, want.trail.mark(block_of(d, "Đoạn 34:")).page) << c.name;
    } else {
      EXPECT_TRUE(again.splice.resumed) << c.name;
      EXPECT_LE(again.laid_out, c.most) << c.name;
      EXPECT_TRUE(again.splice.join || again.splice.first + c.most >= want.pages.size()) << c.name;
    }
    // With the boxes handed on as the pass goes, or the body before told by the edit, the same
    // layout, splice and trail.
    const Again handed = lay_out_again(d, before, small_page(), Told::kHanded);
    expect_same(handed.kept, want, std::string(c.name) + ", boxes handed on");
    EXPECT_EQ(handed.laid_out, again.laid_out) << c.name;
    const Again edited = lay_out_again(d, before, small_page(), Told::kEdit);
    expect_same(edited.kept, want, std::string(c.name) + ", told by the edit");
    EXPECT_EQ(edited.splice.resumed, again.splice.resumed) << c.name;
    EXPECT_EQ(edited.laid_out, again.laid_out) << c.name;
    // A letter typed next, on the layout put together: the trail it left is right.
    Doc next = d;
    para_at(next, "Đoạn 40:").runs[0].text.insert(7, "b");
    const Kept want_next = fresh(next);
    const Again after = lay_out_again(next, again.kept);
    expect_same(after.kept, want_next, std::string(c.name) + ", then a letter");
    if (again.kept.trail.empty()) {
      EXPECT_FALSE(after.splice.resumed) << c.name;
    } else {
      EXPECT_LE(after.laid_out, 2u) << c.name;
    }
    expect_same(lay_out_again(next, handed.kept, small_page(), Told::kHanded).kept, want_next,
                std::string(c.name) + ", then a letter, boxes handed on");
    expect_same(lay_out_again(next, edited.kept, small_page(), Told::kEdit).kept, want_next,
                std::string(c.name) + ", then a letter, told by the edit");
  }
}

TEST(Repaginate, EditsOneAfterAnotherKeepTheMarksOfAFreshLayout) {
  // Each edit is laid out on the layout the one before put together. The marks after the place
  // where a pass meets the previous layout are moved as a whole rather than one by one, so a run
  // of edits at many places (more than are kept apart), with paragraphs added and taken away and
  // pages gone, must still leave every mark as a fresh layout makes it.
  Doc d = long_doc();
  Kept was = fresh(d);
  const auto letter = [](const char* start) {
    return [start](Doc& doc) { para_at(doc, start).runs[0].text += "a"; };
  };
  const auto erase = [](const char* first, const char* last) {
    return [first, last](Doc& doc) {
      doc.body.erase(doc.body.begin() + static_cast<std::ptrdiff_t>(block_of(doc, first)),
                     doc.body.begin() + static_cast<std::ptrdiff_t>(block_of(doc, last)) + 1);
    };
  };
  struct Step {
    const char* name;
    std::function<void(Doc&)> edit;
  };
  std::vector<Step> steps;
  for (const char* at : {"Đoạn 24:", "Đoạn 24:", "Đoạn 3:", "Đoạn 40:", "Đoạn 24:", "Đoạn 10:", "Đoạn 45:",
                         "Đoạn 15:", "Đoạn 35:", "Đoạn 6:", "Đoạn 28:", "Đoạn 42:", "Đoạn 19:", "Đoạn 1:"}) {
    steps.push_back({at, letter(at)});
  }
  steps.push_back({"a line more", [](Doc& doc) { para_at(doc, "Đoạn 12:").runs[0].text += " " + kWords; }});
  steps.push_back({"a letter after it", letter("Đoạn 38:")});
  steps.push_back({"Enter", [](Doc& doc) {
                     const std::size_t i = block_of(doc, "Đoạn 14:");
                     Para tail = *doc.body[i].get<Para>();
                     tail.runs[0].text = "phần sau";
                     doc.body.insert(doc.body.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail);
                   }});
  steps.push_back({"a letter after the Enter", letter("Đoạn 44:")});
  steps.push_back({"a letter before the Enter", letter("Đoạn 2:")});
  steps.push_back({"paragraphs before the page break gone", erase("Đoạn 22:", "Đoạn 32:")});
  for (const char* at : {"Đoạn 40:", "Đoạn 4:", "Đoạn 46:", "Đoạn 40:", "Đoạn 16:"}) steps.push_back({at, letter(at)});
  steps.push_back({"a paragraph gone", erase("Đoạn 41:", "Đoạn 41:")});
  steps.push_back({"a letter after it", letter("Đoạn 47:")});
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const std::string what = fmt::format("step {}: {}", k, steps[k].name);
    steps[k].edit(d);
    Again again = lay_out_again(d, was, small_page(), k % 2 == 0 ? Told::kWhole : Told::kEdit);
    EXPECT_TRUE(again.splice.resumed) << what;
    expect_same(again.kept, fresh(d), what);
    was = std::move(again.kept);
  }
}

TEST(Repaginate, EntersAndWrappingLettersInAManyPageFlowMeetTheLayoutBefore) {
  // Paragraphs of two to six lines with no hard page break, so most of them break across pages:
  // an Enter or a letter that wraps its line moves the lines after it, and the pass must come back
  // to the previous layout where a page breaks where it did, not lay out every page to the end.
  // Each edit is laid out on the layout the one before put together, and each must be a fresh
  // layout's, pages, boxes and marks.
  Doc d;
  for (int k = 0; k < 160; ++k) {
    Para p = text_para(fmt::format("Đoạn {}: {}", k, kWords.substr(0, 60 + (k * 37 % 5) * 45)));
    p.space_after = 12 + static_cast<float>(k % 3) * 6;
    p.widow_control = true;
    d.body.push_back(p);
    if (k % 23 == 11) d.body.push_back(heading(fmt::format("Mục {}", k)));
  }
  Kept was = fresh(d);
  ASSERT_GE(was.pages.size(), 30u);
  // The body index of the last paragraph on the page of block i.
  const auto last_on_page = [](const Kept& k, std::size_t i) {
    const std::uint64_t page = k.trail.mark(i).page;
    while (i + 1 < k.trail.size() && k.trail.mark(i + 1).page == page) ++i;
    return i;
  };
  const auto enter = [](std::size_t i, std::size_t at) { return [i, at](Doc& doc) { split_para(doc, i, at); }; };
  struct Step {
    std::string name;
    std::function<void(Doc&)> edit;
  };
  std::vector<Step> steps;
  steps.push_back({"an Enter mid-document", enter(block_of(d, "Đoạn 40:"), 12)});
  steps.push_back({"an Enter at the end of a page's last paragraph", [&](Doc& doc) {
                     const std::size_t i = last_on_page(was, block_of(doc, "Đoạn 70:"));
                     enter(i, doc.body[i].get<Para>()->runs[0].text.size())(doc);
                   }});
  steps.push_back({"an Enter in the last paragraph", enter(d.body.size() - 1, 12)});
  steps.push_back({"an Enter on the first page", enter(block_of(d, "Đoạn 1:"), 8)});
  // Letters typed one by one at the end of a paragraph: some of them wrap its last line.
  for (int letter = 0; letter < 24; ++letter) {
    steps.push_back({fmt::format("letter {}", letter), [](Doc& doc) { para_at(doc, "Đoạn 20:").runs[0].text += "x"; }});
  }
  std::size_t wrapped = 0;
  for (const Step& step : steps) {
    // Where the paragraph after the one typed into starts tells whether the letter wrapped.
    const std::size_t after = block_of(d, "Đoạn 20:") + 1;
    const PageTrail::Mark next_was = was.trail.mark(after);
    step.edit(d);
    const Kept want = fresh(d);
    const PageTrail::Mark next_now = want.trail.mark(after);
    if (step.name.starts_with("letter") && (next_now.page != next_was.page || next_now.cursor != next_was.cursor)) {
      ++wrapped;
    }
    for (const Told told : {Told::kWhole, Told::kEdit}) {
      const Again again = lay_out_again(d, was, small_page(), told);
      expect_same(again.kept, want, step.name);
      ASSERT_TRUE(again.splice.resumed) << step.name;
      // The flow after the edit moved: the pass met the layout before, for these Enters within a
      // few pages, or laid out only the pages left.
      if (!again.splice.join) {
        EXPECT_GE(again.splice.first + 6, want.pages.size()) << step.name;
      } else if (!step.name.starts_with("letter")) {
        EXPECT_LE(again.laid_out, 6u) << step.name;
      }
      if (told == Told::kEdit) was = again.kept;
    }
  }
  EXPECT_GE(wrapped, 1u);
}

TEST(Repaginate, KeptParagraphsArePlacedFromTheirFiguresAsAFreshLayoutPlacesThem) {
  // Lines that break anywhere, a few paragraphs of several lines (some with widow control),
  // headings kept with the next paragraph, a table: an Enter moves the breaks of tens of pages
  // after it. The paragraphs the pass meets again unchanged, on pages whose drawing is not kept,
  // are placed from what the previous layout kept of them and take its boxes, moved: boxes and
  // marks must be a fresh layout's, also where a kept page makes the pass lay a paragraph out and
  // draw it, and edit after edit.
  Doc d;
  for (int k = 0; k < 400; ++k) {
    Para p = text_para(k % 10 == 4 ? fmt::format("Đoạn {}: {}", k, kWords) : fmt::format("Dòng {}", k));
    p.space_after = 0;
    p.widow_control = k % 20 == 4;
    d.body.push_back(p);
    if (k % 61 == 7) d.body.push_back(heading(fmt::format("Mục {}", k)));
    if (k == 250) d.body.push_back(small_table(4));
  }
  const std::vector<std::uint64_t> keep = {0, 1, 20};
  const KeepPagesScope scope(keep);
  Kept was = fresh(d);
  ASSERT_GE(was.pages.size(), 30u);
  const auto enter = [](const char* start, std::size_t at) {
    return [start, at](Doc& doc) { split_para(doc, block_of(doc, start), at); };
  };
  struct Step {
    const char* name;
    std::function<void(Doc&)> edit;
  };
  const Step steps[] = {
      {"an Enter on page 3", enter("Đoạn 14:", 14)},
      {"a letter after it", [](Doc& doc) { para_at(doc, "Đoạn 64:").runs[0].text.insert(9, "a"); }},
      {"an Enter before the kept page 20", enter("Đoạn 124:", 20)},
      {"an Enter near the end", enter("Đoạn 374:", 11)},
      {"an Enter on page 1", enter("Dòng 2", 5)},
      {"a paragraph gone", [](Doc& doc) { doc.body.erase(doc.body.begin() + static_cast<std::ptrdiff_t>(block_of(doc, "Dòng 30"))); }},
  };
  std::size_t placed = 0;
  for (const Step& step : steps) {
    step.edit(d);
    const Kept want = fresh(d);
    // Laid out again with the boxes before to read; the boxes put together as a caller does.
    Again again;
    Kept& got = again.kept;
    got.trail = was.trail;
    got.body = d.body;
    const OldBoxReader read = [&was](std::uint64_t from, std::uint64_t n, std::vector<ClusterBox>& to) {
      if (from > was.boxes.size() || n > was.boxes.size() - from) return false;
      to.insert(to.end(), was.boxes.begin() + static_cast<std::ptrdiff_t>(from),
                was.boxes.begin() + static_cast<std::ptrdiff_t>(from + n));
      return true;
    };
    std::vector<ClusterBox> made;
    const Pages pass = repaginate(d.parts(), small_page(), &made, edit_between(was.body, d.body), got.trail,
                                  again.splice, &read);
    const Splice& s = again.splice;
    ASSERT_TRUE(s.resumed) << step.name;
    ASSERT_EQ(s.pages, want.pages.size()) << step.name;
    {
      // The same pass handing its boxes on as it leaves their pages, its list in storage lent to
      // it (holding boxes of an older pass): the same boxes in the same order, the same splice
      // and marks, and the storage given back empty.
      PageTrail trail = was.trail;
      Splice splice;
      std::vector<ClusterBox> handed;
      const BoxSink take = [&handed](std::span<const ClusterBox> boxes) {
        handed.insert(handed.end(), boxes.begin(), boxes.end());
      };
      std::vector<ClusterBox> lent(was.boxes.begin(), was.boxes.begin() + 5);
      repaginate_boxed(d.parts(), small_page(), take, edit_between(was.body, d.body), trail, splice, &read, &lent);
      EXPECT_TRUE(lent.empty()) << step.name;
      ASSERT_EQ(handed.size(), made.size()) << step.name;
      for (std::size_t b = 0; b < made.size(); ++b) {
        const ClusterBox& x = handed[b];
        const ClusterBox& y = made[b];
        ASSERT_TRUE(x.text == y.text && x.page == y.page && x.para == y.para && x.ch == y.ch && x.len == y.len &&
                    x.x == y.x && x.y == y.y && x.w == y.w && x.h == y.h)
            << step.name << ", handed on: box " << b;
      }
      EXPECT_EQ(splice.first, s.first) << step.name;
      EXPECT_EQ(splice.prefix_boxes, s.prefix_boxes) << step.name;
      EXPECT_EQ(splice.pages, s.pages) << step.name;
      ASSERT_EQ(splice.join.has_value(), s.join.has_value()) << step.name;
      if (s.join) {
        EXPECT_EQ(splice.join->page, s.join->page) << step.name;
        EXPECT_EQ(splice.join->old_boxes, s.join->old_boxes) << step.name;
        EXPECT_EQ(splice.join->para_shift, s.join->para_shift) << step.name;
      }
      ASSERT_EQ(trail.size(), got.trail.size()) << step.name;
      EXPECT_EQ(trail.boxes, got.trail.boxes) << step.name;
      for (std::size_t m = 0; m < trail.size(); ++m) {
        ASSERT_EQ(trail.mark(m).boxes, got.trail.mark(m).boxes) << step.name << ", handed on: mark " << m;
      }
    }
    got.boxes.assign(was.boxes.begin(), was.boxes.begin() + static_cast<std::ptrdiff_t>(s.prefix_boxes));
    got.boxes.insert(got.boxes.end(), made.begin(), made.end());
    if (const auto& j = s.join) {
      for (std::size_t b = j->old_boxes; b < was.boxes.size(); ++b) {
        ClusterBox box = was.boxes[b];
        box.page = box.page - j->old_page + j->page;
        box.para = static_cast<std::uint64_t>(static_cast<std::int64_t>(box.para) + j->para_shift);
        got.boxes.push_back(std::move(box));
      }
    }
    // The pages the pass drew where they are kept.
    for (const std::uint64_t p : keep) {
      if (p > s.first && p < pass.size() && (!s.join || p < s.join->page)) {
        EXPECT_TRUE(same_page(pass[p], want.pages[p])) << step.name << " page " << p;
      }
    }
    // The pages not kept hold no drawing, nor do the marks on them count any: boxes and the
    // places of the marks are compared.
    ASSERT_EQ(got.boxes.size(), want.boxes.size()) << step.name;
    for (std::size_t b = 0; b < want.boxes.size(); ++b) {
      const ClusterBox& x = got.boxes[b];
      const ClusterBox& y = want.boxes[b];
      ASSERT_TRUE(x.text == y.text && x.page == y.page && x.para == y.para && x.ch == y.ch && x.len == y.len &&
                  x.x == y.x && x.y == y.y && x.w == y.w && x.h == y.h)
          << step.name << " box " << b << " " << x.text << " page " << x.page << "/" << y.page;
    }
    ASSERT_EQ(got.trail.size(), want.trail.size()) << step.name;
    for (std::size_t m = 0; m < want.trail.size(); ++m) {
      const PageTrail::Mark x = got.trail.mark(m);
      const PageTrail::Mark y = want.trail.mark(m);
      ASSERT_TRUE(x.same_flow(y) && x.page == y.page && x.boxes == y.boxes && x.para == y.para)
          << step.name << " mark " << m;
    }
    // Paragraphs placed again from their figures carry the very figures they had.
    const BodyDiff diff = body_diff(was.body, d.body);
    const std::ptrdiff_t shift = static_cast<std::ptrdiff_t>(d.body.size()) - static_cast<std::ptrdiff_t>(was.body.size());
    // Those before the page where the pass met the layout before were placed by the pass.
    const std::uint64_t met = again.splice.join ? again.splice.join->page : again.kept.pages.size();
    for (std::size_t i = d.body.size() - diff.tail; i < d.body.size(); ++i) {
      const auto now = again.kept.trail.mark(i).figures;
      if (now && again.kept.trail.mark(i).page < met &&
          now == was.trail.mark(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) - shift)).figures) {
        ++placed;
      }
    }
    was = again.kept;
  }
  // The Enters moved the breaks of tens of pages: most of their paragraphs were placed so.
  EXPECT_GE(placed, 100u);
}

TEST(Repaginate, UnchangedTablesAreFlowedFromWhatWasMeasuredOfThem) {
  // Tables fitted to their content, with a header row repeated on each page, rows of several
  // lines and tables longer than a page, between paragraphs: an Enter before them moves every
  // table to another place and breaks the long ones at other rows. An unchanged table is flowed
  // from the widths and row heights the layout before measured; a table whose cell was edited,
  // or every table once the page is wider, is measured again. Pages, boxes and marks must be a
  // fresh layout's, and so must what is kept of each table.
  const auto table_of = [](int k, int rows) {
    Table t = small_table(rows);
    t.autofit = k % 2 == 0;
    t.header_rows = k % 3 == 0 ? 1 : 0;
    for (int r = 1; r < rows; r += 3) {
      t.rows[static_cast<std::size_t>(r)][1].blocks[0] = text_para(fmt::format("Ô {} {}", r, kWords.substr(0, 40 + r * 9)));
    }
    return t;
  };
  Doc d;
  for (int k = 0; k < 30; ++k) {
    d.body.push_back(text_para(fmt::format("Đoạn {}: {}", k, kWords.substr(0, 30 + (k % 4) * 50))));
    if (k % 3 == 1) d.body.push_back(table_of(k, k % 9 == 1 ? 14 : 4));
  }
  // The table blocks of a layout and what its trail kept of them.
  const auto kept_tables = [](const Kept& k) {
    std::vector<std::shared_ptr<const TableFigures>> out;
    for (std::size_t i = 0; i < k.body.size(); ++i) {
      if (k.body[i].get<Table>()) out.push_back(k.trail.mark(i).table);
    }
    return out;
  };
  const auto same_figures = [](const TableFigures& a, const TableFigures& b) {
    if (a.width != b.width || a.cols != b.cols || a.header != b.header || a.heights.size() != b.heights.size()) {
      return false;
    }
    for (std::size_t r = 0; r < a.heights.size(); ++r) {
      if (!std::isnan(a.heights[r]) && !std::isnan(b.heights[r]) && a.heights[r] != b.heights[r]) return false;
    }
    return true;
  };
  const auto first_table = [](Doc& doc, std::size_t n) -> Table& {
    for (Block& b : doc.body) {
      if (Table* t = b.get<Table>(); t && n-- == 0) return *t;
    }
    throw std::runtime_error("no such table");
  };
  PageGeom wide = small_page();
  wide.page_w = 1300;
  struct Step {
    const char* name;
    std::function<void(Doc&)> edit;
    const PageGeom* geom;
    std::vector<std::size_t> measured;  // the tables measured again
    std::size_t same_from;  // from this table on, the others keep what was measured of them
  };
  const std::vector<Step> steps = {
      {"an Enter before every table", [](Doc& doc) { split_para(doc, block_of(doc, "Đoạn 0:"), 12); }, nullptr, {}, 0},
      {"a cell of the third table grown by a line",
       [&](Doc& doc) { first_table(doc, 2).rows[2][0].blocks[0] = text_para(kWords); }, nullptr, {2}, 3},
      {"an Enter that moves the breaks of the long tables",
       [](Doc& doc) { split_para(doc, block_of(doc, "Đoạn 3:"), 14); }, nullptr, {}, 1},
      {"a row added to the fourth table",
       [&](Doc& doc) {
         Table& t = first_table(doc, 3);
         const std::vector<Cell> row = t.rows[1];
         t.rows.push_back(row);
       },
       nullptr, {3}, 4},
      {"a wider page", [](Doc&) {}, &wide, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 10},
      {"an Enter on the wider page", [](Doc& doc) { split_para(doc, block_of(doc, "Đoạn 1:"), 9); }, &wide, {}, 0},
  };
  Kept was = fresh(d);
  ASSERT_GE(was.pages.size(), 10u);
  ASSERT_EQ(kept_tables(was).size(), 10u);
  std::size_t reached = 0;  // unchanged tables the pass flowed again from what was kept
  for (const Step& step : steps) {
    const PageGeom& g = step.geom ? *step.geom : small_page();
    step.edit(d);
    const Kept want = fresh(d, g);
    for (const Told told : {Told::kWhole, Told::kEdit}) {
      const std::string what = std::string(step.name) + (told == Told::kEdit ? ", told by the edit" : "");
      const Again again = lay_out_again(d, was, g, told);
      EXPECT_EQ(again.splice.resumed, step.same_from < 10) << what;
      expect_same(again.kept, want, what);
      const auto before = kept_tables(was), now = kept_tables(again.kept), fresh_ones = kept_tables(want);
      ASSERT_EQ(now.size(), fresh_ones.size()) << what;
      for (std::size_t t = 0; t < now.size(); ++t) {
        ASSERT_TRUE(now[t] && fresh_ones[t]) << what << " table " << t;
        EXPECT_TRUE(same_figures(*now[t], *fresh_ones[t])) << what << " table " << t;
        const bool measured = std::find(step.measured.begin(), step.measured.end(), t) != step.measured.end();
        // After the edit, a table the pass reached unchanged is flowed from what was kept of it,
        // and one it did not reach keeps that too.
        if (measured) EXPECT_NE(now[t], before[t]) << what << " table " << t;
        else if (t >= step.same_from) EXPECT_EQ(now[t], before[t]) << what << " table " << t;
      }
      const Splice& s = again.splice;
      std::size_t t = 0;
      for (std::size_t i = 0; i < d.body.size(); ++i) {
        if (!d.body[i].get<Table>()) continue;
        const std::uint64_t page = want.trail.mark(i).page;
        if (s.resumed && t >= step.same_from && page >= s.first && (!s.join || page < s.join->page)) ++reached;
        ++t;
      }
      if (told == Told::kEdit) was = again.kept;
    }
  }
  EXPECT_GE(reached, 10u);
}

TEST(Repaginate, AnEditAfterAHeadingAtThePageFootMovesTheHeading) {
  // A heading kept with the one-line paragraph after it stands at the foot of a page with room
  // for one line and a half below it; the paragraph grows to two lines, so the heading goes to
  // the next page with it, although the heading itself did not change.
  const float line = height_of(text_para("Một"));
  Doc base;
  for (int k = 0; k < 10; ++k) base.body.push_back(text_para(fmt::format("Dòng {}", k)));
  base.body.push_back(heading("Mục"));
  base.body.push_back(text_para("Ngắn"));
  for (int k = 0; k < 30; ++k) base.body.push_back(text_para(fmt::format("Sau {}", k)));
  const std::size_t at = block_of(base, "Mục");
  // Space before the first line leaves a line and a half below the heading.
  const PageTrail::Mark heading_at = fresh(base).trail.mark(at);
  const float room = heading_at.page_bottom - heading_at.cursor;
  const float want_room = height_of(heading("Mục")) + 1.5f * line;
  ASSERT_GT(room, want_room);
  base.body[0].get<Para>()->space_before = room - want_room;
  const Kept before = fresh(base);
  ASSERT_EQ(before.trail.mark(at + 1).page, 0u);

  Doc d = base;
  para_at(d, "Ngắn").runs[0].text += " " + kWords;
  const Kept want = fresh(d);
  ASSERT_EQ(want.trail.mark(at + 1).page, 1u);
  expect_same(lay_out_again(d, before).kept, want, "the heading moves");
}

TEST(Repaginate, SectionChangesAndPagesThatTheEndOfThePassChangesAreLaidOutWhole) {
  const Doc base = long_doc();
  const Kept before = fresh(base);
  PageGeom wider = small_page();
  wider.margin_left = 60;
  PageGeom lined = small_page();
  lined.ln_mode = 0;
  PageGeom bordered = small_page();
  bordered.border_from = 0;
  bordered.border_width = 4;
  Doc marked = base;
  marked.footer = {text_para("Trang \x01 / \x02", 30)};
  Doc typed = base;
  para_at(typed, "Đoạn 24:").runs[0].text.insert(12, "a");
  struct Case {
    const char* name;
    const Doc& doc;
    PageGeom geom;
  };
  const Case cases[] = {
      {"margins", typed, wider},
      {"line numbers", typed, lined},
      {"page borders", typed, bordered},
      {"a page-count mark", marked, small_page()},
  };
  for (const Case& c : cases) {
    const Again again = lay_out_again(c.doc, before, c.geom);
    EXPECT_FALSE(again.splice.resumed) << c.name;
    expect_same(again.kept, fresh(c.doc, c.geom), c.name);
  }
}

TEST(Repaginate, PagesNotKeptAreLaidOutAlikeAndOnlyTheKeptOnesDrawn) {
  // A caller that keeps the drawing of the pages around the edit only: the boxes, the marks and
  // the kept pages match those of a layout that keeps every page.
  const Doc base = long_doc();
  Doc d = base;
  const std::size_t at = block_of(d, "Đoạn 24:");
  para_at(d, "Đoạn 24:").runs[0].text.insert(12, "chữ ");
  const Kept want = fresh(d);
  const std::uint64_t page = want.trail.mark(at).page;
  ASSERT_GT(page, 0u);
  const std::vector<std::uint64_t> keep = {page - 1, page, page + 1};
  Kept before;
  Again again;
  {
    const KeepPagesScope scope(keep);
    before = fresh(base);
    again = lay_out_again(d, before);
  }
  ASSERT_TRUE(again.splice.resumed);
  ASSERT_EQ(again.kept.pages.size(), want.pages.size());
  EXPECT_EQ(again.kept.boxes.size(), want.boxes.size());
  for (const std::uint64_t p : keep) EXPECT_TRUE(same_page(again.kept.pages[p], want.pages[p])) << "page " << p;
  ASSERT_EQ(again.kept.trail.size(), want.trail.size());
  for (std::size_t m = 0; m < want.trail.size(); ++m) {
    EXPECT_TRUE(again.kept.trail.mark(m).same_flow(want.trail.mark(m))) << m;
    EXPECT_EQ(again.kept.trail.mark(m).page, want.trail.mark(m).page) << m;
  }
}

TEST(Repaginate, TablesOnPagesNotKeptAreLaidOutAlikeWithoutTheirDrawing) {
  // Rows that land on a page whose drawing is not kept, and tables measured for a keep-with-next
  // chain, are laid out without drawing their text. What a table reads of its content's drawing
  // must still be drawn for it: the widths of a table fitted to its content, the height of a row
  // with a turned cell. Boxes and marks must be those of a layout that draws every page, and the
  // kept pages its pages, before and after an Enter that moves every table on.
  const auto cell_of = [](std::string text) {
    Cell c;
    c.blocks.push_back(text_para(std::move(text)));
    return c;
  };
  const auto table_of = [&](int kind) {
    Table t = small_table(3);
    if (kind == 1) {
      // Columns as wide as their content, also those of a table inside a cell.
      t.autofit = true;
      t.rows[1][0] = cell_of("Một ô rộng hơn các ô khác");
      Table inner = small_table(2);
      inner.autofit = true;
      inner.col_widths = {10.0f, 300.0f};  // the first too narrow for its words: widened
      inner.rows[0][0] = cell_of("Ô bên trong");
      t.rows[2][1].blocks.push_back(std::move(inner));
    } else if (kind == 2) {
      // A turned cell: its row is as tall as its text is long.
      t.rows[1][1] = cell_of("Chữ xoay dọc trong ô");
      t.rows[1][1].text_dir = 1;
    } else if (kind == 3) {
      // A merged cell centred over the rows it spans, and a table inside a cell.
      t.rows[0][0].vmerge = 1;
      t.rows[0][0].valign = 1;
      t.rows[1][0] = Cell{};
      t.rows[1][0].vmerge = 2;
      t.rows[2][1].blocks.push_back(small_table(2));
    }
    return t;
  };
  Doc d;
  for (int k = 0; k < 60; ++k) {
    // Each table under a heading kept with it: measured for the chain, then placed.
    if (k % 5 == 2) {
      d.body.push_back(heading(fmt::format("Mục {}", k)));
      d.body.push_back(table_of(k / 5 % 4));
    }
    d.body.push_back(text_para(fmt::format("Đoạn {}: {}", k, kWords.substr(0, 30 + (k % 3) * 70))));
  }
  const auto expect_alike = [](const Kept& got, const Kept& want, std::span<const std::uint64_t> kept,
                               const std::string& what) {
    ASSERT_EQ(got.pages.size(), want.pages.size()) << what;
    for (const std::uint64_t p : kept) EXPECT_TRUE(same_page(got.pages[p], want.pages[p])) << what << " page " << p;
    Kept marks_only = got;
    marks_only.pages = want.pages;
    // A mark of a page not drawn counts no fills that anything reads.
    PageTrail drawn_marks;
    std::vector<PageTrail::Mark> marks;
    for (std::size_t m = 0; m < got.trail.size(); ++m) {
      PageTrail::Mark mark = got.trail.mark(m);
      if (!mark.drawn) mark.fills = want.trail.mark(m).fills;
      marks.push_back(mark);
    }
    marks_only.trail.set(std::move(marks));
    expect_same(marks_only, want, what);
  };
  const std::vector<std::uint64_t> keep = {0, 5};
  Kept was;
  {
    const KeepPagesScope scope(keep);
    was = fresh(d);
  }
  const Kept want = fresh(d);
  ASSERT_GE(want.pages.size(), 12u);
  expect_alike(was, want, keep, "laid out whole");
  // The caller draws a page not kept when it is asked for.
  was.pages = want.pages;
  split_para(d, block_of(d, "Đoạn 1:"), 8);
  const Kept want_after = fresh(d);
  const KeepPagesScope scope(keep);
  const Again again = lay_out_again(d, was);
  ASSERT_TRUE(again.splice.resumed);
  // Pages the pass did not lay out are the previous layout's, not drawn.
  Kept got = again.kept;
  for (std::uint64_t p = 0; p < got.pages.size(); ++p) {
    if (std::find(keep.begin(), keep.end(), p) == keep.end()) got.pages[p] = want_after.pages[p];
  }
  expect_alike(got, want_after, keep, "after an Enter");
}

TEST(Repaginate, APageFirstLaidOutUndrawnIsNotTakenForDrawnByLaterEdits) {
  // The first layout keeps page 0 only; then letters are typed on a later page, which the caller
  // draws whole before and between them (with the trail as it was). The start of that page was
  // laid out without its drawing, so no mark on it may claim to count its fills: a later pass
  // that took such a count would put together a page missing its first lines, or repeating them.
  const Doc base = long_doc();
  const std::size_t at = block_of(base, "Đoạn 24:");
  const std::uint64_t page = fresh(base).trail.mark(at).page;
  ASSERT_GT(page, 1u);
  const std::vector<std::uint64_t> first_only = {0}, around = {page - 1, page, page + 1};
  Kept was;
  {
    const KeepPagesScope scope(first_only);
    was = fresh(base);
  }
  was.pages = fresh(base).pages;
  Doc d = base;
  const KeepPagesScope scope(around);
  for (int letter = 0; letter < 3; ++letter) {
    para_at(d, "Đoạn 24:").runs[0].text.insert(12, "a");
    const Kept want = fresh(d);
    PageTrail trail = was.trail;
    Splice splice;
    std::vector<ClusterBox> made;
    const Pages pass = repaginate(d.parts(), small_page(), &made, &was.body, trail, splice);
    ASSERT_TRUE(splice.resumed) << letter;
    ASSERT_EQ(splice.first, page) << letter;
    ASSERT_GT(pass.size(), page) << letter;
    if (splice.prefix_drawn) {
      // The count ends where the pass takes over: the drawn page's first fills, then the pass's.
      const auto& whole = want.pages[page];
      ASSERT_LT(splice.prefix_fills, whole.size()) << letter;
      const std::vector<Fill> head(was.pages[page].begin(), was.pages[page].begin() + static_cast<std::ptrdiff_t>(splice.prefix_fills));
      EXPECT_TRUE(same_page(head, {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(splice.prefix_fills)})) << letter;
      ASSERT_FALSE(pass[page].empty()) << letter;
      EXPECT_TRUE(same_page({pass[page].front()}, {whole[splice.prefix_fills]})) << "letter " << letter;
    }
    for (std::size_t m = 0; m < trail.size(); ++m) {
      if (trail.mark(m).page == page) EXPECT_FALSE(trail.mark(m).drawn) << "letter " << letter << " mark " << m;
    }
    was.pages = want.pages;
    was.body = d.body;
    was.trail = std::move(trail);
  }
}

TEST(StreamDocPages, PagesHandedOnAreThoseOfAWholeLayout) {
  // Pages handed on as they are finished, with the decorations, page-count marks and the kinds
  // of document whose pages change at the end of the pass (those go at the end).
  const Doc base = long_doc();
  Doc counted = base;
  counted.footer = {text_para("Trang \x01 / \x02", 30)};
  Doc boxed = base;
  TextBox box;
  box.blocks = {text_para("Hộp")};
  box.fill = Rgb{200, 220, 240};
  box.x = 100;
  box.y = 300;
  box.w = 300;
  box.h = 100;
  box.z = TextBox::Z{1, true};
  boxed.body.insert(boxed.body.begin() + 20, box);
  PageGeom decorated = small_page();
  decorated.background = Rgb{250, 240, 200};
  decorated.watermark = std::pair<std::string_view, Rgb>{"MẬT", Rgb{200, 200, 200}};
  decorated.border_from = 0;
  decorated.border_width = 4;
  PageGeom aligned = small_page();
  aligned.valign = 1;
  struct Case {
    const char* name;
    const Doc& doc;
    PageGeom geom;
  };
  const Case cases[] = {
      {"plain", base, small_page()},
      {"background, watermark and border", base, decorated},
      {"page-count marks", counted, small_page()},
      {"a text box over the text", boxed, small_page()},
      {"pages aligned at the centre", base, aligned},
  };
  for (const Case& c : cases) {
    para_fixture::fonts();
    const Pages want = render_doc_pages_geom(c.doc.parts(), c.geom, nullptr);
    Pages got;
    const std::uint64_t n = stream_doc_pages(c.doc.parts(), c.geom, [&](std::vector<Fill>& page) {
      got.push_back(std::move(page));
    });
    EXPECT_EQ(n, want.size()) << c.name;
    ASSERT_EQ(got.size(), want.size()) << c.name;
    for (std::size_t p = 0; p < want.size(); ++p) EXPECT_TRUE(same_page(got[p], want[p])) << c.name << " page " << p;
  }
}

TEST(BoxedPages, BoxesHandedOnAreThoseOfAWholeLayout) {
  // The boxes handed on as pages are left equal a whole layout's, in order, and the pages are the
  // same; where later blocks or the end of the pass move boxes of earlier pages, they go at the end.
  const Doc base = long_doc();
  Doc long_table = base;
  long_table.body.insert(long_table.body.begin() + 3, small_table(90));
  Doc counted = base;
  counted.footer = {text_para("Trang \x01 / \x02", 30)};
  Doc columns = base;
  Columns two;
  two.count = 2;
  two.gap = 20;
  columns.body.insert(columns.body.begin() + 30, two);
  PageGeom aligned = small_page();
  aligned.valign = 1;
  PageGeom lined = small_page();
  lined.ln_mode = 0;
  struct Case {
    const char* name;
    const Doc& doc;
    PageGeom geom;
    bool as_it_goes;  // boxes are handed on before the end
  };
  const Case cases[] = {
      {"plain", base, small_page(), true},
      {"a table across pages", long_table, small_page(), true},
      {"page-count marks", counted, small_page(), true},
      {"a column section", columns, small_page(), false},
      {"pages aligned at the centre", base, aligned, false},
      {"line numbers", base, lined, false},
  };
  for (const Case& c : cases) {
    para_fixture::fonts();
    Kept want;
    want.pages = render_doc_pages_geom(c.doc.parts(), c.geom, &want.boxes);
    Kept got;
    std::size_t batches = 0, largest = 0;
    got.pages = render_doc_pages_boxed(c.doc.parts(), c.geom, [&](std::span<const ClusterBox> boxes) {
      ++batches;
      largest = std::max(largest, boxes.size());
      got.boxes.insert(got.boxes.end(), boxes.begin(), boxes.end());
    });
    expect_same(got, want, c.name);
    ASSERT_GT(want.pages.size(), 4u) << c.name;
    if (c.as_it_goes) {
      EXPECT_GT(batches, want.pages.size() / 2) << c.name;
      EXPECT_LT(largest * 3, want.boxes.size()) << c.name;
    } else {
      EXPECT_EQ(batches, 1u) << c.name;
    }
  }
}

}  // namespace pages_repaginate_test
