// Spell checking with Debian's English and Vietnamese Hunspell dictionaries: which words are
// checked, the spans reported, suggestions, and dictionaries that do not load.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "spell/spell.hpp"

using namespace dadedi_zod;
using namespace dadedi_zod::docx;

namespace {

constexpr const char* kEn = "/usr/share/hunspell/en_US.aff";
constexpr const char* kVi = "/usr/share/hunspell/vi_VN.aff";

const SpellDicts& en() {
  static const SpellDicts d = SpellDicts::load(kEn);
  return d;
}
const SpellDicts& vi() {
  static const SpellDicts d = SpellDicts::load(kVi);
  return d;
}
const SpellDicts& both() {
  static const SpellDicts d = SpellDicts::load(std::string(kEn) + ":" + kVi);
  return d;
}

#define REQUIRE_DICTS(d) \
  if ((d).size() == 0) GTEST_FAIL() << "hunspell dictionaries not installed"

std::vector<Block> doc(std::vector<std::string> texts) {
  std::vector<Block> out;
  for (auto& t : texts) {
    Para p;
    StyledRun r;
    r.text = std::move(t);
    p.runs.push_back(std::move(r));
    out.push_back(Block(std::move(p)));
  }
  return out;
}

std::vector<std::string> flagged(const SpellDicts& d, const std::string& text) {
  std::vector<std::string> out;
  for (const Typo& t : spellcheck_paras(d, doc({text}))) out.push_back(text.substr(t.ch, t.len));
  return out;
}

std::string temp_dir() {
  std::string dir = "/tmp/zaza-spell-test-" + std::to_string(::getpid());
  std::system(("mkdir -p " + dir).c_str());
  return dir;
}

}  // namespace

TEST(Spellcheck, WhichWordsAreChecked) {
  REQUIRE_DICTS(en());
  using V = std::vector<std::string>;
  struct Case {
    std::string text;
    V bad;
  } cases[] = {
      {"helo hello NASA", {"helo"}},
      {"NASAA x q", {}},                      // capitals only and one-letter words are not checked
      {"don't dont'x", {"dont'x"}},           // the apostrophe belongs to the word
      {"abc123def", {"abc"}},                 // two words: abc is not in the dictionary, def is
      {"xqz123wvvk", {"xqz", "wvvk"}},
      {"speling, misteak. fine", {"speling", "misteak"}},
      {"1.\thello\x01", {}},                  // label and page-number marks are not words
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(flagged(en(), c.text), c.bad) << c.text;
}

TEST(Spellcheck, SpansAreBytesInFlatOrder) {
  REQUIRE_DICTS(both());
  auto blocks = doc({"Tiếng Việt", "so hellp"});
  Table t;
  Cell c;
  c.blocks = doc({"Tiêng Vịet"});
  t.rows = {{c}};
  blocks.insert(blocks.begin() + 1, Block(t));
  const auto typos = spellcheck_paras(both(), blocks);
  ASSERT_EQ(typos.size(), 2u);
  EXPECT_EQ(typos[0].p, 1u);  // the cell paragraph
  EXPECT_EQ(typos[0].ch, 7u);  // "Tiêng " is 7 bytes; "Tiêng" itself is a dictionary word
  EXPECT_EQ(typos[0].len, 6u);
  EXPECT_EQ(typos[1].p, 2u);
  EXPECT_EQ(typos[1].ch, 3u);
  EXPECT_EQ(typos[1].len, 5u);
}

// The same typos in the same order.
static bool same(const std::vector<Typo>& a, const std::vector<Typo>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const Typo& x, const Typo& y) {
           return x.p == y.p && x.ch == y.ch && x.len == y.len;
         });
}

// Texts checked with the memo of the list before give the typos of a check from nothing, through
// a changed paragraph, one inserted, one repeated, one removed and one back to a text of before.
TEST(Spellcheck, KeptParagraphsGiveTheTyposOfAFreshCheck) {
  REQUIRE_DICTS(both());
  using V = std::vector<std::string>;
  const V steps[] = {
      {"so hellp", "fine words", "", "misteak here"},
      {"so hellpx", "fine words", "", "misteak here"},
      {"so hellpx", "new speling", "fine words", "", "misteak here"},
      {"so hellpx", "new speling", "new speling", "fine words", "misteak here"},
      {"so hellp", "new speling", "misteak here"},
      {},
      {"so hellp"},
  };
  SpellMemo memo;
  for (const V& texts : steps) {
    const auto kept = spellcheck_texts(both(), texts, &memo);
    EXPECT_TRUE(same(kept, spellcheck_paras(both(), doc(texts)))) << texts.size() << " paragraphs";
    // The memo holds the texts of this list alone.
    EXPECT_LE(memo.paras.size(), texts.size());
  }
  EXPECT_EQ(spellcheck_texts(both(), {"speling speling"}, &memo).size(), 2u);
}

// Texts checked one edit after another, the paragraphs kept at the start and end taken over: the
// typos of a check from nothing, through a letter typed, paragraphs split, pasted, taken back and
// joined, a list unchanged, emptied and filled again.
TEST(Spellcheck, EditedTextsGiveTheTyposOfAFreshCheck) {
  REQUIRE_DICTS(both());
  using V = std::vector<std::string>;
  const V steps[] = {
      {"so hellp", "fine words", "misteak here", "end speling"},
      {"so hellp", "fine wordsz", "misteak here", "end speling"},
      {"so hellp", "fine", " wordsz", "misteak here", "end speling"},
      {"so hellp", "fine", "pastd text", "pastd text", "more speling", " wordsz", "misteak here", "end speling"},
      {"so hellp", "fine", "pastd text", "pastd text", "more speling", " wordsz", "misteak here", "end speling"},
      {"so hellp", "fine", " wordsz", "misteak here", "end speling"},
      {"so hellp", "fine wordsz", "misteak here", "end speling"},
      {"so hellp", "end speling"},
      {"end speling", "so hellp", "end speling"},
      {},
      {"so hellp", "so hellp"},
  };
  SpellEdited kept;
  for (const V& texts : steps) {
    const auto typos = spellcheck_edited(both(), texts, kept);
    EXPECT_FALSE(texts.size() > 1 && typos.empty());
    EXPECT_TRUE(same(typos, spellcheck_paras(both(), doc(texts)))) << texts.size() << " paragraphs";
    EXPECT_EQ(kept.texts, texts);
  }
  // Dictionaries that did not load mark nothing and keep nothing.
  const SpellDicts none = SpellDicts::load("/nonexistent-zaza.aff");
  EXPECT_TRUE(spellcheck_edited(none, steps[0], kept).empty());
  EXPECT_TRUE(kept.texts.empty());
}

TEST(Spellcheck, VietnameseDictionary) {
  REQUIRE_DICTS(vi());
  EXPECT_TRUE(flagged(vi(), "Tiếng Việt").empty());
  EXPECT_EQ(flagged(vi(), "Tiêng Vịet"), std::vector<std::string>{"Vịet"});
  // Debian's dictionary places tone marks the old way: hoà is a word, hòa is not.
  EXPECT_TRUE(flagged(vi(), "hoà thuý").empty());
  EXPECT_EQ(flagged(vi(), "hòa"), std::vector<std::string>{"hòa"});
  // A word that English accepts is not marked even though Vietnamese rejects it.
  EXPECT_EQ(flagged(vi(), "hello").size(), 1u);
  EXPECT_TRUE(flagged(both(), "hello Việt").empty());
}

TEST(Suggest, LimitsAndSkips) {
  REQUIRE_DICTS(en());
  const auto r = spell_suggest(en(), {"helo", "hello", "x", "NASA", std::string(400, 'q'), "speling"});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[0].first, "helo");
  EXPECT_FALSE((*r)[0].second.empty());
  EXPECT_LE((*r)[0].second.size(), 6u);
  EXPECT_NE(std::find((*r)[0].second.begin(), (*r)[0].second.end(), "hello"), (*r)[0].second.end());
  EXPECT_EQ((*r)[1].first.size(), 400u);  // reported, but too long for suggestions
  EXPECT_TRUE((*r)[1].second.empty());
  EXPECT_EQ((*r)[2].first, "speling");
  // The same dictionary twice: suggestions are not repeated.
  const SpellDicts twice = SpellDicts::load(std::string(kEn) + ":" + kEn);
  const auto t = spell_suggest(twice, {"helo"});
  ASSERT_TRUE(t);
  auto s = (*t)[0].second;
  std::sort(s.begin(), s.end());
  EXPECT_EQ(std::adjacent_find(s.begin(), s.end()), s.end());
  EXPECT_LE(s.size(), 6u);
}

TEST(Loading, PathsThatDoNotLoad) {
  const std::string dir = temp_dir();
  auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir + "/" + name, std::ios::binary) << text;
  };
  write("nodic.aff", "SET UTF-8\n");
  write("latin.aff", "SET UTF-8\n");
  write("latin.dic", "1\nna\xEFve\n");  // not UTF-8
  write("nocount.aff", "SET UTF-8\n");
  write("nocount.dic", "hello\n");
  write("ok.aff.aff", "SET UTF-8\n");
  write("ok.dic", "1\nzazaword\n");

  EXPECT_EQ(SpellDicts::load(dir + "/nodic.aff").size(), 0u);
  EXPECT_EQ(SpellDicts::load(dir + "/latin.aff").size(), 0u);
  EXPECT_EQ(SpellDicts::load(dir + "/nocount.aff").size(), 0u);
  EXPECT_EQ(SpellDicts::load(dir + "/missing.aff").size(), 0u);
  EXPECT_EQ(SpellDicts::load("").size(), 0u);
  EXPECT_EQ(SpellDicts::load("::").size(), 0u);
  // Every trailing ".aff" goes before ".dic" is added; empty entries are passed over.
  const SpellDicts ok = SpellDicts::load(":" + dir + "/nodic.aff::" + dir + "/ok.aff.aff:");
  EXPECT_EQ(ok.size(), 1u);
  EXPECT_TRUE(ok.accepts("zazaword"));
  EXPECT_FALSE(ok.accepts("hello"));

  const SpellDicts none = SpellDicts::load(dir + "/nodic.aff");
  EXPECT_FALSE(spell_suggest(none, {"helo"}));
  EXPECT_TRUE(spellcheck_paras(none, doc({"helo"})).empty());
  std::system(("rm -rf " + dir).c_str());
}
