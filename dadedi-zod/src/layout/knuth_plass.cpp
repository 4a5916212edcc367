// Knuth–Plass style breakpoints for justified paragraphs. Each line of items i..j costs by how
// much its gaps must stretch or shrink to fill the width; the cheapest path over all item
// boundaries wins. The parameters come from the environment, read at each use.
#include "layout/knuth_plass.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "zaza/base/env.hpp"

namespace dadedi_zod {

namespace {

// Breaks a justified paragraph into lines by weighing whole lines instead of filling them one by
// one. kp_line_starts turns a paragraph laid out on unbounded lines into words with their trailing
// spaces, has kp_search pick the words that start lines, and maps those indices back to byte
// offsets. kp_search reads the settings once per search and passes them to best_path or
// greedy_ahead. An empty result means that no break was chosen, either because the text fits one
// line or because no path was found.
constexpr float kMaxF32 = std::numeric_limits<float>::max();
constexpr float kInf = std::numeric_limits<float>::infinity();

// str and shr are the fractions of the mean space by which a gap may stretch or shrink, rmax caps
// the stretch ratio, and sigpx is the px per gap above which a line counts as loose.
struct Settings {
  std::string mode;
  float rho, str, shr, rmax, sigpx;
};

Settings settings() {
  Settings s;
  s.mode = zaza::base::env_text("ZAZA_KP_MODE").value_or("");
  // The factor 100 matches the 100·r³ of stretched lines, so at the default of 1 shrinking and
  // stretching by the same ratio cost the same.
  s.rho = 100 * zaza::base::env_f32("ZAZA_KP_RHO", 1.0f);
  s.str = zaza::base::env_f32("ZAZA_KP_STR", 0.5f);
  s.shr = zaza::base::env_f32("ZAZA_KP_SHR", s.mode == "seq" ? 0.1f : 0.33f);
  s.rmax = zaza::base::env_f32("ZAZA_KP_RMAX", 2.5f);
  s.sigpx = zaza::base::env_f32("ZAZA_KP_SIGPX", 2.5f);
  return s;
}

// The cost of a line of g gaps that is `slack` px short of its width (negative: too long).
float line_cost(const Settings& s, float slack, std::size_t g, float avg) {
  // The gaps' nominal width comes from the paragraph's mean space, not from the line's own spaces.
  // With avg 4 and 5 gaps it is 20 px; at str 0.5 a slack of 10 gives r = 1 and cost 100, while a
  // slack of 26 gives r = 2.6, past the default rmax.
  const float base = avg * static_cast<float>(g);
  if (slack >= 0) {
    if (s.mode == "cap2") {
      return slack * 0.000001f + (slack / static_cast<float>(std::max<std::size_t>(g, 1)) > s.sigpx ? 1.0f : 0.0f);
    }
    const float S = s.str * base;
    // A line without gaps cannot stretch, so it passes only when it is within half a pixel of
    // full.
    if (S <= 0) return slack < 0.5f ? 0.0f : kInf;
    const float r = slack / S;
    if (r > s.rmax) return kInf;
    return s.mode == "cap" ? slack * 0.000001f : 100 * r * r * r;
  }
  const float H = s.shr * base;
  if (H <= 0) return kInf;
  const float q = -slack / H;
  if (q > 1) return kInf;
  // In cap2 a squeezed line costs about 0.5, between a normal line (about 0) and a loose one
  // (about 1); the tiny slack term only breaks ties.
  return s.mode == "cap2" ? 0.5f - slack * 0.000001f : s.rho * q * q * q;
}

float mean_space(const std::vector<KpItem>& items) {
  float sum = 0;
  std::size_t n = 0;
  for (const KpItem& it : items) {
    if (it.space > 0) sum += it.space, ++n;
  }
  return n ? sum / static_cast<float>(n) : 0.0f;
}

std::optional<std::vector<std::size_t>> best_path(const Settings& s, const std::vector<KpItem>& items, float w0,
                                                  float w, float avg) {
  const std::size_t n = items.size();
  struct Best {
    float cost = kInf;
    std::size_t from = 0;
  };
  // best[k] holds the cheapest way to set the items before k, and `from` is the item that starts
  // the last of those lines.
  std::vector<Best> best(n + 1);
  best[0].cost = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(best[i].cost)) continue;
    const float wl = i == 0 ? w0 : w;
    float len = 0;
    std::size_t g = 0;
    for (std::size_t j = i; j < n; ++j) {
      // Only spaces between words count; the space after the line's last word hangs outside its
      // width.
      if (j > i) len += items[j - 1].space, ++g;
      len += items[j].word;
      // The last line is not justified: it costs nothing when it fits, with half a pixel of
      // tolerance, and is never squeezed.
      const float c = j == n - 1 ? (len <= wl + 0.5f ? 0.0f : kInf) : line_cost(s, wl - len, g, avg);
      if (std::isfinite(c) && best[i].cost + c < best[j + 1].cost) best[j + 1] = {best[i].cost + c, i};
      // Lines far wider than the measure cannot be made to fit.
      if (len > 1.6f * wl) break;
    }
  }
  if (!std::isfinite(best[n].cost)) return std::nullopt;
  std::vector<std::size_t> starts;
  // Walks back from the end until the first line, whose `from` is 0, so 0 is never listed. With
  // best[9].from = 6, best[6].from = 3 and best[3].from = 0 it collects 6, 3, sorted afterwards.
  for (std::size_t k = n; best[k].from != 0; k = best[k].from) starts.push_back(best[k].from);
  if (starts.empty()) return std::nullopt;
  std::sort(starts.begin(), starts.end());
  return starts;
}

// Fills each line in turn without line_cost, then decides whether to pull in one more word. Each
// turn moves i past at least one item, so even a word wider than the line ends the loop.
std::optional<std::vector<std::size_t>> greedy_ahead(const Settings& s, const std::vector<KpItem>& items, float w0,
                                                     float w, float avg) {
  const std::size_t n = items.size();
  std::vector<std::size_t> starts;
  std::size_t i = 0;
  while (i < n) {
    const float wl = i == 0 ? w0 : w;
    if (i + 1 >= n) break;
    float len = items[i].word, cand = 0;
    std::size_t g = 0;
    bool rest_is_last = false;
    while (true) {
      const std::size_t last = i + g;
      if (last + 1 >= n) {
        rest_is_last = true;
        break;
      }
      cand = len + items[last].space + items[last + 1].word;
      if (cand > wl) break;
      len = cand;
      ++g;
      if (i + g == n - 1) {
        rest_is_last = true;
        break;
      }
    }
    if (rest_is_last) break;
    std::size_t e = i + g;
    const float per_gap = g == 0 ? kMaxF32 : (wl - len) / static_cast<float>(g);
    // cand still holds the width including the word that did not fit. For wl 100, len 80, 4 gaps
    // and cand 101, each gap would stretch 5 px; taking the word squeezes 5 gaps by 0.2 px,
    // allowed when avg × shr is 0.4.
    const float over = cand - wl;
    // A line left very loose takes the next word, squeezed, when its gaps can absorb it.
    if (per_gap > s.sigpx && !(avg * s.shr < over / static_cast<float>(g + 1) || i + g + 2 >= n)) e = i + g + 1;
    starts.push_back(e + 1);
    i = e + 1;
  }
  if (starts.empty()) return std::nullopt;
  return starts;
}

}  // namespace

bool kp_wanted(const Para& para, float width) {
  if (para.align != 3 || !(width < kMaxF32)) return false;  // kMaxF32: an unbounded width
  const bool forced = zaza::base::env_set("ZAZA_KP");
  // Paragraphs with compat15 are searched by default, and ZAZA_KP wins when ZAZA_KP_OFF is set
  // too.
  if (para.compat15) return !zaza::base::env_set("ZAZA_KP_OFF") || forced;
  return forced;
}

std::optional<std::vector<std::size_t>> kp_search(const std::vector<KpItem>& items, float first_width, float width) {
  const Settings s = settings();
  if (items.size() < 4 || std::none_of(items.begin(), items.end(), [](const KpItem& it) { return it.space > 0; })) {
    return std::nullopt;
  }
  const float avg = mean_space(items);
  return s.mode == "seq" ? greedy_ahead(s, items, first_width, width, avg)
                         : best_path(s, items, first_width, width, avg);
}

std::optional<std::vector<std::uint64_t>> kp_line_starts(const zaza::text::Layout& l, const Para& para,
                                                         float width, std::uint64_t cut, float prefix) {
  struct Measured {
    std::uint64_t offset;
    float advance;
    bool space;
  };
  std::vector<Measured> clusters;
  for (const auto& line : l.lines) {
    for (const auto& it : line.items) {
      if (it.kind != zaza::text::ItemKind::Run) continue;
      for (std::uint32_t c = it.cluster_start; c < it.cluster_end && c < l.clusters.size(); ++c) {
        const auto& cl = l.clusters[c];
        // A no-break space holds its words together.
        const bool nbsp = l.text.compare(cl.text_start, 2, "\xC2\xA0") == 0;
        clusters.push_back({cl.text_start, cl.advance, cl.is_space() && !nbsp});
      }
    }
  }
  // Restores byte order, whatever order the line items came in; being stable, it lets the unique
  // step below keep the first measurement of a repeated offset, so no advance is counted twice.
  std::stable_sort(clusters.begin(), clusters.end(),
                   [](const Measured& a, const Measured& b) { return a.offset < b.offset; });
  clusters.erase(std::unique(clusters.begin(), clusters.end(),
                             [](const Measured& a, const Measured& b) { return a.offset == b.offset; }),
                 clusters.end());

  std::vector<KpItem> items;
  for (const Measured& c : clusters) {
    // Text before the cut never becomes a word; its width joins the prefix that narrows the first
    // line.
    if (c.offset < cut) {
      prefix += c.advance;
      continue;
    }
    if (c.space) {
      // Leading spaces need an item to belong to, so they get one with a zero-width word.
      if (items.empty()) items.push_back({c.offset, 0, 0});
      items.back().space += c.advance;
    } else if (!items.empty() && items.back().space == 0) {
      items.back().word += c.advance;
    } else {
      items.push_back({c.offset, c.advance, 0});
    }
  }

  // A hanging (negative) indent widens the first line. Width 400, indent 30 and prefix 50 leave
  // 320 px; the 16 px floor keeps the measure positive.
  float w0 = para.indent_first != 0 ? std::max(width - para.indent_first, 16.0f) : width;
  w0 = std::max(w0 - prefix, 16.0f);
  const auto starts = kp_search(items, w0, width);
  if (!starts) return std::nullopt;
  std::vector<std::uint64_t> offsets;
  offsets.reserve(starts->size());
  for (std::size_t k : *starts) offsets.push_back(items[k].offset);
  return offsets;
}

}  // namespace dadedi_zod
