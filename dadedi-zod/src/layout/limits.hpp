// What one document may hold, in one place. The readers check these while they read: past a cap
// the document opens truncated (the reader stops taking that kind of content and records which
// cap it reached, see ReadBudget) and the window tells the user, in Vietnamese, what was left
// out. The costs that remain grow with the document, so the caps are what keeps a crafted or
// enormous file from freezing the one process or exhausting its memory.
//
// Chosen by measurement (bench/bounds): a real 2,000-page text, a 20,000-row table and 1,000
// footnotes stay well inside every cap; what lies past them is what only a generator writes.
#pragma once

#include <cstdint>
#include <string>

namespace dadedi_zod::limits {

// An XML part read as text (the main document, styles, numbering, notes, headers). Blocks take
// many times the bytes of their XML; a 2,000-page document's main part is a few megabytes.
inline constexpr std::uint64_t kMaxPartBytes = 64ull << 20;
// Paragraphs of one document: body, table cells, notes and headers together.
inline constexpr std::uint64_t kMaxParagraphs = 200'000;
// Text of one document, in UTF-8 bytes (about 8,000 dense pages).
inline constexpr std::uint64_t kMaxTextBytes = 24ull << 20;
// Text of one paragraph, in UTF-8 bytes (some 80 pages of one paragraph; real paragraphs hold a
// few kilobytes).
inline constexpr std::uint64_t kMaxParaBytes = 256ull << 10;
// Runs (stretches of one formatting) of one paragraph.
inline constexpr std::uint64_t kMaxRunsPerPara = 10'000;
// Combining marks stacked on one letter; the rest are dropped. Real scripts use at most a few.
inline constexpr std::uint32_t kMaxMarks = 16;
// A list label, in UTF-8 bytes; a longer label is cut.
inline constexpr std::size_t kMaxLabelBytes = 128;
// Tab stops of one paragraph or style (Word keeps 64); further stops are not read.
inline constexpr std::size_t kMaxTabStops = 64;
// Pages of one laid-out document.
inline constexpr std::uint64_t kMaxPages = 5'000;
// Ops of one edit list.
inline constexpr std::uint64_t kMaxOps = 500'000;

// Which cap a reading reached; a set of these travels with the loaded document.
enum Cut : std::uint32_t {
  kCutParagraphs = 1u << 0,
  kCutText = 1u << 1,
  kCutParaText = 1u << 2,
  kCutRuns = 1u << 3,
  kCutMarks = 1u << 4,
  kCutLabel = 1u << 5,
  kCutPages = 1u << 6,
  kCutPartSize = 1u << 7,   // a part over kMaxPartBytes was not read
  kCutDamaged = 1u << 8,    // malformed XML: what came before the fault is shown
  kCutUnreadable = 1u << 9, // a part could not be read (bad UTF-8, bad data)
};

// The counts of one reading. The document loader installs one for the whole package (see
// BudgetScope); a reader that runs without one counts on its own.
struct ReadBudget {
  std::uint64_t paragraphs = 0;
  std::uint64_t text_bytes = 0;
  std::uint32_t cuts = 0;

  bool paragraphs_full() const { return paragraphs >= kMaxParagraphs; }
  bool text_full() const { return text_bytes >= kMaxTextBytes; }
};

// The budget of the loading in progress on this thread, or nothing.
ReadBudget* current_budget();

// Installs `budget` as this thread's current one for its lifetime (scopes nest).
class BudgetScope {
 public:
  explicit BudgetScope(ReadBudget& budget);
  ~BudgetScope();
  BudgetScope(const BudgetScope&) = delete;
  BudgetScope& operator=(const BudgetScope&) = delete;

 private:
  ReadBudget* previous_;
};

// Records a cut in the current budget, if there is one.
void note_cut(std::uint32_t cut);

// Paragraph layouts done on this thread so far. The bounds tests read it to show that the work of
// a layout grows with the document and not with its square.
std::uint64_t& paragraph_layouts();

// The Vietnamese notice for a set of cuts ("" for none): what was left out and why.
std::string notice_text(std::uint32_t cuts);

}  // namespace dadedi_zod::limits
