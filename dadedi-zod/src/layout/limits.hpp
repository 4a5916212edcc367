// What one document may hold, in one place. The readers check these while they read: past a cap
// the document opens truncated (the reader stops taking that kind of content and records which
// cap it reached, see ReadBudget) and the window tells the user, in Vietnamese, what was left
// out. The costs that remain grow with the document, so the caps are what keeps a crafted or
// enormous file from freezing the one process or exhausting its memory.
//
// Chosen by measurement (bench/bounds): a real 2,000-page text, a 20,000-row table and 1,000
// footnotes stay well inside every cap; what lies past them is what only a generator writes.
#pragma once

#include <array>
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

// The largest page or slide rasterised: 48 inches a side and 150 million pixels (600 MB of
// RGBA), so an A0 poster still shows while a page size written to exhaust memory is not drawn.
inline constexpr std::uint32_t kMaxPageSide = 14'400;
inline constexpr std::uint64_t kMaxPagePixels = 150'000'000;

// Presentations. A deck is read whole when it opens and kept while it is shown, so what it may
// hold is bounded as a whole: a real deck of a thousand slides stays inside every cap.
// The slide image the window shows, in pixels: a slide may be 56 inches a side (2.8 times the
// largest page drawn), and one is looked at on a screen, so a larger slide is drawn smaller to fit
// (a 13.33 × 7.5-inch slide at 300 per inch is 9 million pixels; this is 160 MB of RGBA).
inline constexpr std::uint64_t kMaxSlidePixels = 40'000'000;
// Slides of one deck (the slide list may name one slide part many times over).
inline constexpr std::uint64_t kMaxSlides = 2'000;
// Shapes of one deck, those drawn from masters and layouts on every slide included; each costs
// its reading, its layout when its slide is drawn, and its entry in the shape list. A slide
// holds at most kMaxSlideShapes of them: drawing one takes some 0.3 ms.
inline constexpr std::uint64_t kMaxShapes = 50'000;
inline constexpr std::uint64_t kMaxSlideShapes = 10'000;
// Text of one shape, in UTF-8 bytes (a shape is one box on one slide: sixty pages of text).
inline constexpr std::uint64_t kMaxShapeTextBytes = 128ull << 10;
// Pictures of one deck decoded and kept, in pixels (400 MB as RGBA); one picture at most
// kMaxPicturePixels.
inline constexpr std::uint64_t kMaxDeckPicturePixels = 100'000'000;
inline constexpr std::uint64_t kMaxPicturePixels = 40'000'000;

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
  // Presentations.
  kCutSlides = 1u << 10,     // slides past kMaxSlides
  kCutShapes = 1u << 11,     // shapes past kMaxShapes or kMaxSlideShapes
  kCutShapeText = 1u << 12,  // a shape's text past kMaxShapeTextBytes
  kCutPictures = 1u << 13,   // pictures past kMaxDeckPicturePixels or kMaxPicturePixels
  kCutNesting = 1u << 14,    // groups nested too deep, tables too large
};

// Kinds of content a reading leaves out of the pages by design (the file keeps them; a save
// writes them back). They are counted so the window can name them.
enum class Omitted : std::uint8_t {
  VmlTextBox,         // a text box of the older VML kind
  VmlShape,           // another VML drawing (rectangle, oval, rule, shape without picture)
  ShapeWithoutText,   // a DrawingML shape that holds no text box
  HeaderFooterBox,    // a text box in a header or footer
  InlineTextBox,      // a text box standing in a line of text
  HeaderFooterImage,  // a picture anchored in a header or footer
  Diagram,            // a SmartArt diagram
  MissingImage,       // a picture whose data the package lacks
  TrackedChange,      // an insertion or deletion tracked in the file: shown as if accepted
  kCount
};
using OmittedCounts = std::array<std::uint32_t, static_cast<std::size_t>(Omitted::kCount)>;

// The counts of one reading. The document loader installs one for the whole package (see
// BudgetScope); a reader that runs without one counts on its own.
struct ReadBudget {
  std::uint64_t paragraphs = 0;
  std::uint64_t text_bytes = 0;
  std::uint64_t shapes = 0;          // presentations: of the deck
  std::uint64_t slide_shapes = 0;    // presentations: of the slide being read
  std::uint64_t picture_pixels = 0;  // presentations
  std::uint32_t cuts = 0;
  OmittedCounts omitted{};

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

// Counts one left-out item in the current budget, if there is one.
void note_omitted(Omitted what);

// The Vietnamese notice naming what was left out ("" for nothing).
std::string omitted_text(const OmittedCounts& counts);

// Paragraph layouts done on this thread so far. The bounds tests read it to show that the work of
// a layout grows with the document and not with its square.
std::uint64_t& paragraph_layouts();

// A count written the Vietnamese way, thousands grouped with dots: 300.000.
std::string grouped(std::uint64_t n);

// The Vietnamese notice for a set of cuts ("" for none): what was left out and why.
std::string notice_text(std::uint32_t cuts);
// The same for a presentation: its edits work on the package, not on what was shown, so it stays
// editable.
std::string deck_notice_text(std::uint32_t cuts);

}  // namespace dadedi_zod::limits
