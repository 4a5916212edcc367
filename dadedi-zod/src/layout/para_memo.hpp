// A memo of laid-out paragraphs, so that laying a document out again after an edit shapes and
// breaks only the paragraphs that changed. An entry is keyed by everything its layout reads: the
// paragraph's text, runs and properties, the width, each run's line-height ratio and the layout
// switches; the memo is bound to one set of fonts and forgets everything when the fonts change.
// Its owner (a document session, the engine module) installs it with a ParaMemoScope; without
// one, layouts are not remembered.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "layout/fonts.hpp"
#include "layout/para_layout.hpp"

namespace dadedi_zod {

class ParaMemo {
 public:
  // Remembered layouts beyond about this many bytes are forgotten, least recently used first.
  static constexpr std::uint64_t kDefaultBytes = 48ull << 20;

  explicit ParaMemo(std::uint64_t max_bytes = kDefaultBytes);
  ParaMemo(const ParaMemo&) = delete;
  ParaMemo& operator=(const ParaMemo&) = delete;

  // The layout of `para` at `width` under `fonts`, from the memo or made by `make` and
  // remembered; null when the paragraph has no layout.
  SharedParaLayout layout(const FontContext& fonts, LayoutContext& ctx, const Para& para, float width,
                          MakeParaLayout make);

  void clear();
  std::uint64_t entries() const { return young_.size() + old_.size(); }
  std::uint64_t bytes() const { return young_bytes_ + old_bytes_; }
  std::uint64_t hits() const { return hits_; }
  std::uint64_t misses() const { return misses_; }

 private:
  struct Entry {
    SharedParaLayout layout;
    std::uint64_t bytes = 0;
  };
  using Map = std::unordered_map<std::string, Entry>;

  // Forgets every entry when the fonts or the switches differ from those the entries were made
  // under.
  void bind(const FontContext& fonts, const std::string& switches);
  // Keeps the entry unless it is larger than a generation may hold (then both stay the caller's).
  bool put(std::string& key, Entry& entry);

  std::uint64_t max_bytes_;
  // Two generations: entries used since the last turn are young; a turn (when the young pass
  // half the budget) drops the old and ages the young, so what stays in use is kept.
  Map young_, old_;
  std::uint64_t young_bytes_ = 0, old_bytes_ = 0;
  std::uint64_t hits_ = 0, misses_ = 0;
  // The fonts the entries were laid out with; the copy keeps their faces alive.
  std::optional<FontContext> fonts_;
  std::string switches_;
  std::uint64_t epoch_ = 0;  // bumped whenever the entries are forgotten for other fonts
};

// The bytes of every value a paragraph's layout at `width` reads: equal keys, equal layouts (under
// the same fonts and switches).
std::string para_layout_key(const Para& para, float width);

// For its lifetime, the last long paragraph laid out on this thread and not kept by a memo is
// held with its key: one pagination pass asks for it again (to place it, then to break it across
// pages), and laying it out each time multiplied the work of a large insert. Pagination installs
// one around a pass, so the layout is let go with the pass (scopes nest).
class HeldLayoutScope {
 public:
  HeldLayoutScope();
  ~HeldLayoutScope();
  HeldLayoutScope(const HeldLayoutScope&) = delete;
  HeldLayoutScope& operator=(const HeldLayoutScope&) = delete;

  // The held layout when its key is `key`; null otherwise or without a scope.
  static SharedParaLayout find(const std::string& key);
  // Holds `layout` in the innermost scope, if there is one.
  static void hold(std::string key, SharedParaLayout layout);

 private:
  std::string key_;
  SharedParaLayout layout_;
  HeldLayoutScope* previous_;
};

// The memo in use on this thread, or null.
ParaMemo* active_para_memo();

// For its lifetime, paragraph layouts on this thread go through `memo` (scopes nest).
class ParaMemoScope {
 public:
  explicit ParaMemoScope(ParaMemo& memo);
  ~ParaMemoScope();
  ParaMemoScope(const ParaMemoScope&) = delete;
  ParaMemoScope& operator=(const ParaMemoScope&) = delete;

 private:
  ParaMemo* previous_;
};

}  // namespace dadedi_zod
