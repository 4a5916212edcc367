// The text walk of one story; see walk.hpp.
#include <algorithm>
#include <map>
#include <tuple>

#include <fmt/format.h>

#include "vuzudizuv/docbin/caps.hpp"
#include "vuzudizuv/docbin/walk.hpp"
#include "zaza/base/le.hpp"
#include "zaza/base/log.hpp"
#include "zaza/base/utf8.hpp"

namespace vuzudizuv_docbin {
namespace {

using namespace vuzudizuv_doc;
using zaza::base::le16;
using zaza::base::le32;
namespace u8 = zaza::base::utf8;

// Compared with the dropped count kept in the Pictures object, not in the walker, so walks that
// share that object share this limit too.
constexpr std::uint64_t kMaxPictureWarnings = 10;
// Nested fields deeper than this are counted but no longer told apart: the characters of all
// deeper levels count as instruction text, so none of them shows.
constexpr std::size_t kMaxNesting = 1024;

// Text and formatting of a paragraph or field result under construction. The run lengths are UTF-8
// byte counts, laid end to end over the text, so they must add up to text.size(); push keeps that
// true, and append relies on it when it cuts the text up again.
struct ParaBuild {
  std::string text;
  std::vector<Run> runs;
  std::vector<InlineObject> objects;

  bool empty() const { return text.empty(); }

  void push(std::string_view utf8, const CharProps& p) {
    if (utf8.empty()) return;
    text += utf8;
    // Equal neighbours are joined, so a paragraph read one character at a time still ends up with
    // one run per change of formatting.
    if (!runs.empty() && runs.back().props == p) {
      runs.back().len += utf8.size();
    } else {
      runs.push_back(Run{p, utf8.size()});
    }
  }
  void push_object(InlineObject o) {
    // The anchor takes a place in the text with default properties, so the object has a position
    // among the characters. It also splits a formatted run in two.
    push(kObjectAnchor, CharProps{});
    objects.push_back(std::move(o));
  }
  // Appends another build's text and runs; `link` set marks every run as part of a hyperlink.
  void append(const ParaBuild& other, const std::optional<std::string>& link) {
    // Walks the other text by byte offset: runs of 3 and 5 bytes are cut at 0 and 3. Objects are
    // not copied; a field's result receives text only, through ordinary.
    std::size_t at = 0;
    for (const Run& r : other.runs) {
      CharProps p = r.props;
      if (link) p.hyperlink = *link;
      push(std::string_view(other.text).substr(at, r.len), p);
      at += r.len;
    }
  }
};

// The outermost field being read.
struct FieldBuild {
  std::string instr;
  bool has_result = false;
  ParaBuild result;
  // Open fields including the outermost, so 1 means that separators and ends belong to this field
  // itself and 2 or more that they belong to a nested one.
  std::uint32_t depth = 1;
  std::vector<bool> nested_in_instr;  // per nested level: still in its instruction part
  std::size_t nested_deep = 0;        // levels beyond kMaxNesting
  std::optional<std::string> link;    // a hyperlink's target, known at the separator
  bool spilled = false;               // the result crossed a paragraph end

  bool nested_instruction() const {
    // One level still in its instruction is enough to hide the text: the result of an inner field
    // is hidden as well while a field around it has not reached its separator.
    return nested_deep > 0 || std::find(nested_in_instr.begin(), nested_in_instr.end(), true) != nested_in_instr.end();
  }
};

std::string_view trim(std::string_view s) { return u8::trim_space(s); }

std::string unquote(std::string_view t) {
  // The length test keeps a lone quote mark from counting as both the opening and the closing one;
  // it falls through to the next lines and gives an empty string.
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') return std::string(t.substr(1, t.size() - 2));
  if (!t.empty() && t.front() == '"') t.remove_prefix(1);
  if (!t.empty() && t.back() == '"') t.remove_suffix(1);
  return std::string(t);
}

// The target of a HYPERLINK instruction: "#anchor" for \l, else the address; none for other fields.
std::optional<std::string> hyperlink_target(std::string_view instr) {
  // The name is 9 characters long, so an instruction that holds nothing more has no target and is
  // no link. Only the all-upper and all-lower spellings are matched.
  if (instr.size() <= 9 || !(instr.starts_with("HYPERLINK") || instr.starts_with("hyperlink"))) return std::nullopt;
  std::string_view args = instr.substr(9);
  if (args.starts_with(' ')) args.remove_prefix(1);
  std::vector<std::string_view> tokens;
  for (std::size_t i = 0; i < args.size();) {
    while (i < args.size() && (args[i] == ' ' || args[i] == '\t' || args[i] == '\r' || args[i] == '\n')) ++i;
    std::size_t j = i;
    while (j < args.size() && !(args[j] == ' ' || args[j] == '\t' || args[j] == '\r' || args[j] == '\n')) ++j;
    if (j > i) tokens.push_back(args.substr(i, j - i));
    i = j;
  }
  std::string anchor, address;
  bool have_address = false;
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    const std::string_view t = tokens[k];
    if (t == "\\l") {
      if (k + 1 < tokens.size()) anchor = unquote(tokens[++k]);
    } else if (t == "\\o" || t == "\\m" || t == "\\n" || t == "\\t") {
      ++k;
    } else if (!have_address) {
      address = unquote(t);
      have_address = true;
    }
  }
  return anchor.empty() ? address : "#" + anchor;
}

// The one-byte sprm a piece's Prm stands for, by its isprm.
std::uint16_t prm_sprm(std::uint8_t isprm) {
  // 0 means that no sprm is known for the index, and props_at then leaves the properties as they
  // are.
  switch (isprm) {
    case 0x4D: return 0x2A0C;
    case 0x55: return 0x0835;
    case 0x56: return 0x0836;
    case 0x57: return 0x0837;
    case 0x5A: return 0x083A;
    case 0x5B: return 0x083B;
    case 0x5C: return 0x083C;
    case 0x5E: return 0x2A3E;
    case 0x62: return 0x2A42;
    default: return 0;
  }
}

// A date and time of a tracked change (DTTM) as W3CDTF; empty when none is set.
std::string dttm(std::uint32_t v) {
  if (v == 0) return {};
  // Fields from the low bit up: 6 bits of minute, 5 of hour, 5 of day, 4 of month and 9 of years
  // since 1900. The top three bits are ignored. For example, 0x06742987 gives
  // 2003-04-05T06:07:00Z.
  const unsigned minute = v & 0x3F, hour = (v >> 6) & 0x1F, day = (v >> 11) & 0x1F, month = (v >> 16) & 0x0F,
                 year = 1900 + ((v >> 20) & 0x1FF);
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59) return {};
  // The leading :: picks the formatting library; a plain fmt in this namespace is the one that
  // holds apply_char and style_id.
  return ::fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:00Z", year, month, day, hour, minute);
}

// Reads one range of character positions, once. Each character goes through dispatch, which adds
// to the open paragraph or field or closes a paragraph into the output. It holds references to the
// context and the pictures, so both must outlive it.
class Walker {
 public:
  Walker(const WalkContext& ctx, Pictures& pictures) : ctx_(ctx), pictures_(pictures) {}

  ParaOuts run(std::uint32_t start, std::uint32_t end) {
    const PieceTable& pt = *ctx_.pieces;
    // Positions past the last piece boundary have no text behind them, so a range that claims more
    // is cut there.
    if (!pt.cps.empty()) end = std::min(end, pt.cps.back());
    std::size_t next_mark = 0;
    const auto& marks = ctx_.bookmarks;
    // Marks before the range are behind us.
    while (next_mark < marks.size() && marks[next_mark].first < start) ++next_mark;
    for (std::uint32_t cp = start; cp < end;) {
      // Tested before the character is read, so at a cap the current one is left unread and cp
      // becomes the end. What was gathered so far still comes out as a paragraph, and reached()
      // tells the caller where reading stopped.
      if (ctx_.budget && over_budget(cp)) {
        end = cp;
        break;
      }
      // The marks must be sorted by position. Using <= instead of == also catches a mark inside a
      // character that advanced cp by more than one; it is placed before the next character.
      while (next_mark < marks.size() && marks[next_mark].first <= cp) {
        const Mark& m = marks[next_mark++].second;
        if (m.start) {
          para_.push_object(BookmarkStart{m.name});
        } else {
          para_.push_object(BookmarkEnd{m.name});
        }
      }
      const CharAt at = pt.char_at(ctx_.word, cp);
      if (!at.ch) {
        // Without a character here, reading jumps to the next position given. One that does not
        // move forward would loop for ever, so it ends the walk.
        if (!at.next || *at.next <= cp) break;
        cp = *at.next;
        continue;
      }
      if (ctx_.budget) ++ctx_.budget->chars;
      dispatch(*at.ch, cp);
      cp += at.step;
    }
    // Text left without a paragraph mark still becomes a paragraph, with default properties and no
    // row data.
    if (!para_.empty()) finish_para(end, ParaProps{}, RowInfo{}, false, CharProps{});
    reached_ = end;
    return std::move(out_);
  }

  std::uint32_t reached() const { return reached_; }

 private:
  // Whether a cap stops the reading at cp, noting which.
  bool over_budget(std::uint32_t cp) {
    // The tests do not stop at the first hit, so cut records each limit reached at this point,
    // added to those noted earlier in the same budget.
    Budget& b = *ctx_.budget;
    std::uint32_t cut = 0;
    if (b.reread_from && cp >= *b.reread_from) cut |= kCutReread;
    if (b.chars >= caps::kMaxChars) cut |= kCutChars;
    if (b.paragraphs >= caps::kMaxParagraphs) cut |= kCutParagraphs;
    if (b.cells >= caps::kMaxCells) cut |= kCutCells;
    if (b.rows >= caps::kMaxRows) cut |= kCutRows;
    b.cut |= cut;
    return cut != 0;
  }

  void dispatch(char32_t ch, std::uint32_t cp) {
    switch (ch) {
      case 0x01: picture(cp); return;
      case 0x02: note(cp); return;
      case 0x07:
      case 0x0D: para_end(cp, ch == 0x07); return;
      // Section ends are exclusive and must be sorted: with an end at 500, the 0x0C at 499 closes
      // the paragraph. Elsewhere the character stays in the text.
      case 0x0C:
        // A section's last character ends its paragraph: the next section starts right after.
        if (std::binary_search(ctx_.section_ends.begin(), ctx_.section_ends.end(), cp + 1)) {
          para_end(cp, false);
        } else {
          ordinary(ch, cp);
        }
        return;
      case 0x08:
        if (ctx_.drawn_objects) ++*ctx_.drawn_objects;
        return;
      case 0x09:
      case 0x0E: ordinary(ch, cp); return;
      // Stored control codes become the characters they stand for: 0x0B a line feed, 0x1E a
      // non-breaking hyphen (U+2011) and 0x1F a soft hyphen (U+00AD). Codes below 0x20 without a
      // case of their own are dropped.
      case 0x0B: ordinary(0x0A, cp); return;
      case 0x13: field_begin(); return;
      case 0x14: field_separator(); return;
      case 0x15: field_end(); return;
      case 0x1E: ordinary(0x2011, cp); return;
      case 0x1F: ordinary(0x00AD, cp); return;
      default:
        if (ch >= 0x20) ordinary(ch, cp);
        return;
    }
  }

  Span chpx_at(std::uint32_t cp) const {
    return ctx_.chpx ? ctx_.chpx->chpx(ctx_.word, ctx_.pieces->fc_at(cp)) : Span{};
  }

  std::size_t piece_of(std::uint32_t cp) const {
    const auto& cps = ctx_.pieces->cps;
    // Finds the last boundary at or below cp. With boundaries 0, 100 and 250, position 99 is in
    // piece 0 and 100 in piece 1. From 250 on the result is 2, past the two pieces, which is why
    // props_at checks the index.
    const auto above = std::upper_bound(cps.begin(), cps.end(), cp);
    return above == cps.begin() ? 0 : static_cast<std::size_t>(above - cps.begin()) - 1;
  }

  // The properties of the character at cp: its CHPX, the piece's modifier and its tracked change.
  const CharProps& props_at(std::uint32_t cp) {
    const Span g = chpx_at(cp);
    const std::size_t piece = piece_of(cp);
    // Neighbouring characters mostly share their CHPX, so the last result is reused. The span is
    // compared by address and length, not by content, and the piece must match too because its
    // modifier can change the outcome. The returned reference holds only until the next call.
    if (cache_valid_ && g.data() == cache_g_.data() && g.size() == cache_g_.size() && piece == cache_piece_) {
      return cache_;
    }
    CharProps p = char_props(g, *ctx_.fonts, CharProps{});
    char_style(g, p);
    if (piece < ctx_.pieces->pieces.size()) {
      const std::uint16_t prm = ctx_.pieces->pieces[piece].prm;
      const CharProps empty;
      // An odd prm is an index into the shared modifier lists, an even one a single packed sprm.
      // For example, 0x01AA is even, its bits 1 to 7 give index 0x55, hence sprm 0x0835, and its
      // high byte gives the operand 1. Either way it is applied after the CHPX and so overrides
      // it.
      if (prm & 1) {
        const std::size_t igrpprl = prm >> 1;
        if (igrpprl < ctx_.pieces->prcs.size()) {
          each_sprm(ctx_.pieces->prcs[igrpprl], [&](const Sprm& s) {
            // A list may also hold sprms of other groups; those of group 2 act on characters, the
            // rest are skipped here.
            if (s.sgc() == 2) fmt::apply_char(p, s, empty, *ctx_.fonts);
          });
        }
      } else if (const std::uint16_t op = prm_sprm((prm >> 1) & 0x7F); op != 0) {
        const std::uint8_t val = static_cast<std::uint8_t>(prm >> 8);
        fmt::apply_char(p, Sprm{op, Span(&val, 1)}, empty, *ctx_.fonts);
      }
    }
    tracked_change(g, p);
    cache_ = std::move(p);
    cache_g_ = g;
    cache_piece_ = piece;
    cache_valid_ = true;
    return cache_;
  }

  // The character style a CHPX names (sprmCIstd): a run set in a style such as Strong takes its
  // look from the style, not from sprms of its own.
  void char_style(Span g, CharProps& p) const {
    if (!ctx_.styles) return;
    each_sprm(g, [&](const Sprm& s) {
      if (s.op != 0x4A30 || s.arg.size() < 2) return;
      const std::uint16_t istd = le16(s.arg, 0);
      // An index past the table, a style that is not a character style or one without a name
      // leaves the style unset.
      if (istd < ctx_.styles->size() && (*ctx_.styles)[istd].sgc == 2 && !(*ctx_.styles)[istd].name.empty()) {
        p.style = fmt::style_id((*ctx_.styles)[istd].name);
      }
    });
  }

  // Inserted or deleted text with its author and date.
  void tracked_change(Span g, CharProps& p) {
    if (!ctx_.revisions) return;
    bool del = false, ins = false;
    std::uint16_t del_author = 0, ins_author = 0;
    std::uint32_t del_date = 0, ins_date = 0;
    each_sprm(g, [&](const Sprm& s) {
      // 0x80 counts as off here, like 0.
      const bool on = !s.arg.empty() && s.arg[0] != 0 && s.arg[0] != 0x80;
      switch (s.op) {
        case 0x0800: del = on; break;
        case 0x0801: ins = on; break;
        case 0x4804: if (s.arg.size() >= 2) ins_author = le16(s.arg, 0); break;
        case 0x6805: if (s.arg.size() >= 4) ins_date = le32(s.arg, 0); break;
        case 0x4863: if (s.arg.size() >= 2) del_author = le16(s.arg, 0); break;
        case 0x6864: if (s.arg.size() >= 4) del_date = le32(s.arg, 0); break;
        default: break;
      }
    });
    // Resolved after the loop because author and date are sprms of their own and may come after
    // the flag.
    if (ins) p.ins = revision(ins_author, ins_date);
    if (del) p.del = revision(del_author, del_date);
  }

  std::uint32_t revision(std::uint16_t author, std::uint32_t date) {
    // The id is an index into the shared revision list, so entries must not be reordered. Text
    // with the same author and date gets the same id within this walk; the map is not shared with
    // other walkers.
    const auto key = std::pair{author, date};
    if (auto it = revision_ids_.find(key); it != revision_ids_.end()) return it->second;
    Revision r;
    if (ctx_.authors && author < ctx_.authors->size()) r.author = (*ctx_.authors)[author];
    r.date = dttm(date);
    const auto id = static_cast<std::uint32_t>(ctx_.revisions->size());
    ctx_.revisions->push_back(std::move(r));
    revision_ids_.emplace(key, id);
    return id;
  }

  void ordinary(char32_t ch, std::uint32_t cp) {
    const std::string utf8 = u8::encode(ch);
    if (!field_) {
      para_.push(utf8, props_at(cp));
      return;
    }
    FieldBuild& f = *field_;
    // Before the outermost separator the text goes to the instruction, whatever the nesting, and
    // its formatting is not kept.
    if (!f.has_result) {
      f.instr += utf8;
      return;
    }
    if (f.depth >= 2 && f.nested_instruction()) return;  // a nested field's instruction never shows
    // Once the result has crossed a paragraph end, its text goes straight into the open paragraph,
    // and the link has to be set here because append no longer sees it.
    if (f.spilled) {
      CharProps p = props_at(cp);
      if (f.link) p.hyperlink = *f.link;
      para_.push(utf8, p);
      return;
    }
    f.result.push(utf8, props_at(cp));
  }

  void picture(std::uint32_t cp) {
    std::optional<std::uint32_t> location;
    bool field_data = false;
    each_sprm(chpx_at(cp), [&](const Sprm& s) {
      if (s.op == 0x6A03 && s.arg.size() >= 4) location = le32(s.arg, 0);
      if (s.op == 0x0806 && !s.arg.empty() && s.arg[0] != 0) field_data = true;
    });
    // A form field's or hyperlink's data, not a picture.
    if (field_data) return;
    std::optional<Pictures::Placed> placed;
    if (location) placed = pictures_.get(ctx_.data, *location);
    if (!placed) {
      // Each loss is counted, but after ten only the counter moves, so a damaged document cannot
      // flood the log.
      if (pictures_.dropped++ < kMaxPictureWarnings) {
        zaza::base::log_warn("vuzudizuv_docbin::media",
                             ::fmt::format("docbin: picture at CP {} could not be read (or a picture cap was reached) "
                                         "and was dropped",
                                         cp));
      }
      return;
    }
    Picture pic;
    pic.media = placed->media;
    pic.width = placed->width;
    pic.height = placed->height;
    para_.push_object(std::move(pic));
  }

  void note(std::uint32_t cp) {
    const auto& n = ctx_.notes;
    // Needs the notes sorted by ref_cp. A reference character without an entry at exactly this
    // position is dropped.
    const auto it = std::lower_bound(n.begin(), n.end(), cp, [](const NoteMark& m, std::uint32_t c) { return m.ref_cp < c; });
    if (it == n.end() || it->ref_cp != cp) return;
    para_.push_object(NoteRef{"", it->part, it->endnote});
  }

  void field_begin() {
    if (!field_) {
      field_.emplace();
      return;
    }
    FieldBuild& f = *field_;
    if (f.depth < 0xFFFFFFFF) ++f.depth;
    // Past the limit a plain counter replaces the per-level flags, which bounds the memory that a
    // long row of field begins can take.
    if (f.nested_in_instr.size() < kMaxNesting) {
      f.nested_in_instr.push_back(true);
    } else {
      ++f.nested_deep;
    }
  }

  void field_separator() {
    if (!field_) return;
    FieldBuild& f = *field_;
    // The link is worked out now, not at the field's end, because spill_field and ordinary need it
    // earlier. A second separator at this level changes nothing.
    if (f.depth == 1) {
      if (!f.has_result) {
        f.has_result = true;
        f.link = hyperlink_target(trim(f.instr));
      }
      return;
    }
    // With uncounted deep levels open, this separator belongs to one of them and must not touch
    // the flag of the last level that has one.
    if (f.nested_deep == 0 && !f.nested_in_instr.empty()) f.nested_in_instr.back() = false;
  }

  void field_end() {
    if (!field_) return;
    FieldBuild& f = *field_;
    if (f.depth >= 2) {
      --f.depth;
      // Levels close innermost first, so the counted deep ones go before any flag is popped.
      if (f.nested_deep > 0) {
        --f.nested_deep;
      } else if (!f.nested_in_instr.empty()) {
        f.nested_in_instr.pop_back();
      }
      return;
    }
    const std::string instr(trim(f.instr));
    // Without a separator the link was never worked out, so the instruction is looked at here; the
    // result is then empty and a link adds no text.
    const std::optional<std::string> link = f.has_result ? f.link : hyperlink_target(instr);
    if (f.spilled) {
      // Closes the FieldBegin that spill_field wrote. A link got none, since its runs carry the
      // target themselves.
      if (!link) para_.push_object(FieldEnd{});
    } else if (link) {
      para_.append(f.result, link);
    } else {
      para_.push_object(FieldWithResult{instr, f.result.text, false});
    }
    field_.reset();
  }

  // A field whose result runs on past a paragraph end keeps its result in the paragraphs it
  // spans: the field opens here and closes where it ends.
  void spill_field() {
    FieldBuild& f = *field_;
    // A field still in its instruction is left open and goes on collecting in the next paragraph;
    // one that has already spilled has nothing more to move.
    if (!f.has_result || f.spilled) return;
    if (!f.link) para_.push_object(FieldBegin{std::string(trim(f.instr)), false});
    para_.append(f.result, f.link);
    f.result = ParaBuild{};
    f.spilled = true;
  }

  void para_end(std::uint32_t cp, bool cell_mark) {
    // Must come first: finish_para takes what is in para_, so the field's result so far has to be
    // there already.
    if (field_) spill_field();
    const std::uint32_t fc = ctx_.pieces->fc_at(cp);
    auto [istd, g] = ctx_.papx ? ctx_.papx->papx(ctx_.word, fc) : std::pair<std::uint16_t, Span>{0, {}};
    RowInfo row = table::decode(g);
    row.cell_mark = cell_mark;
    ParaProps pp;
    if (ctx_.styles && istd < ctx_.styles->size() && !(*ctx_.styles)[istd].name.empty()) {
      pp.style = fmt::style_id((*ctx_.styles)[istd].name);
    }
    bool has_list = false;
    each_sprm(g, [&](const Sprm& s) {
      // The list sprms 0x460B and 0x260A stay out of apply_para, as list_of reads the numbering
      // from the whole group. Without a 0x460B the paragraph gets no numbering of its own.
      if (s.op == 0x460B) {
        has_list = true;
      } else if (s.op != 0x260A && s.sgc() == 1) {
        fmt::apply_para(pp, s);
      }
    });
    // List 0 stays: it takes away the numbering of the paragraph's style.
    std::optional<NumPr> num;
    fmt::list_of(g, num);
    if (has_list) pp.num_pr = num;
    const Span mark_g = ctx_.chpx ? ctx_.chpx->chpx(ctx_.word, fc) : Span{};
    CharProps mark = char_props(mark_g, *ctx_.fonts, CharProps{});
    char_style(mark_g, mark);
    finish_para(cp + 1, std::move(pp), std::move(row), cell_mark, std::move(mark));
  }

  void finish_para(std::uint32_t cp_after, ParaProps pp, RowInfo row, bool cell_mark, CharProps mark) {
    ParaOut o;
    o.para.text = std::move(para_.text);
    o.para.runs = std::move(para_.runs);
    o.para.objects = std::move(para_.objects);
    o.para.props = std::move(pp);
    o.para.mark = std::move(mark);
    o.row = std::move(row);
    o.cp_after = cp_after;
    o.cell_mark = cell_mark;
    if (Budget* b = ctx_.budget) {
      // The mark that ends a table row counts three times: as a paragraph, as a cell and as a row.
      ++b->paragraphs;
      if (cell_mark) ++b->cells;
      if (cell_mark && o.row.ttp) ++b->rows;
    }
    out_.push_back(std::move(o));
    // Moving out leaves the members in an unspecified state, so a fresh build is set before the
    // next paragraph starts.
    para_ = ParaBuild{};
  }

  const WalkContext& ctx_;
  Pictures& pictures_;
  ParaBuild para_;
  std::optional<FieldBuild> field_;
  ParaOuts out_;
  std::map<std::pair<std::uint16_t, std::uint32_t>, std::uint32_t> revision_ids_;
  CharProps cache_;
  Span cache_g_;
  std::size_t cache_piece_ = 0;
  bool cache_valid_ = false;
  std::uint32_t reached_ = 0;
};

}  // namespace

ParaOuts walk(const WalkContext& ctx, std::uint32_t start, std::uint32_t end, Pictures& pictures,
                          std::uint32_t* reached) {
  // Set before the early return, so a caller that gets no paragraphs still reads a valid position:
  // start, meaning nothing was read.
  if (reached) *reached = start;
  if (start >= end || !ctx.pieces || !ctx.fonts) return {};
  Walker w(ctx, pictures);
  ParaOuts out = w.run(start, end);
  if (reached) *reached = w.reached();
  return out;
}

}  // namespace vuzudizuv_docbin
