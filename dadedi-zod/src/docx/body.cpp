// The body reader's walk: the pre-scan of section types, the event loop with alternate content
// and skipped subtrees, paragraph properties, finishing a paragraph (list label, construction,
// same-list spacing, the drop rule, traces), section ends and hard breaks.
#include "docx/body.hpp"
#include "docx/body_reader.hpp"

#include <algorithm>
#include <utility>
#include <cmath>

#include "docx/read_util.hpp"
#include "layout/limits.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/trace.hpp"
#include "zaza/base/utf8.hpp"

namespace dadedi_zod::docx {
namespace body {
namespace {

namespace xml = zaza::xml;
namespace utf8 = zaza::base::utf8;
using util::attr;
using util::num_f32;
using util::on_off;
using util::val_on;

constexpr float kDefaultColumnGapPx = 150.0f;  // 720 twips

// Prefixes an alternate-content choice may require and still be read.
constexpr std::string_view kKnownPrefixes[] = {
    "wps", "wpg", "wpc",  "wpi", "wp14", "w14", "w15", "w16", "w16se", "w16cid", "w16cex", "w16du", "w16sdtdh", "w16sdtfl",
    "a14", "a15", "a16",  "cx",  "cx1",  "cx2", "cx3", "cx4", "cx5",   "cx6",    "cx7",    "cx8",   "v",        "o",
    "w10", "r",   "w",    "a",   "pic",  "c",   "c14", "c16", "m",     "mc",     "wne",    "wp"};

// Elements that hold the old properties of a tracked change: reading them as current properties
// would undo the change on screen, and an old w:sectPr would count as a section of its own.
constexpr std::string_view kOldProperties[] = {"w:pPrChange",  "w:rPrChange",   "w:sectPrChange",   "w:tblPrChange",
                                               "w:trPrChange", "w:tcPrChange",  "w:tblGridChange",  "w:tblPrExChange",
                                               "w:numberingChange"};

bool requires_known(std::string_view req) {
  std::size_t i = 0;
  while (i < req.size()) {
    while (i < req.size() && (req[i] == ' ' || req[i] == '\t' || req[i] == '\n' || req[i] == '\r')) ++i;
    std::size_t j = i;
    while (j < req.size() && req[j] != ' ' && req[j] != '\t' && req[j] != '\n' && req[j] != '\r') ++j;
    if (j > i) {
      const std::string_view token = req.substr(i, j - i);
      if (std::find(std::begin(kKnownPrefixes), std::end(kKnownPrefixes), token) == std::end(kKnownPrefixes)) return false;
    }
    i = j;
  }
  return true;
}

std::optional<float> twips_attr(const xml::Event& ev, std::string_view name) {
  auto v = num_f32(attr(ev, name));
  if (!v) return std::nullopt;
  return util::twips_px(*v);
}

bool autospacing(const xml::Event& ev, std::string_view name) {
  auto v = attr(ev, name);
  return v && (*v == "1" || *v == "true" || *v == "on");
}

std::uint8_t label_jc_code(std::string_view v) {
  if (v == "end") return 5;
  if (v == "both" || v == "justify" || v == "distribute") return 3;
  if (v == "right") return 2;
  if (v == "center") return 1;
  return 0;
}

// The children of w:pPr that set a value of the paragraph, and those of its w:numPr.
using ParaRow = util::ElementRow<ParaState&>;
namespace ppr {

void style(const xml::Event& ev, ParaState& p) {
  if (auto v = attr(ev, "w:val")) p.d.style_id = std::move(v);
}
void jc(const xml::Event& ev, ParaState& p) {
  if (auto v = attr(ev, "w:val")) {
    p.d.align = jc_align_code(*v);
    p.d.distribute = *v == "distribute";
  }
}
void spacing(const xml::Event& ev, ParaState& p) {
  if (autospacing(ev, "w:beforeAutospacing")) p.d.before_px = util::kAutoSpacePx;
  else if (auto v = twips_attr(ev, "w:before")) p.d.before_px = v;
  if (autospacing(ev, "w:afterAutospacing")) p.d.after_px = util::kAutoSpacePx;
  else if (auto v = twips_attr(ev, "w:after")) p.d.after_px = v;
  auto rule = attr(ev, "w:lineRule");
  auto line = num_f32(attr(ev, "w:line"));
  if (line) {
    if (!rule || *rule == "auto") p.d.line = *line / 240.0f;
    else if (*rule == "atLeast") p.d.fixed_line = LineHeight{util::twips_px(*line), 0};
    else if (*rule == "exact") p.d.fixed_line = LineHeight{util::twips_px(*line), 1};
  }
}
void indents(const xml::Event& ev, ParaState& p) {
  if (auto v = ev.attr("w:left") ? twips_attr(ev, "w:left") : twips_attr(ev, "w:start")) p.d.left_px = v;
  if (auto v = ev.attr("w:right") ? twips_attr(ev, "w:right") : twips_attr(ev, "w:end")) p.d.right_px = v;
  if (auto v = twips_attr(ev, "w:firstLine")) p.first_line = v;
  if (auto v = twips_attr(ev, "w:hanging")) p.hanging = v;
  if (auto v = num_f32(attr(ev, "w:leftChars"))) p.left_chars = v;
  if (auto v = num_f32(attr(ev, "w:firstLineChars"))) p.first_chars = v;
}
void shading(const xml::Event& ev, ParaState& p) {
  if (auto c = util::hex6(attr(ev, "w:fill"))) p.d.shading = c;
}
void tab(const xml::Event& ev, ParaState& p) {
  if (p.d.tabs.size() >= limits::kMaxTabStops) return;
  if (auto t = util::tab_stop(ev)) p.d.tabs.push_back(*t);
}
// An on/off switch into a DirectPara field (a bool, or an optional one that keeps "not written").
template <auto Field>
void flag(const xml::Event& ev, ParaState& p) {
  p.d.*Field = val_on(ev);
}
void bidi(const xml::Event& ev, ParaState& p) { p.bidi = val_on(ev); }

void num_id(const xml::Event& ev, ParaState& p) {
  if (!p.num_id && !p.level_set) p.level = 0;
  p.num_id = attr(ev, "w:val").value_or(std::string());
}
// w:ilvl comes before w:numId in schema order: the level it gives must survive the numId.
void level(const xml::Event& ev, ParaState& p) {
  p.level = util::num_u32(attr(ev, "w:val")).value_or(0);
  p.level_set = true;
}

}  // namespace ppr

constexpr ParaRow kParaProps[] = {
    {"w:pStyle", ppr::style},
    {"w:keepNext", ppr::flag<&DirectPara::keep_next>},
    {"w:keepLines", ppr::flag<&DirectPara::keep_lines>},
    {"w:pageBreakBefore", ppr::flag<&DirectPara::page_break_before>},
    {"w:widowControl", ppr::flag<&DirectPara::widow_control>},
    {"w:shd", ppr::shading},
    {"w:tab", ppr::tab},  // inside w:tabs
    {"w:bidi", ppr::bidi},
    {"w:spacing", ppr::spacing},
    {"w:ind", ppr::indents},
    {"w:contextualSpacing", ppr::flag<&DirectPara::contextual_spacing>},
    {"w:jc", ppr::jc},
};
constexpr ParaRow kNumberingProps[] = {
    {"w:ilvl", ppr::level},
    {"w:numId", ppr::num_id},
};

// The children of the paragraph mark's w:rPr: what a list label takes from the mark.
using MarkRow = util::ElementRow<ParaState&, const Theme&>;
namespace mark {

void fonts(const xml::Event& ev, ParaState& p, const Theme& theme) {
  auto ascii = attr(ev, "w:ascii");
  auto theme_font = attr(ev, "w:asciiTheme");
  if (auto f = resolve_font(ascii, theme_font, theme)) p.mark_family = f;
  if (auto o = resolve_orig(ascii, theme_font, theme)) {
    p.d.mark_font = o;  // for the line-height ratio
    p.mark_font = std::move(o);
  }
}
void bold(const xml::Event& ev, ParaState& p, const Theme&) { p.mark_bold = val_on(ev); }
void italic(const xml::Event& ev, ParaState& p, const Theme&) { p.mark_italic = val_on(ev); }
void colour(const xml::Event& ev, ParaState& p, const Theme&) {
  if (auto c = util::hex6(attr(ev, "w:val"))) p.mark_colour = c;
}
void size(const xml::Event& ev, ParaState& p, const Theme&) {
  if (auto v = num_f32(attr(ev, "w:val"))) p.d.mark_size = util::size_from_half_pt(*v);
}

}  // namespace mark

constexpr MarkRow kMarkProps[] = {
    {"w:rFonts", mark::fonts},
    {"w:b", mark::bold},
    {"w:i", mark::italic},
    {"w:color", mark::colour},
    {"w:sz", mark::size},
};

}  // namespace

bool body_mode(std::uint32_t mode) { return mode != 0; }

std::string attrs_as_written(const xml::Event& ev) {
  std::string out;
  for (const xml::Attr& a : ev.attrs()) {
    out.push_back(' ');
    out += a.name;
    out += "=\"";
    if (a.quote == '"') {
      out += a.raw;
    } else {
      for (char c : a.raw) {
        if (c == '"') out += "&quot;";
        else out.push_back(c);
      }
    }
    out.push_back('"');
  }
  return out;
}

Reader::Reader(std::string_view xml_text, const DocDefaults& defaults_, const Styles& styles_, const Theme& theme_,
               std::uint32_t mode_, std::optional<PartCtx> ctx_)
    : xml(part_reader(xml_text)), text(xml_text), defaults(defaults_), styles(styles_), theme(theme_), mode(mode_),
      ctx(ctx_), budget(limits::current_budget() ? *limits::current_budget() : own_budget) {
  // Section types, so that a section end knows whether the next section starts a new page.
  constexpr std::string_view kSect = "<w:sectPr";
  for (std::size_t at = text.find(kSect); at != std::string_view::npos && section_types.size() < limits::kMaxParagraphs;) {
    std::size_t end = text.find("</w:sectPr>", at);
    if (end == std::string_view::npos) end = text.size();
    const std::size_t back = at > 60 ? at - 60 : 0;
    if (text.substr(back, at - back).find("<w:sectPrChange") == std::string_view::npos) {
      std::string_view sect = text.substr(at, end - at);
      if (std::size_t change = sect.find("<w:sectPrChange"); change != std::string_view::npos) sect = sect.substr(0, change);
      section_types.push_back(attr_after(sect, "<w:type", "w:val=\""));
    }
    at = text.find(kSect, std::max(end, at + kSect.size()));
  }
}

std::vector<Block> Reader::run() {
  // Another part of this loading already used the budget up: nothing more is read.
  if (budget.paragraphs_full() || budget.text_full()) {
    cut(budget.paragraphs_full() ? limits::kCutParagraphs : limits::kCutText, true);
    return {};
  }
  while (!stopped) {
    auto ev = xml.next();
    if (!ev) break;
    switch (ev->kind) {
      case xml::Kind::Start:
        if (skip > 0) {
          ++skip;
          if (mc_local(ev->name) == "AlternateContent") alternate.emplace_back();
        } else {
          on_start(*ev, false);
        }
        break;
      case xml::Kind::Empty:
        if (skip == 0) on_start(*ev, true);
        break;
      case xml::Kind::End:
        if (skip > 0) {
          --skip;
          if (mc_local(ev->name) == "AlternateContent" && !alternate.empty()) alternate.pop_back();
        } else {
          on_end(*ev);
        }
        break;
      case xml::Kind::Text:
      case xml::Kind::CData:
      case xml::Kind::Ref:
        if (skip == 0) on_text(*ev);
        break;
      default:
        break;
    }
  }
  if (xml.error()) {
    // Malformed XML: everything read before the fault is shown, the paragraph and the tables it
    // broke off in as far as they were read (a document laid out in one table would show
    // nothing otherwise), and the user is told the file is damaged.
    cut(limits::kCutDamaged);
    close_open();
  } else if (stopped) {
    // A cap ended the walk: what was read of the open paragraph and tables is shown.
    close_open();
  }
  return std::move(out);
}

void Reader::cut(std::uint32_t what, bool stop_reading) {
  budget.cuts |= what;
  if (stop_reading) stopped = true;
}

void Reader::close_open() {
  skip = 0;
  if (para.open) {
    if (cur.open && !cur.run.text.empty()) para.runs.push_back(std::move(cur.run));
    cur = RunState{};
    para.in_ppr = para.in_sectpr = false;
    const bool was_stopped = stopped;
    stopped = false;  // the paragraph in hand is still pushed
    finish_para();
    stopped = was_stopped;
  }
  while (!tables.empty()) {
    if (tables.back().open_cell) on_table_end("w:tc");
    if (!tables.back().open_row.empty()) on_table_end("w:tr");
    on_table_end("w:tbl");
  }
}

bool Reader::on_alternate_content(const xml::Event& ev, bool start) {
  auto local = mc_local(ev.name);
  if (!local) return false;
  if (!start) {
    if (*local == "AlternateContent" && !alternate.empty()) alternate.pop_back();
    return true;
  }
  if (*local == "AlternateContent") {
    alternate.emplace_back();
  } else if (*local == "Choice") {
    auto req = ev.attr("Requires");
    // One choice at most is read: a second known one would show the same content twice.
    const bool take = requires_known(req ? req->raw : std::string_view()) && (alternate.empty() || !alternate.back().choice_taken);
    if (take) {
      if (!alternate.empty()) alternate.back().choice_taken = true;
    } else {
      skip_subtree();
    }
  } else if (alternate.empty() || alternate.back().choice_taken) {
    if (!alternate.empty()) alternate.back().fallback_skipped = true;
    skip_subtree();
  }
  return true;
}

void Reader::on_start(const xml::Event& ev, bool empty) {
  const std::string_view n = ev.name;
  if (mc_local(n)) {
    if (!empty) on_alternate_content(ev, true);
    return;
  }
  if (std::find(std::begin(kOldProperties), std::end(kOldProperties), n) != std::end(kOldProperties) ||
      n == "w:txbxContent") {
    // Text boxes are made from w:txbxContent by the drawing reader; without it the content is
    // not read in place either.
    if (!empty) skip_subtree();
    return;
  }
  if (on_table_start(ev, empty)) return;
  if (n == "w:p") {
    if (empty) empty_para(ev);
    else para_start(ev);
    return;
  }
  if (!para.open) return;
  if (para.in_ppr) {
    para_property(ev, empty);
    return;
  }
  if (n == "w:pPr") {
    if (!empty) para.in_ppr = true;
    return;
  }
  on_run_start(ev, empty);
}

void Reader::on_end(const xml::Event& ev) {
  const std::string_view n = ev.name;
  if (on_alternate_content(ev, false)) return;
  if (on_table_end(n)) return;
  if (n == "w:p") {
    if (para.open) finish_para();
    return;
  }
  if (!para.open) return;
  if (para.in_ppr) {
    if (para.in_sectpr) {
      if (n == "w:sectPr") section_end();
    } else if (para.in_mark_rpr) {
      if (n == "w:rPr") para.in_mark_rpr = false;
    } else if (n == "w:pPr") {
      para.in_ppr = false;
    } else if (n == "w:numPr") {
      para.in_numpr = false;
    } else if (n == "w:pBdr") {
      para.in_pbdr = false;
    }
    return;
  }
  on_run_end(ev);
}

void Reader::on_text(const xml::Event& ev) {
  if (!para.open) return;
  // Field instructions are bounded: only their first word matters.
  constexpr std::size_t kMaxInstr = 4096;
  if (in_instr) {
    if (ev.kind == xml::Kind::Ref) {
      if (auto c = ev.ref(); c && instr.size() < kMaxInstr) utf8::append(instr, *c);
    } else if (instr.size() < kMaxInstr) {
      instr.append(ev.text.substr(0, kMaxInstr - instr.size()));
    }
    return;
  }
  if (!cur.open || !cur.in_t || !text_taken()) return;
  // A line break in a run's text is w:br's; a line feed or carriage return inside the text
  // element (pretty-printed XML, pandoc's reference document) is white space.
  auto is_eol = [](char32_t c) { return c == '\n' || c == '\r'; };
  if (ev.kind == xml::Kind::Ref) {
    if (auto c = ev.ref()) {
      // A character reference is text as written, never layout of the XML.
      if (cur.t_trim) {
        std::string held = std::exchange(cur.t_pending, std::string());
        // Held white space before the first text that breaks a line is layout, not text.
        if (!cur.t_started && held.find_first_of("\r\n") != std::string::npos) held.clear();
        std::replace_if(held.begin(), held.end(), [&](char ch) { return is_eol(static_cast<unsigned char>(ch)); }, ' ');
        if (!held.empty()) add_run_text(held);
        cur.t_started = true;
      }
      add_run_char(is_eol(*c) ? U' ' : *c);
    }
    return;
  }
  if (in_field_result) return;
  if (!utf8::valid(ev.text)) return;
  std::string_view text = ev.text;
  std::string trimmed;
  if (cur.t_trim) {
    // Edge white space of the element that breaks a line is the XML's pretty-printing: dropped,
    // at its start at once, at its end by holding white space back until text follows it (the
    // end of the element drops it then). Edge spaces alone stay text.
    constexpr std::string_view kWhite = " \t\r\n";
    if (!cur.t_started) {
      const std::size_t first = text.find_first_not_of(kWhite);
      if (first == std::string_view::npos) {
        cur.t_pending.append(text);
        return;
      }
      cur.t_pending.append(text.substr(0, first));
      text.remove_prefix(first);
      cur.t_started = true;
      if (cur.t_pending.find_first_of("\r\n") != std::string::npos) cur.t_pending.clear();
    }
    const std::size_t last = text.find_last_not_of(kWhite);
    if (last == std::string_view::npos) {
      cur.t_pending.append(text);
      return;
    }
    trimmed = std::exchange(cur.t_pending, std::string());
    trimmed.append(text.substr(0, last + 1));
    cur.t_pending.assign(text.substr(last + 1));
    text = trimmed;
  }
  if (text.find_first_of("\n\r") == std::string_view::npos) {
    add_run_text(text);
    return;
  }
  std::string spaced(text);
  std::replace_if(spaced.begin(), spaced.end(), [&](char c) { return is_eol(static_cast<unsigned char>(c)); }, ' ');
  add_run_text(spaced);
}

void Reader::para_start(const xml::Event& ev) {
  para = ParaState{};
  cur = RunState{};
  hyperlink.reset();
  para.open = true;
  para.start = ev.span.begin;
  para.d.widow_control = defaults.widow_control;
}

void Reader::para_property(const xml::Event& ev, bool empty) {
  const std::string_view n = ev.name;
  ParaState& p = para;
  if (p.in_sectpr) {
    section_property(ev);
    return;
  }
  if (n == "w:sectPr") {
    p.col_count = 1;
    p.col_widths.clear();
    p.col_gap = kDefaultColumnGapPx;
    p.col_separator = false;
    p.section_end = true;
    p.in_sectpr = true;
    if (empty) section_end();
    return;
  }
  if (p.in_mark_rpr) {
    if (const MarkRow* row = util::find_row(kMarkProps, n)) row->read(ev, p, theme);
    return;
  }
  if (n == "w:rPr") {
    if (!empty) p.in_mark_rpr = true;
    return;
  }
  if (n == "w:pBdr") {
    if (!empty) p.in_pbdr = true;
    return;
  }
  if (p.in_pbdr) {
    const int side = util::border_side_index(n);
    if (side >= 0) p.d.borders[static_cast<std::size_t>(side)] = util::border_line(ev);
    return;
  }
  if (n == "w:numPr") {
    p.own_numpr = true;
    p.num_id.reset();
    p.level = 0;
    p.level_set = false;
    if (!empty) p.in_numpr = true;
    return;
  }
  if (p.in_numpr) {
    if (const ParaRow* row = util::find_row(kNumberingProps, n)) row->read(ev, p);
    return;
  }
  if (const ParaRow* row = util::find_row(kParaProps, n)) row->read(ev, p);
}

void Reader::section_property(const xml::Event& ev) {
  const std::string_view n = ev.name;
  if (n == "w:cols") {
    auto num = util::num_u32(attr(ev, "w:num"));
    // A section of zero columns has nowhere to put its text: it counts as one.
    para.col_count = num && *num >= 1 && *num <= 255 ? static_cast<std::uint8_t>(*num) : 1;
    para.col_gap = twips_attr(ev, "w:space").value_or(kDefaultColumnGapPx);
    para.col_separator = ev.attr("w:sep") && on_off(attr(ev, "w:sep"));
  } else if (n == "w:col") {
    if (auto w = twips_attr(ev, "w:w")) para.col_widths.push_back(*w);
  }
}

void Reader::section_end() {
  para.in_sectpr = false;
  if (!body_mode(mode)) return;
  if (para.col_widths.size() != para.col_count) para.col_widths.clear();
  ++section_index;
  const bool continuous = section_index < section_types.size() && section_types[section_index] == "continuous";
  para.page_break_needed = !continuous;
  para.pending_columns = true;
}

const DocDefaults& Reader::para_defaults() const {
  if (!tables.empty() && tables.back().style_defaults) return *tables.back().style_defaults;
  return defaults;
}

void Reader::push(Block block, std::vector<std::uint64_t> sources) {
  if (block.get<Para>()) {
    if (budget.paragraphs_full()) {
      cut(limits::kCutParagraphs, true);
      return;
    }
    ++budget.paragraphs;
  }
  if (tables.empty()) {
    out.push_back(std::move(block));
    out_sources.insert(out_sources.end(), sources.begin(), sources.end());
    return;
  }
  if (!tables.back().open_cell) return;  // inside a table but outside any cell: lost
  tables.back().open_cell->blocks.push_back(std::move(block));
  auto& cell = table_sources.back().cell;
  if (!cell) cell.emplace();
  cell->insert(cell->end(), sources.begin(), sources.end());
}

void Reader::finish_para() {
  hyperlink.reset();
  ParaState& p = para;
  const DocDefaults& defs = para_defaults();
  const ParaProps props = styles.resolve(p.d.style_id, defs);

  // The first-line indent build_para receives; a negative value is a hanging indent.
  std::optional<float> first;
  if (const std::optional<float> hanging = p.hanging ? p.hanging : props.hanging) {
    first = p.first_line && *p.first_line == 0.0f && !p.hanging ? 0.0f : -*hanging;
  } else if (p.first_line) {
    first = p.first_line;
  } else if (props.first_line != 0.0f) {
    first = props.first_line;
  }
  std::optional<float> left = p.d.left_px;

  // Indents in hundredths of a character.
  bool chars_indent = false;
  bool chars_left_note = false;
  const std::optional<float> first_chars = p.first_chars ? p.first_chars : props.first_line_chars;
  const std::optional<float> left_chars = p.left_chars ? p.left_chars : props.left_chars;
  if (!p.d.style_id && !p.own_numpr) {
    if (first_chars) {
      if (first && std::fabs(*first) > 1.0f) chars_indent = true;
      first = props.size_px * std::max(*first_chars / 100.0f, 0.0f);
    }
    if (left_chars) {
      if (left.value_or(props.left_px) > 1.0f) chars_indent = true;
      left = props.size_px * std::max(*left_chars / 100.0f, 0.0f);
    }
  } else if (!p.d.style_id && p.own_numpr) {
    chars_left_note = left_chars && p.d.left_px.value_or(props.left_px) > 1.0f;
  }

  // List label.
  const std::optional<std::string> list_id = p.num_id ? p.num_id : props.num_id;
  const std::uint32_t level = p.num_id || p.level_set ? p.level : props.ilvl;
  bool labelled = false;
  std::uint8_t align = p.d.align;
  if (ctx && ctx->numbering && !ctx->in_header_footer && list_id && !list_id->empty() && *list_id != "0") {
    if (auto label = ctx->numbering->next_label(*list_id, level)) {
      labelled = true;
      const NumLvl& lvl = label->lvl;
      RawRun r;
      r.text = std::move(label->text);
      r.text += lvl.suffix;
      r.orig_family = !lvl.font.empty() ? std::optional<std::string>(lvl.font) : p.mark_font;
      r.family = p.mark_family;
      r.colour = p.mark_colour;
      r.bold = p.mark_bold;
      r.italic = p.mark_italic;
      r.size_px = lvl.size_px ? lvl.size_px : p.d.mark_size;
      p.d.label_len = r.text.size();
      p.runs.insert(p.runs.begin(), std::move(r));
      if (align == kAlignNotGiven && lvl.jc) align = label_jc_code(*lvl.jc);
      const float L = lvl.left_px.value_or(0.0f);
      const float H = lvl.hanging.value_or(0.0f);
      // Only a level without indents puts its text at the margin: one whose hanging indent
      // equals a left indent (pandoc's lists, Word's heading lists) has its label at the margin
      // and its text, wrapped lines included, at the left indent, like any other level.
      if ((std::fabs(L - H) < 2.0f && L < 2.0f) || chars_left_note) {
        left = 0.0f;
        first = 0.0f;
      } else {
        if (!left) left = L;
        if (!first && lvl.hanging) first = -H;
      }
      const std::uint8_t effective = align != kAlignNotGiven ? align : props.align;
      if (effective != 1 && left) p.d.tabs.insert(p.d.tabs.begin(), TabStop{*left, 0, 0});
      p.d.list_membership = NumRef{*list_id, static_cast<std::uint16_t>(std::min<std::uint32_t>(level, 0xFFFF))};
    }
  }

  const bool stopped = suppress;
  // A paragraph that carries a section end or follows a stopped intake is kept only when it
  // shows something: text, or (ending a section) a picture, which would be lost otherwise.
  const bool shows = std::any_of(p.runs.begin(), p.runs.end(), [](const RawRun& r) { return !r.text.empty(); }) ||
                     (p.section_end && !stopped && !p.d.images.empty());
  const std::optional<std::string> style_id = p.d.style_id;
  DirectPara d = std::move(p.d);
  d.align = align;
  d.left_px = left;
  d.first_line = first;
  d.numbered = p.own_numpr;
  d.zero_first_line = p.own_numpr && !labelled;
  d.chars_indent = chars_indent;
  Para built = build_para(std::move(p.runs), styles, props, defs, std::move(d));
  built.rtl = p.bidi;
  built.objects = std::move(p.objects);

  // Same-list spacing between body paragraphs: "auto" space is not put between items of one list.
  if (tables.empty()) {
    if (list_id && prev_list && *list_id == *prev_list) {
      if (built.autospace_before) built.space_before = 0.0f;
      if (!out.empty()) {
        if (Para* last = out.back().get<Para>(); last && std::fabs(last->space_after - util::kAutoSpacePx) < 0.01f) {
          last->space_after = 0.0f;
        }
      }
    }
    prev_list = list_id;
  }

  if (!(p.section_end || stopped) || shows) {
    trace_para(built, style_id);
    push(Block(std::move(built)), {p.start});
  }
  if (p.pending_columns) {
    push(Block(Columns{std::move(p.col_widths), p.col_gap, p.col_count, p.col_separator}), {});
    if ((mode & kModeBody) != 0 && p.page_break_needed) push(Block(PageBreak{}), {});
  }
  para = ParaState{};
  cur = RunState{};
}

void Reader::empty_para(const xml::Event& ev) {
  if (!suppress) {
    DirectPara d;
    d.widow_control = defaults.widow_control;
    Para built = build_para({}, styles, para_defaults(), std::move(d));
    trace_para(built, std::nullopt);
    push(Block(std::move(built)), {ev.span.begin});
  }
  suppress = false;
}

void Reader::hard_break(bool page) {
  if (!body_mode(mode)) {
    if (page) suppress = true;
    return;
  }
  flush_run();
  if (!para.runs.empty()) {
    // The piece before the break: the paragraph's own values, but it neither ends with space
    // after nor starts with a page break, a first-line indent or a list label.
    DirectPara d = para.d;
    d.after_px = 0.0f;
    d.page_break_before = false;
    d.first_line.reset();
    d.numbered = para.own_numpr;
    d.zero_first_line = para.own_numpr;
    d.images = std::move(para.d.images);
    para.d.images.clear();
    d.kept_markup.clear();
    d.list_membership.reset();
    d.label_len = 0;
    Para piece = build_para(std::move(para.runs), styles, para_defaults(), std::move(d));
    para.runs.clear();
    piece.rtl = para.bidi;
    piece.objects = std::move(para.objects);
    para.objects.clear();
    push(Block(std::move(piece)), {para.start});
  }
  push(page ? Block(PageBreak{}) : Block(ColumnBreak{}), {});
}

void Reader::trace_para(const Para& p, const std::optional<std::string>& style_id) const {
#ifndef __EMSCRIPTEN__
  const bool orig = zaza::base::trace_on("DBG_ORIG"), csp = zaza::base::trace_on("DBG_CSP"),
             tabs = zaza::base::trace_on("DBG_TABS"), dbg_para = zaza::base::trace_on("DBG_PARA");
  if (!orig && !csp && !tabs && !dbg_para) return;
  std::string all;
  for (const StyledRun& r : p.runs) all += r.text;
  if (orig && all.starts_with("\u2022")) {
    for (std::size_t i = 0; i < std::min<std::size_t>(p.runs.size(), 2); ++i) {
      const StyledRun& r = p.runs[i];
      zaza::base::trace_line(fmt::format("ORIG {:?} orig={:?} px={:.1f} family={:?}", utf8::first_chars(r.text, 6), r.font,
                                         r.size, r.family));
    }
  }
  if (csp && all.find("Trưởng bộ phận") != std::string::npos) {
    for (const StyledRun& r : p.runs) {
      zaza::base::trace_line(fmt::format("CSP {:?} cspace={:.1f} px={:.1f}", utf8::first_chars(r.text, 10), r.spacing, r.size));
    }
  }
  if (tabs && !p.tabs.empty()) {
    std::string list = "[";
    for (const TabStop& t : p.tabs) {
      if (list.size() > 1) list += ", ";
      list += fmt::format("{:.1f}/{}{}", t.pos, t.align, t.leader ? "/dots" : "");
    }
    list += "]";
    zaza::base::trace_line(fmt::format("tabs={} has_tab_char={} txt={:?}", list, all.find('\t') != std::string::npos,
                                       utf8::first_chars(all, 30)));
  }
  if (dbg_para) {
    static constexpr char kAlign[] = "LCRJSE";
    zaza::base::trace_line(fmt::format(
        "para style={} px={:.1f} before={:.1f} after={:.1f} line={:.2f} indent={:.1f} first={:.1f} align={} runs={} txt={:?}",
        style_id ? fmt::format("{:?}", *style_id) : std::string("none"), p.mark_size, p.space_before, p.space_after,
        p.line_mult, p.indent_left, p.indent_first, p.align < 6 ? kAlign[p.align] : '?', p.runs.size(),
        p.runs.empty() ? std::string_view() : utf8::first_chars(p.runs[0].text, 12)));
  }
#else
  (void)p;
  (void)style_id;
#endif
}

}  // namespace body

std::optional<std::string_view> mc_local(std::string_view qname) {
  if (qname.size() < 3 || qname[2] != ':') return std::nullopt;
  const std::string_view prefix = qname.substr(0, 2);
  if (prefix != "mc" && prefix != "ve") return std::nullopt;
  const std::string_view local = qname.substr(3);
  for (std::string_view known : {"AlternateContent", "Choice", "Fallback"}) {
    if (local == known) return known;
  }
  return std::nullopt;
}

std::vector<Block> parse_blocks_with_sources(std::string_view xml, const DocDefaults& defaults, const Styles& styles,
                                             const Theme& theme, std::uint32_t mode, std::optional<PartCtx> ctx,
                                             std::vector<std::uint64_t>& para_sources) {
  body::Reader reader(xml, defaults, styles, theme, mode, ctx);
  std::vector<Block> out = reader.run();
  para_sources = std::move(reader.out_sources);
  return out;
}

std::vector<Block> parse_blocks_mode(std::string_view xml, const DocDefaults& defaults, const Styles& styles,
                                     const Theme& theme, std::uint32_t mode, std::optional<PartCtx> ctx) {
  std::vector<std::uint64_t> sources;
  return parse_blocks_with_sources(xml, defaults, styles, theme, mode, ctx, sources);
}

}  // namespace dadedi_zod::docx
