// The body reader's runs: raw runs with their direct properties, text, tabs and breaks, PAGE and
// NUMPAGES fields, note references, hyperlinks, equations as linear text, and runs that hold an
// object kept as XML for saving.
#include <algorithm>
#include <numeric>

#include <unicode/uchar.h>

#include "docx/body_reader.hpp"
#include "docx/notes.hpp"
#include "docx/omml.hpp"
#include "docx/read_util.hpp"
#include "layout/fonts.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/utf8.hpp"

namespace dadedi_zod::docx::body {
namespace {

namespace xml = zaza::xml;
namespace utf8 = zaza::base::utf8;
using util::attr;
using util::num_f32;
using util::on_off;
using util::val_on;

constexpr std::string_view kMathFont = "Cambria Math";

// The children of a run's w:rPr.
using RunPropRow = util::ElementRow<RawRun&, const Theme&>;
namespace rpr {

void style(const xml::Event& ev, RawRun& r, const Theme&) {
  if (auto v = attr(ev, "w:val")) r.style_id = std::move(v);
}
void fonts(const xml::Event& ev, RawRun& r, const Theme& theme) {
  auto ascii = attr(ev, "w:ascii");
  auto theme_font = attr(ev, "w:asciiTheme");
  if (auto f = resolve_font(ascii, theme_font, theme)) r.family = f;
  if (auto o = resolve_orig(ascii, theme_font, theme)) r.orig_family = std::move(o);
}
template <std::optional<bool> RawRun::*Field>
void flag(const xml::Event& ev, RawRun& r, const Theme&) {
  r.*Field = val_on(ev);
}
// Outline, shadow, emboss, imprint and hidden text: an effect written on or written off.
template <std::uint8_t Bit>
void effect(const xml::Event& ev, RawRun& r, const Theme&) {
  if (val_on(ev)) {
    r.effects_on |= Bit;
    r.effects_off &= static_cast<std::uint8_t>(~Bit);
  } else {
    r.effects_off |= Bit;
    r.effects_on &= static_cast<std::uint8_t>(~Bit);
  }
}
void colour(const xml::Event& ev, RawRun& r, const Theme&) { r.colour = util::hex6(attr(ev, "w:val")); }
void spacing(const xml::Event& ev, RawRun& r, const Theme&) {
  if (auto v = num_f32(attr(ev, "w:val"))) r.char_spacing_px = util::twips_px(*v);
}
void position(const xml::Event& ev, RawRun& r, const Theme&) {
  if (auto v = num_f32(attr(ev, "w:val"))) r.position_px = util::half_pt_px(*v);
}
void size(const xml::Event& ev, RawRun& r, const Theme&) {
  if (auto v = num_f32(attr(ev, "w:val"))) r.size_px = util::size_from_half_pt(*v);
}
void highlight(const xml::Event& ev, RawRun& r, const Theme&) {
  if (auto v = attr(ev, "w:val")) {
    r.highlight = highlight_rgb(*v);
    r.highlight_name = std::move(v);
  }
}
void underline(const xml::Event& ev, RawRun& r, const Theme&) {
  auto v = attr(ev, "w:val");
  r.underline = !(v && (*v == "0" || *v == "none"));
  if (v && *v != "0" && *v != "none" && *v != "single") r.underline_style = std::move(v);
}
void border(const xml::Event& ev, RawRun& r, const Theme&) {
  auto v = attr(ev, "w:val");
  if (v && (*v == "nil" || *v == "none")) r.border_colour.reset();
  else r.border_colour = util::hex6(attr(ev, "w:color")).value_or(Rgb{0, 0, 0});
}
void shading(const xml::Event& ev, RawRun& r, const Theme&) { r.shading = util::hex6(attr(ev, "w:fill")); }
void vert_align(const xml::Event& ev, RawRun& r, const Theme&) {
  auto v = attr(ev, "w:val");
  r.vert_align = v == "superscript" ? 1 : v == "subscript" ? -1 : 0;
}
void lang(const xml::Event& ev, RawRun& r, const Theme&) {
  std::string a = lang_attrs_text(ev.attrs());
  if (!a.empty()) r.lang_attrs = std::move(a);
}

}  // namespace rpr

constexpr RunPropRow kRunProps[] = {
    {"w:rStyle", rpr::style},
    {"w:rFonts", rpr::fonts},
    {"w:b", rpr::flag<&RawRun::bold>},
    {"w:i", rpr::flag<&RawRun::italic>},
    {"w:caps", rpr::flag<&RawRun::caps>},
    {"w:smallCaps", rpr::flag<&RawRun::small_caps>},
    {"w:strike", rpr::flag<&RawRun::strike>},
    {"w:dstrike", rpr::flag<&RawRun::double_strike>},
    {"w:outline", rpr::effect<kFxOutline>},
    {"w:shadow", rpr::effect<kFxShadow>},
    {"w:emboss", rpr::effect<kFxEmboss>},
    {"w:imprint", rpr::effect<kFxImprint>},
    {"w:vanish", rpr::effect<kFxHidden>},
    {"w:color", rpr::colour},
    {"w:spacing", rpr::spacing},
    {"w:position", rpr::position},
    {"w:sz", rpr::size},
    {"w:highlight", rpr::highlight},
    {"w:u", rpr::underline},
    {"w:bdr", rpr::border},
    {"w:shd", rpr::shading},
    {"w:vertAlign", rpr::vert_align},
    {"w:lang", rpr::lang},
};

// The elements of a paragraph's content that the run reader takes: runs and what they hold,
// fields, note references, links, objects, equations, deletions and kept markup.
using RunStartRow = util::ElementRow<Reader&, bool>;
namespace starts {

void run(const xml::Event& ev, Reader& r, bool empty) {
  if (empty) return;
  r.cur = RunState{};
  r.cur.open = true;
  r.cur.start = ev.span.begin;
  r.cur.run.hyperlink_attrs = r.hyperlink;
  if (!r.revisions.empty()) {
    r.cur.run.revision = r.revisions.back();
    // Inserted text that someone deleted keeps its insertion: rejecting the deletion leaves it.
    if (r.revisions.back().kind == 'd') {
      const auto ins = std::find_if(r.revisions.rbegin(), r.revisions.rend(), [](const auto& v) { return v.kind == 'i'; });
      if (ins != r.revisions.rend()) r.cur.run.insertion = *ins;
    }
  }
  if (!r.open_comments.empty()) {
    r.cur.run.comment = r.open_comments.front();
    r.cur.run.more_comments.assign(r.open_comments.begin() + 1, r.open_comments.end());
  }
  if (!r.simple_field_mark.empty() && r.text_taken()) r.add_run_text(r.simple_field_mark);
  r.simple_field_mark.clear();
}
void simple_field(const xml::Event& ev, Reader& r, bool empty) { r.simple_field(ev, empty); }
void run_props(const xml::Event&, Reader& r, bool empty) {
  if (r.cur.open && !empty) r.cur.in_rpr = true;
}
void open_text(const xml::Event& ev, Reader& r) {
  r.cur.in_t = true;
  // Without xml:space="preserve" white space at the edges of the element is layout of the XML
  // (pretty-printed parts), which Word and LibreOffice do not show either.
  r.cur.t_trim = attr(ev, "xml:space") != "preserve";
  r.cur.t_started = false;
  r.cur.t_pending.clear();
}
void text(const xml::Event& ev, Reader& r, bool empty) {
  if (!empty) open_text(ev, r);
}
// Deleted text is read into the paragraph, marked as deleted, so that it is shown struck and a
// save writes the deletion again.
void deleted_text(const xml::Event& ev, Reader& r, bool empty) {
  if (!empty && r.in_deletion()) open_text(ev, r);
}
void tab(const xml::Event&, Reader& r, bool) {
  if (r.text_taken()) r.add_run_text("\t");
}
void line_break(const xml::Event& ev, Reader& r, bool) {
  auto type = attr(ev, "w:type");
  if (type == "page" || type == "column") {
    // A break inside deleted text was deleted with it.
    if (r.deleted == 0 && !r.in_deletion()) r.hard_break(type == "page");
  } else if (r.text_taken()) {
    r.add_run_text("\n");
  }
}
void carriage_return(const xml::Event&, Reader& r, bool) {
  if (r.text_taken()) r.add_run_text("\n");
}
void field_char(const xml::Event& ev, Reader& r, bool) { r.field_char(ev); }
void instruction(const xml::Event&, Reader& r, bool empty) {
  if (!empty) r.in_instr = true;
}
void footnote(const xml::Event& ev, Reader& r, bool) { r.note_reference(ev, 1); }
void endnote(const xml::Event& ev, Reader& r, bool) { r.note_reference(ev, -1); }
void hyperlink(const xml::Event& ev, Reader& r, bool empty) {
  if (empty) return;
  std::string a = attrs_as_written(ev);
  r.hyperlink = a.empty() ? std::string() : a.substr(1);
}
void object(const xml::Event& ev, Reader& r, bool empty) {
  if (r.cur.open) r.cur.has_object = true;
  // The object is kept as the run's XML for saving; its pictures, charts and text boxes are
  // read by the drawing reader (its content is not text of this paragraph).
  if (!empty) r.read_drawing(ev);
}
void math(const xml::Event& ev, Reader& r, bool empty) {
  if (!empty) r.math(ev);
}
// An insertion or a deletion: its runs carry the revision mark (author and date as written, the
// lengths the model's edits accept).
template <char Kind>
void revision(const xml::Event& ev, Reader& r, bool empty) {
  if (empty) return;
  auto author = attr(ev, "w:author");
  auto date = attr(ev, "w:date");
  r.revisions.push_back(DirectFmt::Revision{std::string(utf8::first_chars(author.value_or(std::string()), 120)), Kind,
                                            std::string(utf8::first_chars(date.value_or(std::string()), 30))});
}
// Moves are not read as revisions: the moved-away text is left out and the text at its new place
// is read as the paragraph's own; each move (its moved-away part) is counted, so that the page
// says so.
void moved_from(const xml::Event&, Reader& r, bool empty) {
  if (empty) return;
  ++r.deleted;
  limits::note_omitted(limits::Omitted::TrackedChange);
}
// Bookmarks and comment anchors: kept as written, so that a save writes them again.
void kept(const xml::Event& ev, Reader& r, bool empty) {
  if (empty) r.para.d.kept_markup.push_back("<" + std::string(ev.name) + attrs_as_written(ev) + "/>");
}
// A comment range also marks the runs inside it (the anchors are kept as well, for a comment
// whose range holds no text).
void comment_start(const xml::Event& ev, Reader& r, bool empty) {
  kept(ev, r, empty);
  const auto id = attr(ev, "w:id");
  const auto model_id = id ? comment_model_id(*id) : std::nullopt;
  if (model_id && r.open_comments.size() < 64 && std::find(r.open_comments.begin(), r.open_comments.end(), *model_id) == r.open_comments.end()) {
    r.open_comments.push_back(*model_id);
  }
}
void comment_end(const xml::Event& ev, Reader& r, bool empty) {
  kept(ev, r, empty);
  const auto id = attr(ev, "w:id");
  const auto model_id = id ? comment_model_id(*id) : std::nullopt;
  if (model_id) std::erase(r.open_comments, *model_id);
}

}  // namespace starts

constexpr RunStartRow kRunStarts[] = {
    {"w:r", starts::run},
    {"w:fldSimple", starts::simple_field},
    {"w:rPr", starts::run_props},
    {"w:t", starts::text},
    {"w:tab", starts::tab},
    {"w:br", starts::line_break},
    {"w:cr", starts::carriage_return},
    {"w:fldChar", starts::field_char},
    {"w:instrText", starts::instruction},
    {"w:footnoteReference", starts::footnote},
    {"w:endnoteReference", starts::endnote},
    {"w:hyperlink", starts::hyperlink},
    {"w:drawing", starts::object},
    {"w:pict", starts::object},
    {"w:object", starts::object},
    {"m:oMathPara", starts::math},
    {"m:oMath", starts::math},
    {"w:delText", starts::deleted_text},
    {"w:del", starts::revision<'d'>},
    {"w:ins", starts::revision<'i'>},
    {"w:moveFrom", starts::moved_from},
    {"w:bookmarkStart", starts::kept},
    {"w:bookmarkEnd", starts::kept},
    {"w:commentRangeStart", starts::comment_start},
    {"w:commentRangeEnd", starts::comment_end},
    {"w:commentReference", starts::kept},
};

// A run that holds only properties and text (text elements, tabs, line breaks): a save can write
// its element back as read while its text and formatting are unchanged. Fields, objects, symbols
// and the like are written from the model.
bool plain_run_xml(std::string_view run) {
  static constexpr std::string_view kPlain[] = {"w:t", "w:tab", "w:br", "w:cr", "w:delText", "w:lastRenderedPageBreak"};
  int in_rpr = 0;
  bool outer = true;
  for (std::size_t lt = run.find('<'); lt != std::string_view::npos; lt = run.find('<', lt + 1)) {
    const bool end = lt + 1 < run.size() && run[lt + 1] == '/';
    std::size_t from = lt + (end ? 2 : 1), e = from;
    while (e < run.size() && run[e] != ' ' && run[e] != '>' && run[e] != '/' && run[e] != '\t' && run[e] != '\n' &&
           run[e] != '\r') {
      ++e;
    }
    const std::string_view name = run.substr(from, e - from);
    const std::size_t gt = run.find('>', e);
    if (gt == std::string_view::npos) return false;
    const bool empty = run[gt - 1] == '/';
    if (outer) {
      outer = false;  // the w:r start tag
    } else if (name == "w:rPr") {
      if (!end && !empty) ++in_rpr;
      else if (end) --in_rpr;
    } else if (in_rpr == 0 && !end) {
      if (std::find(std::begin(kPlain), std::end(kPlain), name) == std::end(kPlain)) return false;
      if (name == "w:br" && run.substr(e, gt - e).find("w:type=") != std::string_view::npos) return false;
    }
    lt = gt;
  }
  return true;
}

// The end tags the run reader closes.
using RunEndRow = util::ElementRow<Reader&>;
namespace ends {

void run(const xml::Event& ev, Reader& r) {
  RunState& cur = r.cur;
  ParaState& para = r.para;
  if (!cur.open) return;
  // A run that holds only a note reference is kept as read, so that a save writes the
  // reference again and not its label as text.
  if (cur.note_label && *cur.note_label + 1 == para.runs.size() && cur.run.text.empty() && !cur.has_object) {
    para.runs.back().math_xml = std::string(r.text.substr(cur.start, ev.span.end - cur.start));
  }
  if (!cur.run.text.empty() && para.runs.size() >= limits::kMaxRunsPerPara) {
    // Past the cap the text stays, in the formatting of the paragraph's last run.
    r.cut(limits::kCutRuns);
    para.runs.back().text += cur.run.text;
  } else if (!cur.run.text.empty()) {
    if (!cur.flushed && !cur.note_label && !r.in_field_result && !r.in_simple_field &&
        plain_run_xml(r.text.substr(cur.start, ev.span.end - cur.start))) {
      cur.run.src_start = cur.start;
      cur.run.src_end = ev.span.end;
      cur.run.src_hash = source_text_hash(cur.run.text);
    }
    para.runs.push_back(std::move(cur.run));
  } else if (cur.has_object && para.objects.size() >= limits::kMaxRunsPerPara) {
    r.cut(limits::kCutRuns);
  } else if (cur.has_object) {
    const std::uint64_t offset = std::accumulate(para.runs.begin(), para.runs.end(), std::uint64_t{0},
                                                 [](std::uint64_t s, const RawRun& run) { return s + run.text.size(); });
    para.objects.emplace_back(offset, std::string(r.text.substr(cur.start, ev.span.end - cur.start)));
  }
  cur = RunState{};
}
void text(const xml::Event&, Reader& r) {
  r.cur.in_t = false;
  // White space held back at the end of the element: text unless it breaks a line.
  if (r.cur.t_trim && !r.cur.t_pending.empty() && r.cur.t_pending.find_first_of("\r\n") == std::string::npos &&
      r.cur.open && r.text_taken()) {
    r.add_run_text(r.cur.t_pending);
  }
  r.cur.t_pending.clear();
}
void instruction(const xml::Event&, Reader& r) { r.in_instr = false; }
void simple_field(const xml::Event&, Reader& r) {
  r.take_simple_field_mark();
  if (r.in_simple_field) r.in_field_result = false;
  r.in_simple_field = false;
}
void hyperlink(const xml::Event&, Reader& r) { r.hyperlink.reset(); }
void revision(const xml::Event&, Reader& r) {
  if (!r.revisions.empty()) r.revisions.pop_back();
}
void moved_from(const xml::Event&, Reader& r) {
  if (r.deleted > 0) --r.deleted;
}

}  // namespace ends

constexpr RunEndRow kRunEnds[] = {
    {"w:r", ends::run},
    {"w:t", ends::text},
    {"w:delText", ends::text},
    {"w:instrText", ends::instruction},
    {"w:fldSimple", ends::simple_field},
    {"w:hyperlink", ends::hyperlink},
    {"w:del", ends::revision},
    {"w:ins", ends::revision},
    {"w:moveFrom", ends::moved_from},
};

bool is_combining_mark(char32_t c) {
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_MN_MASK | U_GC_ME_MASK)) != 0;
}

}  // namespace

bool Reader::on_run_start(const xml::Event& ev, bool empty) {
  if (cur.open && cur.in_rpr) {
    if (const RunPropRow* row = util::find_row(kRunProps, ev.name)) row->read(ev, cur.run, theme);
    return true;
  }
  const RunStartRow* row = util::find_row(kRunStarts, ev.name);
  if (!row) return false;
  row->read(ev, *this, empty);
  return true;
}

bool Reader::on_run_end(const xml::Event& ev) {
  if (cur.open && cur.in_rpr) {
    if (ev.name == "w:rPr") cur.in_rpr = false;
    return true;
  }
  const RunEndRow* row = util::find_row(kRunEnds, ev.name);
  if (!row) return false;
  row->read(ev, *this);
  return true;
}

// Text is taken up to the caps of the paragraph and of the document; combining marks beyond
// kMaxMarks on one letter are dropped first (stacks of them are what only a generator writes,
// and each costs shaping and fallback work).
void Reader::add_run_text(std::string_view t) {
  std::string kept;  // the text without the dropped marks, when any were dropped
  std::size_t plain = 0;  // start of the bytes not yet copied into `kept`
  for (std::size_t i = 0; i < t.size();) {
    if (static_cast<unsigned char>(t[i]) < 0x80) {
      para.marks = 0;
      ++i;
      continue;
    }
    const auto d = utf8::decode(t, i);
    if (!is_combining_mark(d.cp)) {
      para.marks = 0;
    } else if (para.marks < limits::kMaxMarks) {
      ++para.marks;
    } else {
      cut(limits::kCutMarks);
      kept.append(t, plain, i - plain);
      plain = i + d.len;
    }
    i += d.len;
  }
  if (plain > 0) {
    kept.append(t, plain, t.size() - plain);
    t = kept;
  }
  const std::uint64_t para_room = limits::kMaxParaBytes - std::min(para.text_bytes, limits::kMaxParaBytes);
  const std::uint64_t doc_room = limits::kMaxTextBytes - std::min(budget.text_bytes, limits::kMaxTextBytes);
  if (t.size() > para_room || t.size() > doc_room) {
    const bool doc = doc_room < para_room;
    cut(doc ? limits::kCutText : limits::kCutParaText, doc);
    t = t.substr(0, zaza::base::utf8::prev_boundary(t, static_cast<std::size_t>(std::min(para_room, doc_room))));
  }
  cur.run.text += t;
  para.text_bytes += t.size();
  budget.text_bytes += t.size();
}

void Reader::add_run_char(char32_t c) {
  std::string s;
  utf8::append(s, c);
  add_run_text(s);
}

void Reader::flush_run() {
  if (!cur.open || cur.run.text.empty()) return;
  cur.flushed = true;
  para.runs.push_back(cur.run);
  cur.run.text.clear();
}

void Reader::note_reference(const xml::Event& ev, std::int64_t sign) {
  if (!text_taken()) return;
  auto id = util::attr(ev, "w:id");
  auto v = id ? zaza::base::parse_i64(*id) : std::nullopt;
  if (!v || *v < 1) return;
  const std::int64_t key = *v * sign;
  std::string label = note_label(key).value_or(std::to_string(*v));
  flush_run();
  // An empty label is a custom mark: the mark is the run's own text that follows.
  if (label.empty()) return;
  RawRun r = cur.run;
  r.text = std::move(label);
  r.vert_align = 1;
  para.runs.push_back(std::move(r));
  cur.note_label = para.runs.size() - 1;
}

// The token that names a field: the first word of its instruction.
static std::string_view field_token(std::string_view s) {
  const std::size_t b = s.find_first_not_of(" \t\n\r\f\v");
  s = b == std::string_view::npos ? std::string_view() : s.substr(b);
  return s.substr(0, s.find_first_of(" \t\n\r\f\v"));
}

void Reader::field_char(const xml::Event& ev) {
  auto type = attr(ev, "w:fldCharType");
  if (type == "begin") {
    instr.clear();
  } else if (type == "separate") {
    const std::string_view token = field_token(instr);
    if (token == "PAGE" || token == "NUMPAGES") {
      if (text_taken()) add_run_text(token == "PAGE" ? "\x01" : "\x02");
      // The cached result is the page number at the time of saving: pagination supplies it.
      in_field_result = true;
    }
  } else if (type == "end") {
    in_field_result = false;
  }
}

void Reader::simple_field(const xml::Event& ev, bool empty) {
  const std::string instr_text = attr(ev, "w:instr").value_or("");
  const std::string_view token = field_token(instr_text);
  if (token != "PAGE" && token != "NUMPAGES") return;
  // Like the complex form: the mark replaces the result stored when the file was saved.
  simple_field_mark = token == "PAGE" ? "\x01" : "\x02";
  if (empty) {
    take_simple_field_mark();
    return;
  }
  in_simple_field = true;
  in_field_result = true;
}

// A simple field whose mark no run of its own took: the mark gets a run of its own.
void Reader::take_simple_field_mark() {
  if (simple_field_mark.empty()) return;
  if (text_taken()) {
    RawRun r;
    r.text = simple_field_mark;
    r.hyperlink_attrs = hyperlink;
    para.runs.push_back(std::move(r));
  }
  simple_field_mark.clear();
}

void Reader::math(const xml::Event& ev) {
  const std::string name(ev.name);
  const std::string attrs = attrs_as_written(ev);
  auto inner = xml.read_to_end();
  if (!inner) return;
  if (!text_taken()) return;
  std::string element = "<" + name + attrs + ">";
  element += text.substr(inner->begin, inner->size());
  element += "</" + name + ">";
  const omml::Segs segs = omml::linearize(element);
  const std::optional<float> size = cur.open && cur.run.size_px ? cur.run.size_px : para.d.mark_size;
  flush_run();
  bool first = true;
  for (const omml::Seg& s : segs) {
    if (s.first.empty()) continue;
    RawRun r;
    r.text = s.first;
    r.orig_family = std::string(kMathFont);
    r.family = map_font_family(kMathFont);
    r.size_px = size;
    r.italic = true;
    r.vert_align = s.second;
    r.hyperlink_attrs = hyperlink;
    if (first) r.math_xml = element;
    else r.math_continuation = true;
    first = false;
    para.runs.push_back(std::move(r));
  }
}

}  // namespace dadedi_zod::docx::body
