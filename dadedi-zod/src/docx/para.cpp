// Paragraph and run construction: the run cascade, tab merging, block filing, heading levels,
// highlight colours and the w:lang re-serialiser.
#include "docx/para.hpp"

#include <algorithm>
#include <cmath>
#include <set>


#include "docx/read_util.hpp"
#include "layout/fonts.hpp"
#include "zaza/base/hash.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/base/ascii.hpp"
#include "zaza/text/casemap.hpp"

namespace dadedi_zod::docx {
namespace {

namespace utf8 = zaza::base::utf8;
using zaza::base::round_to_int;

// Text colour of runs that no level of the cascade colours.
constexpr Rgb kDefaultTextColour{20, 22, 28};
// Word keeps w:position within ±1584 pt; so does the model.
constexpr std::int32_t kMaxPositionHp = 3168;
// Bounds the walk along basedOn in heading_level, so styles that are based on each other in a
// circle end at level 0 instead of looping forever.
constexpr int kMaxHeadingSteps = 16;

// Packs an optional switch into one byte: 0 is written as off, 1 is written as on, 2 is not
// written. The third value keeps a run that says "not bold" apart from one that says nothing.
std::uint8_t tri(const std::optional<bool>& b) { return b ? (*b ? 1 : 0) : 2; }

// An explicit false counts as a value, so a run that turns bold off wins over a style that turns
// it on. The paragraph level is not optional, so there is a result in every case.
template <class T>
T first_of(const std::optional<T>& own, const std::optional<T>& style, T para) {
  return own ? *own : style ? *style : para;
}

// The level a style id names by itself: 1 for "title", n for "heading n".
std::optional<std::uint8_t> level_of_id(std::string_view id) {
  std::string n;
  // Case and ASCII white space are dropped before comparing, so "Heading 2" and "heading2" are the
  // same id.
  for (char c : id) {
    if (!zaza::base::is_ascii_space(c)) n.push_back(zaza::base::ascii_lower(c));
  }
  if (n == "title") return 1;
  if (!n.starts_with("heading")) return std::nullopt;
  // The rest after the seven letters of "heading" must be a number up to 255, which is then forced
  // into 1..6: "heading9" gives 6 and "heading0" gives 1.
  auto v = zaza::base::parse_u64(std::string_view(n).substr(7));
  if (!v || *v > 255) return std::nullopt;
  return static_cast<std::uint8_t>(zaza::base::clamp_lo_hi<std::uint64_t>(*v, 1, 6));
}

// Keeps what the run itself says, apart from the resolved values. It moves most strings out of the
// raw run, so it has to come after everything else that reads them.
DirectFmt direct_fmt(RawRun& r) {
  DirectFmt f;
  f.font = r.orig_family;
  f.rstyle = std::move(r.style_id);
  f.highlight = std::move(r.highlight_name);
  f.lang = std::move(r.lang_attrs);
  f.underline_style = std::move(r.underline_style);
  f.href = std::move(r.hyperlink_attrs);
  f.raw_xml = std::move(r.math_xml);
  f.revision = std::move(r.revision);
  f.insertion = std::move(r.insertion);
  f.comment = r.comment;
  f.more_comments = std::move(r.more_comments);
  // Pixels at 300 per inch become half points at 144 per inch: 50 px * 144 / 300 = 24 half points,
  // which is 12 pt.
  if (r.size_px) f.size_hp = round_to_int<std::uint32_t>(*r.size_px * 144.0f / 300.0f);
  if (r.char_spacing_px) f.spacing_tw = round_to_int<std::int32_t>(*r.char_spacing_px / kPxPerTwip);
  if (r.position_px) {
    // The limit is applied after the conversion, in half points: 10000 px would be 4800 and is
    // stored as 3168.
    f.position_hp = zaza::base::clamp_lo_hi(round_to_int<std::int32_t>(*r.position_px * 144.0f / 300.0f),
                                            -kMaxPositionHp, kMaxPositionHp);
  }
  f.color = r.colour;
  f.shading = r.shading;
  f.char_border = r.border_colour;
  f.has_vert = r.vert_align != 0;
  f.vert = r.vert_align;
  f.no_save = r.math_continuation;
  f.src_start = r.src_start;
  f.src_end = r.src_end;
  f.src_hash = r.src_hash;
  f.b = tri(r.bold);
  f.i = tri(r.italic);
  f.u = tri(r.underline);
  f.strike = tri(r.strike);
  f.small_caps = tri(r.small_caps);
  f.caps = tri(r.caps);
  f.dstrike = tri(r.double_strike);
  f.effects = r.effects_on;
  f.effects_off = r.effects_off;
  return f;
}

}  // namespace

std::optional<std::int32_t> comment_model_id(std::string_view id) {
  const auto v = zaza::base::parse_u64(id);
  // The number that stands for id 0 is itself refused, or a comment with that id in the file would
  // be mistaken for comment 0. What passes fits the signed 32-bit result.
  if (!v || *v >= static_cast<std::uint64_t>(kCommentIdZero)) return std::nullopt;
  return *v == 0 ? kCommentIdZero : static_cast<std::int32_t>(*v);
}

std::optional<std::int32_t> comment_markup_id(std::string_view markup) {
  if (!markup.starts_with("<w:commentRangeStart") && !markup.starts_with("<w:commentRangeEnd") &&
      !markup.starts_with("<w:commentReference")) {
    return std::nullopt;
  }
  // The leading space keeps an attribute whose name merely ends in w:id from matching. The 7 added
  // below is the length of the searched text, so the rest starts at the first character of the
  // value.
  const std::size_t at = markup.find(" w:id=\"");
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = markup.substr(at + 7);
  // Without a closing quote the whole remainder is handed on, and it then has to parse as a
  // number.
  return comment_model_id(rest.substr(0, rest.find('"')));
}

std::vector<StyledRun> run_cascade(std::vector<RawRun>&& runs, const ParaProps& props, const Styles& styles) {
  std::vector<StyledRun> out;
  out.reserve(runs.size());
  for (RawRun& r : runs) {
    // A run without a character style gets an empty definition, so each lookup falls through to
    // the paragraph's value.
    const StyleDef cs = r.style_id ? styles.resolve_char(*r.style_id) : StyleDef{};
    StyledRun s;
    const bool caps = first_of(r.caps, cs.caps, props.caps);
    // Capitals are made in the text itself, for caps from any level but for small caps only from
    // the run's own setting. The text is moved only when it is not converted.
    s.text = caps || r.small_caps.value_or(false) ? zaza::text::to_upper(r.text) : std::move(r.text);
    s.font = r.orig_family ? *r.orig_family : cs.orig_family ? *cs.orig_family : props.orig_family;
    s.family = first_of(r.family, cs.family, props.family);
    // A highlight hides the run's shading when both are given; direct_fmt still keeps the two
    // separately.
    s.background = r.highlight ? r.highlight : r.shading;
    s.size = first_of(r.size_px, cs.size_px, props.size_px);
    s.spacing = r.char_spacing_px.value_or(0.0f);
    s.baseline_shift = r.position_px.value_or(0.0f);
    s.bold = first_of(r.bold, cs.bold, props.bold);
    s.italic = first_of(r.italic, cs.italic, props.italic);
    s.underline = first_of(r.underline, cs.underline, props.underline);
    s.strike = first_of(r.strike, cs.strike, props.strike);
    s.small_caps = r.small_caps.value_or(false);
    // The paragraph style's colour is the last level of the cascade, as for every other property.
    s.color = r.colour ? *r.colour : cs.colour ? *cs.colour : props.colour.value_or(kDefaultTextColour);
    s.vert = r.vert_align;
    // This stays after all reads of the raw run, because the call empties its strings, style_id
    // among them.
    s.fmt = direct_fmt(r);
    out.push_back(std::move(s));
  }
  return out;
}

// Resolves the paragraph style and hands over to the overload below; the id is still needed there,
// so it is only read here.
Para build_para(std::vector<RawRun>&& runs, const Styles& styles, const DocDefaults& defaults, DirectPara&& d) {
  const ParaProps props = styles.resolve(d.style_id, defaults);
  return build_para(std::move(runs), styles, props, defaults, std::move(d));
}

Para build_para(std::vector<RawRun>&& runs, const Styles& styles, const ParaProps& props, const DocDefaults& defaults,
                DirectPara&& d) {
  Para p;
  p.runs = run_cascade(std::move(runs), props, styles);
  // The first run counts as the list label only when its text is exactly label_len bytes long
  // after the cascade.
  if (d.label_len > 0 && !p.runs.empty() && p.runs.front().text.size() == d.label_len) p.runs.front().fmt.list_label = true;

  // Direct spacing wins as a group. A direct fixed height comes first, with a multiple of 1.0
  // unless one is given; a direct multiple alone also keeps the style's fixed height out. Only
  // when neither is given do the style's values apply.
  if (d.fixed_line) {
    p.line_height = d.fixed_line;
    p.line_mult = d.line.value_or(1.0f);
  } else if (d.line) {
    p.line_mult = *d.line;
  } else {
    p.line_mult = props.line;
    if (props.fixed_line.rule != 2) p.line_height = props.fixed_line;
  }

  if (!props.tabs.empty()) {
    p.tabs = props.tabs;
    merge_tabs(p.tabs, d.tabs);
  } else {
    // With no style tabs to remove, a clearing entry has nothing to act on and is left out of the
    // model.
    for (const TabStop& t : d.tabs) {
      if (t.align != kTabClear) p.tabs.push_back(t);
    }
  }

  // The line ratio needs both names: the font that was asked for and the family that is used in
  // its place. The paragraph mark's own font replaces the style's for both.
  const std::string_view requested = d.mark_font ? std::string_view(*d.mark_font) : std::string_view(props.orig_family);
  const std::string_view family = d.mark_font ? map_font_family(*d.mark_font) : props.family;
  p.line_ratio = substituted_line_ratio(requested, family);

  // A paragraph that names no style hashes like one that names the default paragraph style
  // outright.
  if (d.style_id) p.style_hash = zaza::base::fnv1a32(*d.style_id);
  else if (styles.default_para_style) p.style_hash = zaza::base::fnv1a32(*styles.default_para_style);
  else p.style_hash = zaza::base::kFnv32Basis;

  p.lead_xml = std::move(d.kept_markup);
  // A comment whose range holds text of this paragraph is carried by its runs, and a save writes
  // its anchors around them; the anchors of a comment over no text stay as read.
  std::set<std::int32_t> carried;
  for (const StyledRun& r : p.runs) {
    if (r.fmt.comment) carried.insert(*r.fmt.comment);
    carried.insert(r.fmt.more_comments.begin(), r.fmt.more_comments.end());
  }
  if (!carried.empty()) {
    std::erase_if(p.lead_xml, [&](const std::string& x) {
      // Markup that is not a comment anchor yields no id and is therefore kept.
      const auto id = comment_markup_id(x);
      return id && carried.count(*id) != 0;
    });
  }
  p.images = std::move(d.images);
  p.num = std::move(d.list_membership);
  // Borders are taken as a set: one direct border replaces all four of the style's. With only a
  // top border given directly, the style's left, bottom and right ones disappear.
  const bool direct_borders = std::any_of(d.borders.begin(), d.borders.end(), [](const Border& b) { return b.has_value(); });
  const Borders& borders = direct_borders ? d.borders : props.borders;
  p.border_top = borders[0];
  p.border_left = borders[1];
  p.border_bottom = borders[2];
  p.border_right = borders[3];
  p.family = props.family;
  p.label_len = d.label_len;
  p.note_id = 0;
  p.shading = d.shading ? d.shading : props.shading;
  p.space_before = d.before_px.value_or(props.before_px);
  p.space_after = d.after_px.value_or(props.after_px);
  p.indent_left = d.left_px.value_or(props.left_px);
  p.indent_right = d.right_px.value_or(props.right_px);
  // The zero flag wins even over a first-line indent written on the paragraph.
  p.indent_first = d.zero_first_line ? 0.0f : d.first_line.value_or(props.first_line);
  p.mark_size = d.mark_size.value_or(props.size_px);
  p.default_tab = defaults.tab_interval_px;
  // Tested on the resolved spacing, with a small tolerance because it is a float that may come
  // from a unit conversion.
  p.autospace_before = std::fabs(p.space_before - util::kAutoSpacePx) < 0.01f;
  p.tab_flag = d.chars_indent;
  p.kerning = props.kern;
  p.page_break_before = d.page_break_before.value_or(props.page_break_before);
  p.keep_next = d.keep_next.value_or(props.keep_next);
  p.keep_lines = d.keep_lines.value_or(props.keep_lines);
  p.distribute = d.distribute;
  p.widow_control = d.widow_control;
  p.contextual = d.contextual_spacing.value_or(props.contextual_spacing);
  p.compat15 = defaults.modern_compat;
  p.no_leading = defaults.no_leading;
  p.has_direct_numbering = d.numbered;
  p.is_list = d.numbered;
  p.in_notes = false;
  p.align = d.align != kAlignNotGiven ? d.align : props.align;
  p.heading_level = heading_level(d.style_id, styles);
  return p;
}

void push_block(std::vector<TableCtx>& tables, std::vector<Block>& out, Block block) {
  if (tables.empty()) {
    out.push_back(std::move(block));
    return;
  }
  // The last table is the innermost one, so the content of a nested table lands in its own cell
  // and not in the outer one.
  if (auto& cell = tables.back().open_cell) cell->blocks.push_back(std::move(block));
}

std::uint8_t heading_level(const std::optional<std::string>& style_id, const Styles& styles) {
  if (!style_id) return 0;
  std::string id = *style_id;
  for (int step = 0; step < kMaxHeadingSteps; ++step) {
    // The id is tested before the style table is consulted, so "Heading 2" counts even when the
    // table has no such entry. A custom style based on "heading3" gives 3 on the second step.
    if (auto lv = level_of_id(id)) return *lv;
    auto it = styles.table.find(id);
    if (it == styles.table.end() || !it->second.based_on) return 0;
    id = *it->second.based_on;
  }
  return 0;
}

std::optional<Rgb> highlight_rgb(std::string_view name) {
  static constexpr std::pair<std::string_view, Rgb> kTable[] = {
      {"black", {0, 0, 0}},           {"blue", {0, 0, 255}},          {"cyan", {0, 255, 255}},
      {"green", {0, 255, 0}},         {"magenta", {255, 0, 255}},     {"red", {255, 0, 0}},
      {"yellow", {255, 255, 0}},      {"white", {255, 255, 255}},     {"darkBlue", {0, 0, 139}},
      {"darkCyan", {0, 139, 139}},    {"darkGreen", {0, 100, 0}},     {"darkMagenta", {128, 0, 128}},
      {"darkRed", {139, 0, 0}},       {"darkYellow", {128, 128, 0}},  {"darkGray", {169, 169, 169}},
      {"lightGray", {211, 211, 211}},
  };
  // Names are compared with their case, so "darkblue" is not found; an unlisted name gives no
  // colour.
  for (const auto& [n, rgb] : kTable) {
    if (n == name) return rgb;
  }
  return std::nullopt;
}

std::string lang_attrs_text(zaza::xml::Attrs attrs) {
  std::string out;
  std::string scratch;
  for (const zaza::xml::Attr& a : attrs) {
    out.push_back(' ');
    for (std::size_t i = 0; i < a.name.size();) {
      auto d = utf8::decode(a.name, i);
      utf8::append(out, d.cp);
      i += d.len;
    }
    out += "=\"";
    // An attribute whose value cannot be read is still written, with an empty value, so the quotes
    // stay paired.
    if (auto v = a.value(scratch)) out += xml_escape_attr(*v);
    out.push_back('"');
  }
  return out;
}

}  // namespace dadedi_zod::docx
