// The reader's entry: container, tables, styles, lists, stories and side tables in order; see
// read.hpp.
#include "vuzudizuv/docbin/read.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vuzudizuv/docbin/bins.hpp"
#include "vuzudizuv/docbin/fib.hpp"
#include "vuzudizuv/docbin/format.hpp"
#include "vuzudizuv/docbin/pieces.hpp"
#include "vuzudizuv/docbin/side.hpp"
#include "vuzudizuv/docbin/stream.hpp"
#include "vuzudizuv/docbin/walk.hpp"
#include "zaza/base/le.hpp"
#include "zaza/base/utf8.hpp"

namespace vuzudizuv_docbin {
namespace {

using namespace vuzudizuv_doc;

constexpr std::size_t kMaxParts = 50'000;
constexpr std::uint64_t kMaxBytes = kMaxStream;

ReadError too_large(std::string_view what, std::size_t n) {
  return ReadError{ReadError::Kind::TooLarge, ::fmt::format("{} stream is {} bytes", what, n)};
}

std::optional<std::uint32_t> add(std::uint32_t a, std::uint32_t b) {
  const std::uint64_t s = std::uint64_t{a} + b;
  if (s > 0xFFFFFFFF) return std::nullopt;
  return static_cast<std::uint32_t>(s);
}

std::uint32_t sat(std::uint64_t v) { return v > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<std::uint32_t>(v); }

// How many entries a PLC of `cb_data`-byte elements has, for counting what is left out.
std::uint64_t plc_count(const Fib& fib, std::size_t pair, std::size_t cb_data, std::size_t table_size) {
  if (fib.rg_fc_lcb.size() < 2 * pair + 2) return 0;
  const std::uint64_t fc = fib.rg_fc_lcb[2 * pair], lcb = fib.rg_fc_lcb[2 * pair + 1];
  if (lcb < 4 + cb_data || fc + lcb > table_size) return 0;
  return (lcb - 4) / (4 + cb_data);
}

// The characters of a CP range as the walk sees them, without its structure: the words of the
// stories for the check that nothing was lost on the way.
void source_text(const PieceTable& pieces, Span word, std::uint32_t start, std::uint32_t end, std::string& out) {
  std::vector<bool> fields;  // per open field: still in its instruction
  std::size_t in_instruction = 0;
  for (std::uint32_t cp = start; cp < end;) {
    const CharAt at = pieces.char_at(word, cp);
    if (!at.ch) {
      if (!at.next || *at.next <= cp) break;
      cp = *at.next;
      continue;
    }
    cp += at.step;
    const char32_t c = *at.ch;
    if (c == 0x13) {
      fields.push_back(true);
      ++in_instruction;
      continue;
    }
    if (c == 0x14 && !fields.empty()) {
      if (fields.back()) --in_instruction;
      fields.back() = false;
      continue;
    }
    if (c == 0x15 && !fields.empty()) {
      if (fields.back()) --in_instruction;
      fields.pop_back();
      continue;
    }
    if (in_instruction > 0) continue;
    switch (c) {
      case 0x07:
      case 0x09:
      case 0x0B:
      case 0x0C:
      case 0x0D:
      case 0x0E:
      case 0x1E:
      case 0x1F: out += ' '; break;
      default:
        if (c >= 0x20) zaza::base::utf8::append(out, c);
    }
  }
  out += ' ';
}

// Text boxes that hold text: the stories of PlcftxbxTxt longer than a lone paragraph mark (its last
// entry closes the list).
std::uint64_t text_boxes(Span t, const Fib& fib) {
  if (fib.ccp_txbx == 0) return 0;
  const std::uint64_t n = plc_count(fib, 56, 22, t.size());
  std::uint64_t count = 0;
  const std::uint64_t fc = fib.rg_fc_lcb[112];
  for (std::uint64_t i = 0; i + 1 < n; ++i) {
    const std::uint32_t a = zaza::base::le32(t, fc + 4 * i), b = zaza::base::le32(t, fc + 4 * i + 4);
    if (b > a + 1) ++count;
  }
  return count;
}

// The streams and tables every story of a document is read with.
struct Sources {
  Bytes word, table, data;
  Fib fib;
  PieceTable pieces;
  FontNames fonts;
  std::vector<RawStyle> raw_styles;
  Bins chpx, papx;
};

// The WordDocument stream, its FIB and the table stream the FIB names (the other one when that
// is missing; none: empty).
std::optional<ReadError> read_word(const zaza::cfb::File& container, Sources& src) {
  auto word = stream(container, "WordDocument");
  if (!word) return ReadError{ReadError::Kind::Format, "no WordDocument stream"};
  if (word->size() > kMaxBytes) return too_large("WordDocument", word->size());
  auto fib = Fib::parse(*word);
  if (!fib) return fib.error();
  if (fib->encrypted) return ReadError{ReadError::Kind::Encrypted, {}};
  auto table = stream(container, fib->which_table ? "1Table" : "0Table");
  if (!table) table = stream(container, fib->which_table ? "0Table" : "1Table");
  if (!table) table.emplace();
  if (table->size() > kMaxBytes) return too_large("Table", table->size());
  src.word = std::move(*word);
  src.fib = std::move(*fib);
  src.table = std::move(*table);
  return std::nullopt;
}

// FIB pair k of the table stream; an empty range where the FIB is too short to have it.
FcLcb fib_pair(const Fib& fib, std::size_t k) {
  if (fib.rg_fc_lcb.size() <= 2 * k + 1) return {};
  return {fib.rg_fc_lcb[2 * k], fib.rg_fc_lcb[2 * k + 1]};
}

// The piece table, fonts, styles and formatting bins of the table stream.
std::optional<ReadError> read_tables(Sources& src) {
  const Span t(src.table);
  const Fib& fib = src.fib;
  if (fib.rg_fc_lcb.size() < 68 || fib.rg_fc_lcb[67] == 0) {
    return ReadError{ReadError::Kind::Corrupt, "the FIB has no piece table (Clx)"};
  }
  auto pieces = PieceTable::parse(t, fib.rg_fc_lcb[66], fib.rg_fc_lcb[67]);
  if (!pieces) return pieces.error();
  src.pieces = std::move(*pieces);
  if (auto p = fib.pair(FcLcbPair::SttbfFfn, t.size())) src.fonts = stsh::fonts(t, p->fc, p->lcb);
  if (fib.rg_fc_lcb.size() >= 4) {
    auto st = stsh::parse(t, fib.rg_fc_lcb[2], fib.rg_fc_lcb[3]);
    if (!st) return st.error();
    src.raw_styles = std::move(*st);
  }
  const FcLcb chpx_at = fib_pair(fib, 12), papx_at = fib_pair(fib, 13);
  auto chpx = Bins::parse(t, chpx_at.fc, chpx_at.lcb);
  if (!chpx) return chpx.error();
  auto papx = Bins::parse(t, papx_at.fc, papx_at.lcb);
  if (!papx) return papx.error();
  src.chpx = std::move(*chpx);
  src.papx = std::move(*papx);
  return std::nullopt;
}

ReadResult<Sources> open_sources(std::span<const std::uint8_t> bytes) {
  auto container = zaza::cfb::File::open(bytes);
  if (!container) return ReadError{ReadError::Kind::Container, container.error()};
  Sources src;
  if (auto e = read_word(*container, src)) return *e;
  if (auto e = read_tables(src)) return *e;
  auto data = stream(*container, "Data");
  if (!data) data.emplace();
  if (data->size() > kMaxBytes) return too_large("Data", data->size());
  src.data = std::move(*data);
  return src;
}

// Headers and footers of a section: six stories, in the order of kStoryKind.
using SectionStories = std::array<std::optional<std::uint32_t>, 6>;

// The stories of one document walked into its parts and body. Its walk context points into it:
// it stays where it was made.
struct StoryReader {
  const Sources& src;
  Document& doc;
  // Where the footnote, header and endnote stories start, in CPs.
  const std::uint32_t ftn_base, hdd_base, edn_base;
  std::vector<std::string> authors;
  std::uint64_t drawn = 0;
  Pictures pictures;
  Budget budget;
  WalkContext ctx;
  // The ranges the walks read, for the words they must carry when a cap cut them short.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> walked;

  StoryReader(const Sources& sources, Document& into)
      : src(sources), doc(into), ftn_base(src.fib.ccp_text),
        hdd_base(sat(std::uint64_t{src.fib.ccp_text} + src.fib.ccp_ftn)),
        edn_base(sat(std::uint64_t{src.fib.ccp_text} + src.fib.ccp_ftn + src.fib.ccp_hdd + src.fib.ccp_atn)),
        authors(notes::revision_authors(src.table, src.fib)) {
    budget.reread_from = src.pieces.reread_from(src.word.size());
    ctx.word = src.word;
    ctx.data = src.data;
    ctx.pieces = &src.pieces;
    ctx.chpx = &src.chpx;
    ctx.papx = &src.papx;
    ctx.fonts = &src.fonts;
    ctx.styles = &src.raw_styles;
    ctx.authors = &authors;
    ctx.revisions = &doc.revisions;
    ctx.drawn_objects = &drawn;
    ctx.budget = &budget;
  }
  StoryReader(const StoryReader&) = delete;
  StoryReader& operator=(const StoryReader&) = delete;

  ParaOuts walk_range(const WalkContext& c, std::uint32_t a, std::uint32_t b) {
    std::uint32_t reached = a;
    ParaOuts paras = walk(c, a, b, pictures, &reached);
    walked.emplace_back(a, reached);
    return paras;
  }

  // Headers and footers: six stories a section, after the six separator stories.
  std::vector<SectionStories> header_stories(std::size_t sections) {
    static constexpr PartKind kStoryKind[6] = {PartKind::Header, PartKind::Header, PartKind::Footer,
                                                PartKind::Footer, PartKind::Header, PartKind::Footer};
    const auto hdd = sections::header_stories(src.table, src.fib);
    std::vector<SectionStories> story_parts(sections);
    for (std::size_t s = 0; s < sections; ++s) {
      for (std::size_t j = 0; j < 6; ++j) {
        const std::size_t r = 6 + 6 * s + j;
        if (r >= hdd.size()) break;
        const std::uint32_t start = hdd[r].first, end = std::min(hdd[r].second, src.fib.ccp_hdd);
        const auto a = add(hdd_base, start), b = add(hdd_base, end);
        if (start >= end || !a || !b || doc.parts.size() >= kMaxParts) continue;
        ParaOuts paras = walk_range(ctx, *a, *b);
        // A header or footer story ends with one paragraph mark more than its text: the mark that
        // closes the story is no paragraph of it, and would make the band a line taller.
        if (paras.size() >= 2 && paras.back().para.text.empty() && !paras.back().cell_mark) paras.pop_back();
        Blocks blocks = table::assemble(std::move(paras));
        if (blocks.empty()) continue;
        story_parts[s][j] = doc.add_part(kStoryKind[j], std::move(blocks));
      }
    }
    return story_parts;
  }

  // The notes of one kind, each its own part, with the marks that refer to them.
  void read_notes(FcLcbPair ref, FcLcbPair text, std::uint32_t base, std::uint32_t limit, bool endnote,
                  std::vector<NoteMark>& marks) {
    for (const Note& n : notes::parse_notes(src.table, src.fib, ref, text)) {
      const std::uint32_t end = std::min(n.end, limit);
      const auto a = add(base, n.start), b = add(base, end);
      if (n.start >= end || !a || !b || doc.parts.size() >= kMaxParts) continue;
      Blocks blocks = table::assemble(walk_range(ctx, *a, *b));
      if (blocks.empty()) continue;
      marks.push_back(NoteMark{n.ref_cp, endnote, doc.add_part(endnote ? PartKind::Endnote : PartKind::Footnote, std::move(blocks))});
    }
  }

  // Footnotes and endnotes; the marks that refer to them by reference CP.
  std::vector<NoteMark> note_stories() {
    std::vector<NoteMark> marks;
    read_notes(FcLcbPair::PlcffndRef, FcLcbPair::PlcffndTxt, ftn_base, src.fib.ccp_ftn, false, marks);
    read_notes(FcLcbPair::PlcfendRef, FcLcbPair::PlcfendTxt, edn_base, src.fib.ccp_edn, true, marks);
    std::stable_sort(marks.begin(), marks.end(), [](const NoteMark& a, const NoteMark& b) { return a.ref_cp < b.ref_cp; });
    return marks;
  }

  // The main text, with its note references, bookmarks and section ends.
  ParaOuts main_text(const std::vector<Section>& secs, std::vector<NoteMark> marks) {
    WalkContext main = ctx;
    main.notes = std::move(marks);
    main.bookmarks = notes::parse_bookmarks(src.table, src.fib);
    for (const Section& s : secs) main.section_ends.push_back(s.end_cp);
    std::sort(main.section_ends.begin(), main.section_ends.end());
    return walk_range(main, 0, src.fib.ccp_text);
  }

  // The words of the stories read, for the check that nothing was lost on the way.
  void source_words(std::string& out) {
    const PieceTable& pieces = src.pieces;
    if (budget.cut == 0) {
      // The stories read: main text, footnotes and headers, then endnotes.
      const std::uint32_t read_end = std::min(sat(std::uint64_t{hdd_base} + src.fib.ccp_hdd), pieces.cps.empty() ? 0 : pieces.cps.back());
      source_text(pieces, src.word, 0, read_end, out);
      source_text(pieces, src.word, edn_base, sat(std::uint64_t{edn_base} + src.fib.ccp_edn), out);
      return;
    }
    // Cut short: the words of what was read.
    std::sort(walked.begin(), walked.end());
    for (const auto& [a, b] : walked) {
      if (a < b) source_text(pieces, src.word, a, b, out);
    }
  }
};

// Every section but the last ends on the paragraph whose mark ends at its end CP; the last one's
// properties are the document's.
void place_sections(const std::vector<Section>& secs, const std::vector<SectionStories>& story_parts,
                    std::uint32_t ccp_text, ParaOuts& body, Document& doc) {
  for (std::size_t s = 0; s < secs.size(); ++s) {
    SectionProps props = secs[s].props;
    const auto& parts = story_parts[s];
    props.headers = {parts[1], parts[4], parts[0]};
    props.footers = {parts[3], parts[5], parts[2]};
    if (s + 1 == secs.size()) {
      doc.section = std::move(props);
      break;
    }
    if (secs[s].end_cp >= ccp_text) continue;
    // The walk gives its paragraphs in CP order.
    auto it = std::lower_bound(body.begin(), body.end(), secs[s].end_cp,
                               [](const ParaOut& p, std::uint32_t cp) { return p.cp_after < cp; });
    if (it != body.end() && it->cp_after == secs[s].end_cp) it->para.section = std::move(props);
  }
}

// The document properties: odd and even pages have headers of their own (fFacingPages).
void read_dop(Span t, const Fib& fib, Document& doc) {
  if (fib.rg_fc_lcb.size() < 64) return;
  const std::uint64_t dop = fib.rg_fc_lcb[62], dop_len = fib.rg_fc_lcb[63];
  if (dop_len >= 1 && dop + dop_len <= t.size()) doc.settings.even_and_odd_headers = (t[dop] & 0x01) != 0;
}

}  // namespace

ReadResult<ReadDoc> read(std::span<const std::uint8_t> bytes) {
  auto opened = open_sources(bytes);
  if (!opened) return opened.error();
  const Sources& src = *opened;
  const Span t(src.table);
  ReadDoc out;
  Document& doc = out.doc;
  doc.body.clear();
  doc.styles = fmt::stylesheet(src.raw_styles, src.fonts);
  doc.numbering = list::parse(t, src.fib, src.fonts);
  const std::vector<Section> secs = sections::parse(src.word, t, src.fib);

  StoryReader stories(src, doc);
  const std::vector<SectionStories> story_parts = stories.header_stories(secs.size());
  ParaOuts body = stories.main_text(secs, stories.note_stories());
  place_sections(secs, story_parts, src.fib.ccp_text, body, doc);
  stories.source_words(out.source_text);
  out.cut = stories.budget.cut;
  read_dop(t, src.fib, doc);

  out.left_out.pictures = stories.pictures.dropped + stories.drawn;
  out.left_out.comments = plc_count(src.fib, 4, 30, t.size());           // PlcfandRef: ATRDPre10 elements
  out.left_out.text_boxes = text_boxes(t, src.fib);
  doc.media = std::move(stories.pictures.media);
  doc.body = table::assemble(std::move(body));
  doc.balance_field_ranges();
  doc.ensure_nonempty();
  return out;
}

}  // namespace vuzudizuv_docbin
