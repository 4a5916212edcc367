// Knuth–Plass breakpoints: when the search runs, what it refuses, the cost models, the greedy
// search with look-ahead, and a paragraph that the greedy breaker leaves with a very loose line.
#include <gtest/gtest.h>

#include <cmath>

#include "layout/knuth_plass.hpp"
#include "layout/paragraph.hpp"
#include "para_fixture.hpp"

namespace layout_knuth_plass_test {

using namespace dadedi_zod;
using para_fixture::Env;

namespace {

using Items = std::vector<KpItem>;

Items items_of(std::vector<float> words, float space = 10) {
  Items out;
  for (std::size_t k = 0; k < words.size(); ++k) {
    out.push_back({k * 10, words[k], k + 1 < words.size() ? space : 0.0f});
  }
  return out;
}

// First fit without shrinking: the line starts a greedy breaker makes.
std::vector<std::size_t> first_fit(const Items& items, float w) {
  std::vector<std::size_t> starts;
  float len = items[0].word;
  for (std::size_t j = 1; j < items.size(); ++j) {
    const float cand = len + items[j - 1].space + items[j].word;
    if (cand > w) {
      starts.push_back(j);
      len = items[j].word;
    } else {
      len = cand;
    }
  }
  return starts;
}

// Total demerits of a breaking in the default model (stretch 0.5, shrink 0.33 of the mean
// space, cubic), without the stretch limit, so a loose greedy line is priced too.
float demerits(const Items& items, const std::vector<std::size_t>& starts, float w, float avg) {
  float total = 0;
  std::vector<std::size_t> bounds = {0};
  bounds.insert(bounds.end(), starts.begin(), starts.end());
  for (std::size_t b = 0; b + 1 < bounds.size(); ++b) {
    float len = 0;
    std::size_t g = 0;
    for (std::size_t j = bounds[b]; j < bounds[b + 1]; ++j) {
      if (j > bounds[b]) len += items[j - 1].space, ++g;
      len += items[j].word;
    }
    const float slack = w - len;
    const float r = slack >= 0 ? slack / (0.5f * avg * g) : -slack / (0.33f * avg * g);
    total += 100 * r * r * r;
  }
  return total;
}

}  // namespace

TEST(KnuthPlass, Refusals) {
  EXPECT_FALSE(kp_search(items_of({40, 20, 20}), 100, 100));                      // three words
  EXPECT_FALSE(kp_search(items_of({40, 20, 20, 20}, 0), 100, 100));               // no spaces
  EXPECT_FALSE(kp_search(items_of({40, 20, 20, 200}), 100, 100));                 // last line too wide
  EXPECT_FALSE(kp_search(items_of({10, 10, 10, 10}), 100, 100));                  // one line
}

TEST(KnuthPlass, LowerDemeritsThanGreedy) {
  const Items items = items_of({40, 20, 20, 20, 25, 40, 10});
  const auto greedy = first_fit(items, 100);
  EXPECT_EQ(greedy, (std::vector<std::size_t>{3, 5}));
  const auto best = kp_search(items, 100, 100);
  ASSERT_TRUE(best);
  // The second line is squeezed a little instead of left very loose.
  EXPECT_EQ(*best, (std::vector<std::size_t>{3, 6}));
  EXPECT_LT(demerits(items, *best, 100, 10), demerits(items, greedy, 100, 10));
  EXPECT_GT(demerits(items, greedy, 100, 10), 10000);
}

TEST(KnuthPlass, Modes) {
  const Items items = items_of({40, 20, 20, 20, 25, 40, 10});
  {
    // Greedy with look-ahead: a line left looser than sigpx per gap takes the next word.
    Env m("ZAZA_KP_MODE", "seq");
    Env shr("ZAZA_KP_SHR", "0.5");
    EXPECT_EQ(kp_search(items, 100, 100), (std::vector<std::size_t>{3, 6}));
  }
  {
    // Only slack counts: the breaking with the least total slack whose lines stay within rmax.
    Env m("ZAZA_KP_MODE", "cap");
    const Items even = items_of({30, 30, 30, 30, 30, 30}, 5);
    EXPECT_EQ(kp_search(even, 100, 100), (std::vector<std::size_t>{3}));
  }
  {
    // A narrower first line (a hanging indent or text before a tab).
    const Items even = items_of({30, 30, 30, 30, 30, 30}, 5);
    EXPECT_EQ(kp_search(even, 70, 100), (std::vector<std::size_t>{2, 5}));
  }
}

TEST(KnuthPlass, WhenTheSearchRuns) {
  Para p;
  p.align = 3;
  EXPECT_FALSE(kp_wanted(p, 800));
  p.compat15 = true;
  EXPECT_TRUE(kp_wanted(p, 800));
  EXPECT_FALSE(kp_wanted(p, kUnboundedWidth));
  {
    Env off("ZAZA_KP_OFF", "");
    EXPECT_FALSE(kp_wanted(p, 800));
    Env on("ZAZA_KP", "1");
    EXPECT_TRUE(kp_wanted(p, 800));
  }
  p.compat15 = false;
  Env on("ZAZA_KP", "");
  EXPECT_TRUE(kp_wanted(p, 800));
  p.align = 0;
  EXPECT_FALSE(kp_wanted(p, 800));
}

// A justified paragraph breaks its lines exactly at the offsets the search gives.
TEST(KnuthPlass, LayoutUsesTheBreakpoints) {
  auto fonts = para_fixture::fonts();
  LayoutContext ctx;
  Para p = para_fixture::para(
      "Một hai ba bốn năm sáu bảy tám chín mười, mười một mười hai mười ba mười bốn mười lăm mười sáu "
      "mười bảy mười tám mười chín hai mươi hai mươi mốt hai mươi hai hai mươi ba.");
  p.align = 3;
  p.compat15 = true;
  const auto breaks = kp_breakpoints(fonts, ctx, p, 900, {});
  ASSERT_TRUE(breaks);
  const auto pl = layout_para(fonts, ctx, p, 900);
  ASSERT_TRUE(pl);
  ASSERT_EQ(pl->layout.lines.size(), breaks->size() + 1);
  for (std::size_t k = 0; k < breaks->size(); ++k) EXPECT_EQ(pl->layout.lines[k + 1].text_start, (*breaks)[k]);
  // A TAB beyond byte 31 leaves the paragraph to the greedy breaker.
  EXPECT_FALSE(kp_breakpoints(fonts, ctx, p, 900, {TabEntry{40, 10, 1'000'000}}));
}

}  // namespace layout_knuth_plass_test
