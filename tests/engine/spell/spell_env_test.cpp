// The process-wide dictionaries: read from ZAZA_DICTS on first use and never reloaded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "spell/spell.hpp"

using namespace dadedi_zod;
using namespace dadedi_zod::docx;

namespace {

// Compiles one of two tests, picked by SPELL_ENV_CASE, because a second test in the same process
// would get the dictionaries the first had loaded. Each sets ZAZA_DICTS before its first spelling
// call, then checks a one-paragraph document built by doc.
std::vector<Block> doc(std::string text) {
  Para p;
  StyledRun r;
  r.text = std::move(text);
  p.runs.push_back(std::move(r));
  std::vector<Block> out;
  out.push_back(Block(std::move(p)));
  return out;
}

}  // namespace

#if SPELL_ENV_CASE == 1
TEST(SpellEnv, LoadsOnceFromZazaDicts) {
  if (!std::ifstream("/usr/share/hunspell/en_US.dic")) GTEST_FAIL() << "hunspell-en-us not installed";
  setenv("ZAZA_DICTS", "/usr/share/hunspell/en_US.aff", 1);
  const auto typos = spellcheck_paras(doc("helo hello NASA"));
  // Only "helo" counts: "hello" is in the dictionary, and words all in capitals are not checked.
  ASSERT_EQ(typos.size(), 1u);
  EXPECT_EQ(typos[0].ch, 0u);
  EXPECT_EQ(typos[0].len, 4u);
  const auto s = spell_suggest({"helo"});
  ASSERT_TRUE(s);
  ASSERT_EQ(s->size(), 1u);
  EXPECT_LE((*s)[0].second.size(), 6u);
  EXPECT_EQ(spell_dicts().size(), 1u);
  // Later changes of the variable have no effect.
  setenv("ZAZA_DICTS", "/nonexistent.aff", 1);
  // With no dictionary loaded this would be 0, so 1 shows the first one still serves.
  EXPECT_EQ(spellcheck_paras(doc("helo")).size(), 1u);
  EXPECT_EQ(spell_dicts().size(), 1u);
}
#else
TEST(SpellEnv, MissingDicMeansUnavailable) {
  const std::string aff = "/tmp/zaza-spell-env-" + std::to_string(::getpid()) + ".aff";
  // No .dic is written beside it, so nothing loads.
  std::ofstream(aff) << "SET UTF-8\n";
  setenv("ZAZA_DICTS", aff.c_str(), 1);
  EXPECT_FALSE(spell_suggest({"helo"}));
  EXPECT_TRUE(spellcheck_paras(doc("helo")).empty());
  std::remove(aff.c_str());
}
#endif
