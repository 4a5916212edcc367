// Paragraph editing: delete, normalize and split_off keep the runs tiling the text and every
// object on its anchor; the paragraph mark follows the text's look; stamps move on edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>

#include "make.hpp"
#include "zaza/base/utf8.hpp"

namespace {

using namespace doc_test;

// A run reduced to what the cases compare: its length in bytes and its bold setting, where nullopt
// means not set and differs from false.
struct RunWant {
  std::uint64_t len;
  std::optional<bool> bold;
};

std::vector<RunWant> runs_of(const Paragraph& p) {
  std::vector<RunWant> out;
  for (const TextRun& r : p.runs) out.push_back({r.len, r.props.bold});
  return out;
}

// Stands beside RunWant in its namespace so that comparing vectors of it finds the operator.
bool operator==(const RunWant& a, const RunWant& b) { return a.len == b.len && a.bold == b.bold; }
// Makes failed comparisons readable: 2b is two bytes of bold, 2n two bytes with bold off, 2- two
// bytes with bold unset.
std::ostream& operator<<(std::ostream& os, const RunWant& r) {
  return os << r.len << (r.bold ? (*r.bold ? "b" : "n") : "-");
}

TEST(ParagraphDelete, Cases) {
  // The anchor takes three bytes in UTF-8, and all offsets and run lengths below count bytes. In
  // "a" + A + "b" + A + "c" + A the anchors start at 1, 5 and 9, so deleting 5 to 8 removes
  // exactly the second.
  const std::string A = kAnchor;
  struct Case {
    const char* name;
    std::string text;
    std::vector<TextRun> runs;
    std::vector<InlineObject> objects;
    std::size_t a, b;
    std::string want_text;
    std::vector<RunWant> want_runs;
    std::vector<std::string> want_objects;
  };
  // Objects belong to anchors by order: the first object to the first anchor, and so on, and
  // surplus anchors have none. In the first case the range 2 to 4 takes one byte from each run of
  // three, leaving 2 and 2. In the third the middle run disappears, and the two bold runs that now
  // touch become one of 4.
  const std::vector<Case> cases = {
      {"shrinks the runs it crosses", "abcdef", {{bold(), 3}, {bold(false), 3}}, {}, 2, 4, "abef",
       {{2, true}, {2, false}}, {}},
      {"offsets in either order", "abcdef", {{bold(), 3}, {bold(false), 3}}, {}, 4, 2, "abef",
       {{2, true}, {2, false}}, {}},
      {"a run covered whole goes, equal neighbours merge", "aaXbb",
       {{bold(), 2}, {bold(false), 1}, {bold(), 2}}, {}, 2, 3, "aabb", {{4, true}}, {}},
      {"the second of three anchors takes its object", "a" + A + "b" + A + "c" + A, {}, {mark("x"), mark("y"), mark("z")},
       5, 8, "a" + A + "b" + "c" + A, {{9, std::nullopt}}, {"x", "z"}},
      {"deleting plain text keeps every object", "a" + A + "bc", {}, {mark("x")}, 4, 6, "a" + A, {{4, std::nullopt}},
       {"x"}},
      // Three anchors and one object: the object's anchor is among those deleted, so it goes even
      // though fewer objects exist than anchors before the end of the range.
      {"fewer objects than deleted anchors", A + A + A, {}, {mark("x")}, 0, 6, A, {{3, std::nullopt}}, {}},
      {"fewer objects, only plain anchors deleted", A + A + A, {}, {mark("x")}, 3, 9, A, {{3, std::nullopt}}, {"x"}},
      {"two of three objects, the last two anchors deleted", A + A + A, {}, {mark("x"), mark("y")}, 3, 9, A,
       {{3, std::nullopt}}, {"x"}},
  };
  for (const Case& c : cases) {
    // Where a case gives no runs, the builder lays one run with default properties over the whole
    // text, hence the expected nullopt.
    Paragraph p = para(c.text, c.runs, c.objects);
    const auto before = p.rev;
    ASSERT_TRUE(p.delete_(c.a, c.b).ok()) << c.name;
    EXPECT_EQ(p.text, c.want_text) << c.name;
    EXPECT_EQ(runs_of(p), c.want_runs) << c.name;
    EXPECT_EQ(names(p), c.want_objects) << c.name;
    // The stamp only has to grow; by how much is not fixed.
    EXPECT_GT(p.rev, before) << c.name;
  }
}

TEST(ParagraphDelete, RefusedOffsetsChangeNothing) {
  // x is at 0, ế at 1 to 3 and the anchor at 4 to 6, so the text is 7 bytes long and 7 is the last
  // valid offset.
  const std::string text = "xế" + kAnchor;  // ế is three bytes, at 1..3
  struct Case {
    std::size_t a, b, bad;
  };
  // Each pair has one bad offset, inside ế or past the end, given first or second. The error must
  // name that offset as it was passed, even when the arguments come in reverse order.
  const Case cases[] = {{2, 4, 2}, {4, 2, 2}, {0, 8, 8}, {8, 0, 8}, {9, 1, 9}, {1, 99, 99}};
  for (const Case& c : cases) {
    Paragraph p = para(text, {}, {mark("x")});
    // A full copy taken beforehand, to show that a refused call leaves text, objects and stamp as
    // they were.
    const Paragraph before = p;
    const auto r = p.delete_(c.a, c.b);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), EditError::bad_offset(c.bad)) << c.a << ".." << c.b;
    EXPECT_EQ(p.text, before.text);
    EXPECT_EQ(names(p), names(before));
    EXPECT_EQ(p.rev, before.rev);
  }
}

TEST(ParagraphDelete, EmptyRangeKeepsStamp) {
  Paragraph p = para("abc");
  const auto before = p.rev;
  // Equal offsets on a boundary succeed but change nothing, so the stamp must not announce an
  // edit.
  ASSERT_TRUE(p.delete_(2, 2).ok());
  EXPECT_EQ(p.rev, before);
  EXPECT_EQ(p.text, "abc");
}

TEST(ParagraphDelete, EmptiedParagraphKeepsFirstLookInMark) {
  // All three runs differ: the empty one is bold without a font, the second bold in Aptos, the
  // third not bold. Bold alone could not tell the first two apart, so the font shows which run the
  // mark was taken from.
  Paragraph p = para("abcd", {{bold(), 0}, {[] { CharProps c = bold(); c.font = "Aptos"; return c; }(), 2}, {bold(false), 2}});
  ASSERT_TRUE(p.delete_(0, 4).ok());
  EXPECT_EQ(p.text, "");
  EXPECT_TRUE(p.runs.empty());
  EXPECT_EQ(p.mark.bold, true);
  EXPECT_EQ(p.mark.font, "Aptos") << "the first run with text, not the empty one before it";
}

// Afterwards the run lengths add up to the text. With runs of 3, 0 and 2 over 7 bytes, the empty
// run goes, the others join to 5, and the 2 uncovered bytes form a further run that stays separate
// despite its equal look. Over 4 bytes the last run is cut to 1 and the result is a single run of
// 4.
TEST(ParagraphNormalize, Cases) {
  struct Case {
    const char* name;
    std::size_t text_len;
    std::vector<TextRun> runs;
    std::vector<RunWant> want;
  };
  const std::vector<Case> cases = {
      {"3, 0, 2 equal", 5, {{bold(), 3}, {bold(), 0}, {bold(), 2}}, {{5, true}}},
      {"3, 0, 2 short of the text: the rest is a run of its own", 7, {{bold(), 3}, {bold(), 0}, {bold(), 2}},
       {{5, true}, {2, true}}},
      {"3, 0, 2 beyond the text: cut", 4, {{bold(), 3}, {bold(), 0}, {bold(), 2}}, {{4, true}}},
      {"different looks stay apart", 5, {{bold(), 3}, {bold(false), 2}}, {{3, true}, {2, false}}},
      {"cut drops the runs past the end", 2, {{bold(), 3}, {bold(false), 2}}, {{2, true}}},
      {"no runs: the mark's look", 3, {}, {{3, false}}},
      {"empty text drops every run", 0, {{bold(), 0}, {bold(), 4}}, {}},
  };
  for (const Case& c : cases) {
    Paragraph p = para(std::string(c.text_len, 'x'), c.runs);
    // Set again because the builder replaces an empty list with a default run, and the case
    // without runs needs the list to be really empty.
    p.runs = c.runs;
    // Differs from the bold of most runs, so it is clear when a look came from the mark: only the
    // case without any runs expects it.
    p.mark = bold(false);
    p.normalize();
    EXPECT_EQ(runs_of(p), c.want) << c.name;
  }
}

TEST(ParagraphSplitOff, AtStartMovesEverything) {
  // Two bytes of bold and three for the anchor, so the run boundary falls between "b" and the
  // anchor.
  Paragraph p = para("ab" + kAnchor, {{bold(), 2}, {bold(false), 3}}, {mark("x")});
  p.mark.italic = true;
  p.props.keep_next = true;
  p.section.emplace();
  p.section->cols_num = 2;
  // Together with the checks at the end this fixes the order: the old stamp is below the tail's,
  // and the tail's is below that of the paragraph that was split.
  const auto before = p.rev;
  auto r = p.split_off(0);
  ASSERT_TRUE(r.ok());
  Paragraph& tail = r.value();
  EXPECT_EQ(p.text, "");
  EXPECT_TRUE(p.runs.empty());
  EXPECT_TRUE(p.objects.empty());
  EXPECT_FALSE(p.section) << "the section now ends with the second half";
  EXPECT_EQ(tail.text, "ab" + kAnchor);
  EXPECT_EQ(runs_of(tail), (std::vector<RunWant>{{2, true}, {3, false}}));
  EXPECT_EQ(names(tail), std::vector<std::string>{"x"});
  EXPECT_EQ(tail.mark.italic, true) << "a copy of the old mark";
  EXPECT_EQ(tail.props.keep_next, true);
  ASSERT_TRUE(tail.section);
  EXPECT_EQ(tail.section->cols_num, 2u);
  EXPECT_GT(tail.rev, before);
  EXPECT_GT(p.rev, tail.rev) << "the new half takes the first stamp, this one the second";
}

// The mark checked here is that of the new second half. It takes the look of the character just
// before the cut, minus the link; with a cut at 0 there is no such character, and the test above
// expects the old mark.
TEST(ParagraphSplitOff, MarkOfTheCharacterBeforeTheCut) {
  CharProps link;
  link.style = "Hyperlink";
  link.hyperlink = "#top";
  link.bold = true;
  // Same link and bold but a style other than Hyperlink, to show that only that one style is
  // removed along with the link.
  CharProps other_style = link;
  other_style.style = "Strong";
  struct Case {
    const char* name;
    std::vector<TextRun> runs;
    std::size_t at;
    CharProps want_mark;
  };
  const std::vector<Case> cases = {
      {"at the end: the last character's look without its link", {{bold(false), 2}, {link, 2}}, 4, bold()},
      {"inside a link: no link and no Hyperlink style", {{link, 4}}, 2, bold()},
      {"another style stays", {{other_style, 4}}, 2, [] { CharProps c = bold(); c.style = "Strong"; return c; }()},
      {"on a run boundary: the run before it", {{bold(false), 2}, {link, 2}}, 2, bold(false)},
  };
  for (const Case& c : cases) {
    Paragraph p = para("abcd", c.runs);
    auto r = p.split_off(c.at);
    ASSERT_TRUE(r.ok()) << c.name;
    EXPECT_EQ(r.value().mark, c.want_mark) << c.name;
    // Whatever the cut, the two halves together still hold all four bytes.
    EXPECT_EQ(p.text.size() + r.value().text.size(), 4u);
  }
  // At the end the paragraph keeps its text and the new one is empty.
  Paragraph p = para("abcd", {{link, 4}});
  auto r = p.split_off(4);
  EXPECT_EQ(p.text, "abcd");
  EXPECT_EQ(r.value().text, "");
  // An empty paragraph has no runs at all, not one of length zero.
  EXPECT_TRUE(r.value().runs.empty());
}

TEST(ParagraphSplitOff, ObjectsFollowTheirAnchors) {
  const std::string A = kAnchor;
  struct Case {
    const char* name;
    std::string text;
    std::vector<InlineObject> objects;
    std::size_t at;
    std::vector<std::string> here, there;
  };
  // In the last case the cut at 7 follows two anchors and "b" (3 + 3 + 1 bytes), but there is only
  // one object. It belongs to the first anchor and stays, and the count of anchors before the cut
  // must not be taken as a position in the shorter list.
  const std::vector<Case> cases = {
      {"one each side", "a" + A + "b" + A, {mark("x"), mark("y")}, 5, {"x"}, {"y"}},
      {"all after", A + A, {mark("x"), mark("y")}, 0, {}, {"x", "y"}},
      {"more anchors before the cut than objects", A + A + "b" + A, {mark("x")}, 7, {"x"}, {}},
  };
  for (const Case& c : cases) {
    Paragraph p = para(c.text, {}, c.objects);
    auto r = p.split_off(c.at);
    ASSERT_TRUE(r.ok()) << c.name;
    EXPECT_EQ(names(p), c.here) << c.name;
    EXPECT_EQ(names(r.value()), c.there) << c.name;
  }
}

TEST(ParagraphSplitOff, RefusedOffsets) {
  // 2 and 3 lie inside ế, 5 is one past the end and 1000 far beyond it. 4, the end itself, is
  // missing because a cut there is allowed.
  for (std::size_t at : {std::size_t{2}, std::size_t{3}, std::size_t{5}, std::size_t{1000}}) {
    Paragraph p = para("aế");  // ế at 1..3, the text 4 bytes long
    const auto rev = p.rev;
    auto r = p.split_off(at);
    ASSERT_FALSE(r.ok()) << at;
    EXPECT_EQ(r.error(), EditError::bad_offset(at));
    EXPECT_EQ(p.text, "aế");
    EXPECT_EQ(p.rev, rev);
  }
}

TEST(Paragraph, PlainTextReplacesAnchorsByObjectText) {
  const std::string A = kAnchor;
  // Four anchors but three objects: the field gives its result "7", the bookmark nothing, the
  // equation its source text, and the last anchor has no object yet.
  Paragraph p = para("a" + A + "b" + A + "c" + A + "d" + A,
                     {}, {FieldWithResult{"PAGE", "7", false}, mark("x"), Equation{"x^2", {}, false}});
  EXPECT_EQ(p.plain_text(), "a7bcx^2d") << "a bookmark and an anchor without object give nothing";
  // Appending an object hands it to the first anchor still without one, so the fourth anchor now
  // yields "F".
  p.objects.push_back(Foreign{"docx", "<w:r/>", "F"});
  EXPECT_EQ(p.plain_text(), "a7bcx^2dF");
}

// A shadow of a paragraph, one entry per character, to check edits against: which object (if
// any) a character anchors and which look it has.
struct Char {
  // The whole UTF-8 sequence of one character, so that its size gives the step in byte offsets.
  std::string bytes;
  int object;  // -1: none
  // The number passed to look_props, 0 to 3.
  int look;
};

// The four looks are all different: 0 sets nothing, so bold unset, on and off can be told apart,
// and 3 adds a link.
CharProps look_props(int look) {
  CharProps c;
  if (look == 1) c.bold = true;
  if (look == 2) c.bold = false;
  if (look == 3) c.hyperlink = "#h";
  return c;
}

// Here looks has one entry per byte, and a character takes the entry of its first byte. The ids
// are handed out to the anchors in text order.
std::vector<Char> shadow_of(const Paragraph& p, const std::vector<int>& object_ids, const std::vector<int>& looks) {
  std::vector<Char> out;
  std::size_t k = 0;
  for (std::size_t i = 0; i < p.text.size();) {
    const auto d = zaza::base::utf8::decode(p.text, i);
    Char c{p.text.substr(i, d.len), -1, looks[i]};
    if (d.cp == 0xFFFC) {
      if (k < object_ids.size()) c.object = object_ids[k];
      // Counts every anchor, also those past the last id, which keep -1.
      ++k;
    }
    out.push_back(c);
    i += d.len;
  }
  return out;
}

// The paragraph must be what the shadow says: its text, a run tiling on character boundaries with
// each character's look, and exactly the objects of the shadow in anchor order.
void check(const Paragraph& p, const std::vector<Char>& shadow, const std::string& step) {
  std::string text;
  std::vector<int> looks, objects;
  for (const Char& c : shadow) {
    text += c.bytes;
    // Spread back to one entry per byte, because run lengths count bytes.
    looks.insert(looks.end(), c.bytes.size(), c.look);
    if (c.object >= 0) objects.push_back(c.object);
  }
  ASSERT_EQ(p.text, text) << step;
  std::uint64_t pos = 0;
  for (const TextRun& r : p.runs) {
    ASSERT_GT(r.len, 0u) << step;
    // Must come before the byte loop below: a failed ASSERT leaves this function, so looks is not
    // read past its end.
    ASSERT_LE(pos + r.len, text.size()) << step;
    ASSERT_TRUE(zaza::base::utf8::is_boundary(text, pos)) << step;
    for (std::uint64_t i = pos; i < pos + r.len; ++i) ASSERT_EQ(r.props, look_props(looks[i])) << step << " byte " << i;
    pos += r.len;
  }
  // With the checks in the loop this proves the tiling: no gap, no overlap, nothing left
  // uncovered. Two neighbouring runs of equal look are accepted.
  ASSERT_EQ(pos, text.size()) << step;
  std::vector<int> got;
  // The random test names each bookmark with a number, which turns back into the object's id here.
  for (const InlineObject& o : p.objects) got.push_back(std::stoi(std::get<BookmarkStart>(o).name));
  ASSERT_EQ(got, objects) << step << ": an object outlived its anchor or lost it";
}

// Applies random edits to a paragraph and the same edits, done in the plainest way, to its shadow,
// and compares the two after every step.
TEST(ParagraphEdits, RandomRunsKeepTheInvariants) {
  // The fixed seed repeats the same sequence on each run, so the round and op in a failure message
  // can be reproduced.
  std::mt19937 rng(20240611);
  // Characters of one, two, three and four bytes, so offsets often fall inside one. The anchor is
  // listed twice to come up more often, two times in seven on average.
  const std::vector<std::string> alphabet = {"a", " ", "đ", "ế", "😀", kAnchor, kAnchor};
  // Runs on through all the rounds, so no id is used twice and a misplaced object cannot pass for
  // another.
  int next_object = 0;
  for (int round = 0; round < 300; ++round) {
    // A paragraph of up to 12 characters, runs cut at random character boundaries, and up to as
    // many objects as anchors plus one (more objects than anchors is not a valid paragraph).
    std::string text;
    const int chars = static_cast<int>(rng() % 13);
    for (int i = 0; i < chars; ++i) text += alphabet[rng() % alphabet.size()];
    Paragraph p;
    p.text = text;
    std::vector<int> looks(text.size());
    std::size_t anchors = 0;
    for (std::size_t i = text.find(kAnchor); i != std::string::npos; i = text.find(kAnchor, i + 3)) ++anchors;
    // Gives between zero and as many objects as there are anchors: with two anchors 0, 1 or 2.
    // Anchors without an object are therefore common.
    const std::size_t n_objects = anchors ? rng() % (anchors + 1) : 0;
    std::vector<int> ids;
    for (std::size_t k = 0; k < n_objects; ++k) {
      ids.push_back(next_object);
      p.objects.push_back(BookmarkStart{std::to_string(next_object++)});
    }
    for (std::size_t i = 0; i < text.size();) {
      std::size_t len = zaza::base::utf8::decode(text, i).len;
      while (i + len < text.size() && rng() % 2) len += zaza::base::utf8::decode(text, i + len).len;
      // Neighbouring runs may draw the same look, which gives normalize something to join.
      const int look = static_cast<int>(rng() % 4);
      p.runs.push_back(TextRun{look_props(look), len});
      std::fill(looks.begin() + static_cast<std::ptrdiff_t>(i), looks.begin() + static_cast<std::ptrdiff_t>(i + len), look);
      i += len;
    }
    // Taken before normalize, which may rearrange runs but must not alter the text, the looks or
    // the objects.
    std::vector<Char> shadow = shadow_of(p, ids, looks);
    p.normalize();
    check(p, shadow, "normalize");

    // A failed ASSERT inside check only returns from check, so the loop has to ask whether one
    // happened before it goes on.
    for (int op = 0; op < 8 && !HasFatalFailure(); ++op) {
      // Offsets anywhere in the text and a little past it; refused ones must change nothing.
      auto offset = [&] { return static_cast<std::size_t>(rng() % (p.text.size() + 3)); };
      // Built before the edit, so a failure message shows the text the step started from.
      const std::string step = "round " + std::to_string(round) + " op " + std::to_string(op) + " text " + p.text;
      switch (rng() % 3) {
        case 0: {
          const std::size_t a = offset(), b = offset();
          const std::size_t lo = std::min(a, b), hi = std::max(a, b);
          // The shadow side works out by itself whether the offsets are acceptable; an offset past
          // the end has to count as no boundary, since delete_ refuses it.
          const bool valid = zaza::base::utf8::is_boundary(p.text, lo) && zaza::base::utf8::is_boundary(p.text, hi);
          ASSERT_EQ(p.delete_(a, b).ok(), valid) << step;
          if (valid && lo < hi) {
            // Characters starting inside lo..hi go.
            std::size_t pos = 0;
            std::vector<Char> kept;
            for (const Char& c : shadow) {
              // Both ends are boundaries here, so each character lies wholly inside or wholly
              // outside the range.
              if (pos < lo || pos >= hi) kept.push_back(c);
              pos += c.bytes.size();
            }
            shadow = kept;
          }
          break;
        }
        case 1: {
          const std::size_t at = offset();
          const bool valid = zaza::base::utf8::is_boundary(p.text, at);
          auto r = p.split_off(at);
          ASSERT_EQ(r.ok(), valid) << step;
          // Leaves the switch, not the loop, so the check below still runs and confirms that the
          // refused split changed nothing.
          if (!valid) break;
          std::size_t pos = 0, cut = 0;
          while (cut < shadow.size() && pos < at) pos += shadow[cut++].bytes.size();
          // The tail must be copied before the shadow is shortened. The cut counts characters, not
          // bytes: with characters of 1 and 3 bytes, a split at 4 gives a cut of 2.
          const std::vector<Char> tail(shadow.begin() + static_cast<std::ptrdiff_t>(cut), shadow.end());
          shadow.resize(cut);
          // The second half is checked here and then dropped; later steps go on with the first
          // half.
          check(r.value(), tail, step + " (second half)");
          break;
        }
        default:
          // By now the paragraph has been normalized or edited before, and doing it again must
          // leave it matching the same shadow.
          p.normalize();
          break;
      }
      check(p, shadow, step);
    }
  }
}

}  // namespace
