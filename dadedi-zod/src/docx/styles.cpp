// Style sheet: theme fonts, document defaults, the style table and its cascades.
#include "docx/styles.hpp"

#include <algorithm>
#include <cmath>

#include "docx/read_util.hpp"
#include "layout/limits.hpp"
#include "layout/fonts.hpp"
#include "zaza/base/env.hpp"

namespace dadedi_zod::docx {
namespace {

namespace xml = zaza::xml;
using util::attr;
using util::num_f32;
using util::on_off;

// Defaults of Word's Normal style, used when the file gives no paragraph defaults at all.
constexpr float kNormalLine = 1.1583333f;
// 8 pt at 300 px per inch: 8 * 300 / 72 = 33.33.
constexpr float kNormalAfterPx = 33.333332f;
// Bounds the walk up w:basedOn, so styles that name each other in a circle still end; bases
// further up than the eighth style are ignored.
constexpr std::size_t kMaxChain = 8;

// The text from the first match on, the match itself included; empty when there is none, which
// callers use as the test for a missing element.
std::string_view after(std::string_view text, std::string_view from) {
  std::size_t at = text.find(from);
  return at == std::string_view::npos ? std::string_view() : text.substr(at);
}

// Later definitions of one style id win field by field.
void merge_def(StyleDef& into, StyleDef&& from) {
  // An unset field of the later definition leaves the earlier value alone.
  auto take = [](auto& dst, auto& src) {
    if (src) dst = std::move(src);
  };
  // Tab stops are replaced as a whole list here; stop-by-stop merging happens only between styles
  // of a chain, in resolve.
  if (!from.tabs.empty()) into.tabs = std::move(from.tabs);
  take(into.based_on, from.based_on);
  take(into.orig_family, from.orig_family);
  take(into.family, from.family);
  // The level has no unset state of its own, so num_id decides for both and they move together.
  if (from.num_id) {
    into.num_id = std::move(from.num_id);
    into.ilvl = from.ilvl;
  }
  take(into.size_px, from.size_px);
  take(into.before_px, from.before_px);
  take(into.after_px, from.after_px);
  take(into.line, from.line);
  take(into.fixed_line, from.fixed_line);
  take(into.left_px, from.left_px);
  take(into.right_px, from.right_px);
  take(into.first_line, from.first_line);
  take(into.hanging, from.hanging);
  take(into.first_line_chars, from.first_line_chars);
  take(into.left_chars, from.left_chars);
  take(into.borders, from.borders);
  // Not an optional: NotSet plays the part of the empty value.
  if (from.table_border.state != TableBorder::NotSet) into.table_border = from.table_border;
  take(into.first_row_borders, from.first_row_borders);
  take(into.colour, from.colour);
  take(into.shading, from.shading);
  take(into.bold, from.bold);
  take(into.italic, from.italic);
  take(into.kern, from.kern);
  take(into.caps, from.caps);
  take(into.underline, from.underline);
  take(into.strike, from.strike);
  take(into.keep_next, from.keep_next);
  take(into.keep_lines, from.keep_lines);
  take(into.contextual_spacing, from.contextual_spacing);
  take(into.page_break_before, from.page_break_before);
  take(into.align, from.align);
}

// The properties of a style (its w:pPr and w:rPr children, flattened), by element name.
using StyleRow = util::ElementRow<StyleDef&, const Theme&>;
namespace prop {

// One instance per switch field, chosen by member pointer. A w:val of "0" stores false instead of
// leaving the field unset, so a derived style can turn off what its base turned on.
template <std::optional<bool> StyleDef::*Field>
void flag(const xml::Event& ev, StyleDef& def, const Theme&) {
  def.*Field = on_off(attr(ev, "w:val"));
}
void underline(const xml::Event& ev, StyleDef& def, const Theme&) {
  auto v = attr(ev, "w:val");
  def.underline = !(v && (*v == "none" || *v == "0"));
}
// The value is a size threshold, of which only zero or not zero is kept. A missing or unreadable
// value stores false, which still overrides the base style.
void kern(const xml::Event& ev, StyleDef& def, const Theme&) {
  auto v = util::num_u32(attr(ev, "w:val"));
  def.kern = v && *v != 0;
}
// Half-points to px: 24 (12 pt) gives 24 * 300 / 144 = 50 px. An unreadable value leaves the size
// to be inherited.
void size(const xml::Event& ev, StyleDef& def, const Theme&) {
  if (auto v = num_f32(attr(ev, "w:val"))) def.size_px = util::size_from_half_pt(*v);
}
void colour(const xml::Event& ev, StyleDef& def, const Theme&) {
  if (auto c = util::hex6(attr(ev, "w:val"))) def.colour = c;
}
void shading(const xml::Event& ev, StyleDef& def, const Theme&) {
  if (auto c = util::hex6(attr(ev, "w:fill"))) def.shading = c;
}
void jc(const xml::Event& ev, StyleDef& def, const Theme&) {
  if (auto v = attr(ev, "w:val")) def.align = jc_align_code(*v);
}
// family gets the name after font mapping, orig_family the name as the file gives it. Each is set
// only when it resolves, so an element without either attribute changes nothing.
void fonts(const xml::Event& ev, StyleDef& def, const Theme& theme) {
  auto ascii = attr(ev, "w:ascii");
  auto theme_font = attr(ev, "w:asciiTheme");
  if (auto f = resolve_font(ascii, theme_font, theme)) def.family = f;
  if (auto o = resolve_orig(ascii, theme_font, theme)) def.orig_family = std::move(o);
}
// Works with level in either order: level always leaves num_id set, so a level read first survives
// here, and only a fresh definition starts at level 0. With w:ilvl 2 and then w:numId 5 the result
// is list 5, level 2.
void num_id(const xml::Event& ev, StyleDef& def, const Theme&) {
  if (!def.num_id) def.ilvl = 0;
  def.num_id = attr(ev, "w:val").value_or(std::string());
}
void level(const xml::Event& ev, StyleDef& def, const Theme&) {
  def.ilvl = util::num_u32(attr(ev, "w:val")).value_or(0);
  // merge_def and resolve look at num_id alone, so a style that gives just a level needs one set
  // or its level would be dropped.
  if (!def.num_id) def.num_id = std::string();
}
void tab(const xml::Event& ev, StyleDef& def, const Theme&) {
  if (def.tabs.size() >= limits::kMaxTabStops) return;
  if (auto t = util::tab_stop(ev)) def.tabs.push_back(*t);
}
// Nothing when the attribute is missing or not a number, so the field is inherited. At 300 px per
// inch, 720 twips (half an inch) become 150 px.
std::optional<float> twips_px_attr(const xml::Event& ev, const char* name) {
  auto v = num_f32(attr(ev, name));
  return v ? std::optional<float>(util::twips_px(*v)) : std::nullopt;
}
// Assigns every indent, absent ones included, so a second w:ind in the same definition replaces
// the first entirely. The presence of w:left or w:right, readable or not, decides against w:start
// and w:end.
void indents(const xml::Event& ev, StyleDef& def, const Theme&) {
  def.left_px = ev.attr("w:left") ? twips_px_attr(ev, "w:left") : twips_px_attr(ev, "w:start");
  def.right_px = ev.attr("w:right") ? twips_px_attr(ev, "w:right") : twips_px_attr(ev, "w:end");
  def.first_line = twips_px_attr(ev, "w:firstLine");
  def.hanging = twips_px_attr(ev, "w:hanging");
  def.first_line_chars = num_f32(attr(ev, "w:firstLineChars"));
  def.left_chars = num_f32(attr(ev, "w:leftChars"));
}
void spacing(const xml::Event& ev, StyleDef& def, const Theme&) {
  const bool para = ev.attr("w:before") || ev.attr("w:after") || ev.attr("w:line");
  // Paragraph and run properties share this element name and land in the same definition. Without
  // this return, the run's w:spacing would wipe the paragraph spacing read before it.
  if (ev.attr("w:val") && !para) return;  // character spacing of a run property block
  // Unlike on_off, a missing attribute means off here.
  auto autospace = [&](const char* a) {
    auto v = attr(ev, a);
    return v && (*v == "true" || *v == "1");
  };
  // Automatic spacing wins over a number given beside it.
  def.before_px = autospace("w:beforeAutospacing") ? std::optional<float>(util::kAutoSpacePx) : twips_px_attr(ev, "w:before");
  def.after_px = autospace("w:afterAutospacing") ? std::optional<float>(util::kAutoSpacePx) : twips_px_attr(ev, "w:after");
  auto rule = attr(ev, "w:lineRule");
  auto line = num_f32(attr(ev, "w:line"));
  if (!rule || *rule == "auto") {
    // Under the auto rule the value counts 240ths of a line: 276 gives 1.15.
    def.line = line ? std::optional<float>(*line / 240.0f) : std::nullopt;
  } else if (*rule == "atLeast" || *rule == "exact") {
    // 1 marks an exact height and 0 a minimum; resolve uses 2 for no fixed height. A rule with any
    // other name changes neither line nor fixed_line.
    const std::uint8_t r = *rule == "exact" ? 1 : 0;
    def.fixed_line = line ? std::optional<LineHeight>(LineHeight{util::twips_px(*line), r}) : std::nullopt;
  }
}

}  // namespace prop

// In schema order: the paragraph properties, then the run properties.
constexpr StyleRow kStyleProps[] = {
    {"w:keepNext", prop::flag<&StyleDef::keep_next>},
    {"w:keepLines", prop::flag<&StyleDef::keep_lines>},
    {"w:pageBreakBefore", prop::flag<&StyleDef::page_break_before>},
    {"w:ilvl", prop::level},  // inside w:numPr
    {"w:numId", prop::num_id},
    {"w:shd", prop::shading},
    {"w:tab", prop::tab},  // inside w:tabs
    {"w:spacing", prop::spacing},
    {"w:ind", prop::indents},
    {"w:contextualSpacing", prop::flag<&StyleDef::contextual_spacing>},
    {"w:jc", prop::jc},
    {"w:rFonts", prop::fonts},
    {"w:b", prop::flag<&StyleDef::bold>},
    {"w:i", prop::flag<&StyleDef::italic>},
    {"w:caps", prop::flag<&StyleDef::caps>},
    {"w:strike", prop::flag<&StyleDef::strike>},
    {"w:color", prop::colour},
    {"w:kern", prop::kern},
    {"w:sz", prop::size},
    {"w:u", prop::underline},
};

// Reads one property element of a style into the definition under construction.
void read_property(const xml::Event& ev, StyleDef& def, const Theme& theme, bool in_pbdr) {
  // The table is tried first even inside w:pBdr. The side names are not in it, so they fall
  // through to the border branch, and outside w:pBdr unknown elements are ignored.
  if (const StyleRow* row = util::find_row(kStyleProps, ev.name)) {
    row->read(ev, def, theme);
  } else if (in_pbdr) {
    const int side = util::border_side_index(ev.name);
    if (side < 0) return;
    Border b = util::border_line(ev);
    if (!b) return;
    // Made on the first side that draws, so borders stays unset while none does.
    if (!def.borders) def.borders = Borders{};
    (*def.borders)[static_cast<std::size_t>(side)] = b;
  }
}

}  // namespace

// Applies new stops in order to a list that may already hold inherited ones. With stops at 150 and
// 300 px, a clear stop at 150.4 removes the first and leaves only 300.
void merge_tabs(std::vector<TabStop>& tabs, std::span<const TabStop> new_stops) {
  for (const TabStop& n : new_stops) {
    // Positions within 1 px count as the same stop, which absorbs rounding from the twips
    // conversion. The old stop goes whether the new one replaces or clears it.
    std::erase_if(tabs, [&](const TabStop& t) { return std::fabs(t.pos - n.pos) <= 1.0f; });
    if (n.align != kTabClear) tabs.push_back(n);
  }
  std::stable_sort(tabs.begin(), tabs.end(), [](const TabStop& a, const TabStop& b) { return a.pos < b.pos; });
}

// "start" has no line of its own: it gets 4 together with every unknown value, and so stays
// distinct from "left", which is 0.
std::uint8_t jc_align_code(std::string_view v) {
  if (v == "left") return 0;
  if (v == "center") return 1;
  if (v == "right") return 2;
  if (v == "both" || v == "justify" || v == "distribute") return 3;
  if (v == "end") return 5;
  return 4;
}

// A non-empty explicit name wins over the theme reference; "minorHAnsi", for example, leads to the
// theme's minor font. Nothing when neither applies, so the caller keeps what it had.
std::optional<std::string_view> resolve_font(std::optional<std::string_view> ascii,
                                             std::optional<std::string_view> ascii_theme, const Theme& theme) {
  if (ascii && !ascii->empty()) return map_font_family(*ascii);
  if (ascii_theme && ascii_theme->size() > 4) {
    if (ascii_theme->starts_with("major")) return map_font_family(theme.major);
    if (ascii_theme->starts_with("minor")) return map_font_family(theme.minor);
  }
  return std::nullopt;
}

// Must choose in the same order as resolve_font, or family and orig_family would describe two
// different fonts.
std::optional<std::string> resolve_orig(std::optional<std::string_view> ascii,
                                        std::optional<std::string_view> ascii_theme, const Theme& theme) {
  if (ascii && !ascii->empty()) return std::string(*ascii);
  if (ascii_theme && ascii_theme->size() > 4) {
    if (ascii_theme->starts_with("major")) return theme.major;
    if (ascii_theme->starts_with("minor")) return theme.minor;
  }
  return std::nullopt;
}

Theme parse_theme(ByteView package) {
  Theme theme;
  // A package without this part gives empty text, and both theme names then come out empty instead
  // of failing.
  std::string text = zip_entry(package, "word/theme/theme1.xml").value_or(std::string());
  auto latin = [&](std::string_view font_tag) {
    std::string_view from = after(text, font_tag);
    if (from.empty()) return std::string();
    std::string_view lat = after(from, "<a:latin");
    if (lat.empty()) return std::string();
    return attr_after(lat, "<a:latin", "typeface=\"").value_or(std::string());
  };
  theme.major = latin("<a:majorFont>");
  theme.minor = latin("<a:minorFont>");
  return theme;
}

DocDefaults doc_defaults(std::string_view styles_xml, const Theme& theme) {
  DocDefaults d;
  std::string_view block;
  if (std::size_t at = styles_xml.find("<w:docDefaults"); at != std::string_view::npos) {
    // Cutting the block at its end tag keeps the searches below from picking up sizes and spacing
    // of the styles that follow. Without an end tag the block runs to the end of the text.
    std::size_t end = styles_xml.find("</w:docDefaults>", at);
    block = styles_xml.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
  }

  auto ascii = attr_after(block, "<w:rFonts", "w:ascii=\"");
  // With no theme attribute the minor theme font is assumed; an explicit w:ascii still wins, since
  // resolve_font checks it first.
  auto ascii_theme = attr_after(block, "<w:rFonts", "w:asciiTheme=\"").value_or("minorHAnsi");
  d.family = resolve_font(ascii, ascii_theme, theme).value_or(map_font_family(""));
  d.orig_family = resolve_orig(ascii, ascii_theme, theme).value_or(std::string());

  const bool has_rpr_default = block.find("<w:rPrDefault") != std::string_view::npos;
  auto sz = num_f32(attr_after(block, "<w:sz", "w:val=\""));
  // With no size given, a file that has w:rPrDefault gets 20 half-points (10 pt, 41.67 px), and
  // one without it 22 (11 pt, 45.83 px).
  d.size_px = util::size_from_half_pt(sz.value_or(has_rpr_default ? 20.0f : 22.0f));

  const std::string_view ppr = after(block, "<w:pPrDefault");
  auto env = zaza::base::env_text("ZAZA_NORMAL_DEFAULTS");
  // Only the absence of w:pPrDefault brings in the Normal values: an empty element counts as given
  // and means single lines with no space after. Setting the environment variable to "0" turns
  // these values off.
  const bool normal = ppr.empty() && !(env && *env == "0");

  auto rule = attr_after(ppr, "<w:spacing", "w:lineRule=\"");
  auto line = num_f32(attr_after(ppr, "<w:spacing", "w:line=\""));
  if (!rule || *rule == "auto") {
    d.line = line ? *line / 240.0f : (normal ? kNormalLine : 1.0f);
  } else {
    d.line = 1.0f;  // a default exact or at-least height is not carried
  }
  auto before = num_f32(attr_after(ppr, "<w:spacing", "w:before=\""));
  d.before_px = before ? util::twips_px(*before) : 0.0f;
  auto after_tw = num_f32(attr_after(ppr, "<w:spacing", "w:after=\""));
  d.after_px = after_tw ? util::twips_px(*after_tw) : (normal ? kNormalAfterPx : 0.0f);
  // True only for values read from the file, so later code can tell them from the fallbacks filled
  // in above.
  d.after_explicit = after_tw.has_value();
  d.line_explicit = line.has_value();

  auto kern = num_f32(attr_after(after(block, "<w:rPrDefault"), "<w:kern", "w:val=\""));
  d.kern = kern && *kern > 0;
  // On unless the file turns it off, also when the element is missing.
  auto widow = attr_after(ppr, "<w:widowControl", "w:val=\"");
  d.widow_control = !(widow && (*widow == "false" || *widow == "0"));

  // These three are not read from the style sheet but start at fixed values; 150 px is half an
  // inch at 300 px per inch.
  d.tab_interval_px = 150.0f;
  d.modern_compat = false;
  d.no_leading = false;
  return d;
}

// One pass over the events: a w:style start opens def and id, the elements inside fill def, and
// the end tag files it in the table. The flags tell which container the reader is in, because the
// same side names occur in several.
Styles parse_styles(std::string_view styles_xml, const Theme& theme) {
  Styles styles;
  StyleDef def;
  std::optional<std::string> id;
  // tbl_seen says w:tblBorders occurred and tbl_drawn that a side of it draws; together they
  // separate not set, set to nothing and drawn.
  bool in_pbdr = false, in_tbl_borders = false, tbl_seen = false, tbl_drawn = false;
  // Inside the header row's conditional formatting of a table style, and its cell borders.
  bool in_first_row = false, in_first_row_borders = false;
  float tbl_width = 0;

  auto reader = part_reader(styles_xml);
  while (auto ev = reader.next()) {
    const bool open = ev->kind == xml::Kind::Start || ev->kind == xml::Kind::Empty;
    const std::string_view n = ev->name;
    if (ev->kind == xml::Kind::End) {
      if (n == "w:pBdr") in_pbdr = false;
      else if (n == "w:tblBorders") in_tbl_borders = false;
      else if (n == "w:tblStylePr") in_first_row = in_first_row_borders = false;
      else if (n == "w:tcBorders") in_first_row_borders = false;
      else if (n == "w:style") {
        // NoSide is a real setting, not an absence: it lets a derived table style remove the lines
        // of its base.
        if (tbl_seen) def.table_border = tbl_drawn ? TableBorder{TableBorder::Drawn, tbl_width} : TableBorder{TableBorder::NoSide, 0};
        // Indexing creates the entry on first use; a repeated id merges into the definition
        // already there.
        if (id) merge_def(styles.table[*id], std::move(def));
        def = StyleDef{};
        id.reset();
        tbl_seen = tbl_drawn = false;
        tbl_width = 0;
        in_first_row = in_first_row_borders = false;
      }
      continue;
    }
    if (!open) continue;
    // Container flags are lowered on End events, so a self-closed element must not raise one, or
    // it would stay up for the elements after it.
    const bool empty = ev->kind == xml::Kind::Empty;
    if (n == "w:style") {
      def = StyleDef{};
      id = attr(*ev, "w:styleId");
      if (attr(*ev, "w:type") == "paragraph" && attr(*ev, "w:default") == "1" && id) styles.default_para_style = id;
      tbl_seen = tbl_drawn = false;
      tbl_width = 0;
      if (empty) {  // a self-closed style sets nothing but still files its id
        if (id) merge_def(styles.table[*id], std::move(def));
        def = StyleDef{};
        id.reset();
      }
      continue;
    }
    if (n == "w:name") {
      // A style without w:styleId is filed under its name; otherwise the name is not used.
      if (!id) id = attr(*ev, "w:val");
      continue;
    }
    if (n == "w:basedOn") {
      def.based_on = attr(*ev, "w:val");
      continue;
    }
    // Skips properties outside any identified style, such as those in w:docDefaults, which
    // doc_defaults reads.
    if (!id) continue;
    if (n == "w:pBdr") {
      in_pbdr = !empty;
      continue;
    }
    if (n == "w:tblBorders") {
      in_tbl_borders = !empty;
      // Also set for an empty w:tblBorders, which then files as NoSide.
      tbl_seen = true;
      continue;
    }
    if (n == "w:tblStylePr") {
      in_first_row = !empty && attr(*ev, "w:type") == "firstRow";
      continue;
    }
    if (in_first_row && n == "w:tcBorders") {
      in_first_row_borders = !empty;
      continue;
    }
    if (in_first_row_borders) {
      if (const int side = util::border_side_index(n); side >= 0) {
        // Here a "nil" side still creates the set and is stored as an empty border, unlike in
        // w:pBdr.
        if (!def.first_row_borders) def.first_row_borders = Borders{};
        (*def.first_row_borders)[static_cast<std::size_t>(side)] = util::border_line(*ev);
      }
      continue;
    }
    if (in_tbl_borders && !in_pbdr && util::is_table_side(n)) {
      if (const Border line = util::border_line(*ev)) {
        // One width stands for the whole table, the widest side drawn: w:sz 4 (2.08 px) and 12
        // (6.25 px) give 6.25 px.
        tbl_width = tbl_drawn ? std::max(tbl_width, line->width) : line->width;
        tbl_drawn = true;
      }
      continue;
    }
    read_property(*ev, def, theme, in_pbdr);
  }
  return styles;
}

// Appends the style and its bases, root first, so callers that apply the list in order let the
// derived style win. The pointers lead into table, so the list must not be used after its entries
// are removed.
void Styles::push_chain(const std::optional<std::string>& id, std::vector<const StyleDef*>& out) const {
  std::vector<const StyleDef*> taken;
  const std::string* cur = id ? &*id : nullptr;
  while (cur && taken.size() < kMaxChain) {
    auto it = table.find(*cur);
    // An unknown id ends the chain quietly; what was collected so far still counts.
    if (it == table.end()) break;
    taken.push_back(&it->second);
    cur = it->second.based_on ? &*it->second.based_on : nullptr;
  }
  out.insert(out.end(), taken.rbegin(), taken.rend());
}

// Layers the document defaults, then the default paragraph style with its bases, then the named
// style with its bases; each layer overwrites only what it sets.
ParaProps Styles::resolve(const std::optional<std::string>& style_id, const DocDefaults& defaults) const {
  ParaProps p;
  p.orig_family = defaults.orig_family;
  p.family = defaults.family;
  p.size_px = defaults.size_px;
  p.before_px = defaults.before_px;
  p.after_px = defaults.after_px;
  p.line = defaults.line;
  p.kern = defaults.kern;
  p.after_explicit = defaults.after_explicit;
  p.line_explicit = defaults.line_explicit;

  std::vector<const StyleDef*> chain;
  push_chain(default_para_style, chain);
  // The default style's chain is already in the list, so naming that style explicitly adds
  // nothing.
  if (style_id && style_id != default_para_style) push_chain(style_id, chain);

  for (const StyleDef* s : chain) {
    if (s->family) p.family = *s->family;
    if (s->orig_family) p.orig_family = *s->orig_family;
    if (s->size_px) p.size_px = *s->size_px;
    auto flag = [](bool& dst, const std::optional<bool>& src) {
      if (src) dst = *src;
    };
    flag(p.bold, s->bold);
    flag(p.italic, s->italic);
    flag(p.kern, s->kern);
    flag(p.caps, s->caps);
    flag(p.underline, s->underline);
    flag(p.strike, s->strike);
    flag(p.keep_next, s->keep_next);
    flag(p.keep_lines, s->keep_lines);
    flag(p.contextual_spacing, s->contextual_spacing);
    flag(p.page_break_before, s->page_break_before);
    if (s->align) p.align = *s->align;
    if (s->before_px) p.before_px = *s->before_px;
    if (s->after_px) {
      p.after_px = *s->after_px;
      p.after_explicit = true;
    }
    if (s->line) {
      p.line = *s->line;
      p.line_explicit = true;
      p.fixed_line = s->fixed_line.value_or(LineHeight{0, 2});
    } else if (s->fixed_line) {
      p.fixed_line = *s->fixed_line;
      p.line_explicit = true;
      // A fixed height on its own drops the inherited multiplier back to single.
      p.line = 1.0f;
    }
    if (s->left_px) p.left_px = *s->left_px;
    if (s->right_px) p.right_px = *s->right_px;
    if (s->first_line) p.first_line = *s->first_line;
    if (s->hanging) p.hanging = s->hanging;
    if (s->first_line_chars) p.first_line_chars = s->first_line_chars;
    if (s->left_chars) p.left_chars = s->left_chars;
    // The borders replace the inherited ones as a set, not side by side.
    if (s->borders) p.borders = *s->borders;
    if (s->shading) p.shading = s->shading;
    if (s->colour) p.colour = s->colour;
    if (s->num_id) {
      // The level is copied along even when it is 0, so a new list never keeps the base style's
      // level.
      p.num_id = s->num_id;
      p.ilvl = s->ilvl;
    }
    // Tab stops add up along the chain, and a clear stop removes one inherited from a base.
    if (!s->tabs.empty()) merge_tabs(p.tabs, s->tabs);
  }
  return p;
}

// Only character formatting is taken over, and fields no style sets stay empty, so the caller can
// lay the result over a paragraph's properties. Neither document defaults nor the default
// paragraph style take part.
StyleDef Styles::resolve_char(std::string_view style_id) const {
  StyleDef out;
  std::vector<const StyleDef*> chain;
  push_chain(std::string(style_id), chain);
  for (const StyleDef* s : chain) {
    if (s->family) out.family = s->family;
    if (s->orig_family) out.orig_family = s->orig_family;
    if (s->size_px) out.size_px = s->size_px;
    if (s->colour) out.colour = s->colour;
    if (s->bold) out.bold = s->bold;
    if (s->italic) out.italic = s->italic;
    if (s->caps) out.caps = s->caps;
    if (s->underline) out.underline = s->underline;
    if (s->strike) out.strike = s->strike;
  }
  return out;
}

// The document defaults with the table style's spacing and line height laid over them. Nothing
// when no style in the chain sets any of these, so the caller can tell that case from a changed
// copy.
std::optional<DocDefaults> Styles::table_style_defaults(std::string_view style_id, const DocDefaults& defaults) const {
  std::vector<const StyleDef*> chain;
  push_chain(std::string(style_id), chain);
  DocDefaults d = defaults;
  bool any = false;
  for (const StyleDef* s : chain) {
    if (s->before_px) {
      d.before_px = *s->before_px;
      any = true;
    }
    if (s->after_px) {
      d.after_px = *s->after_px;
      d.after_explicit = true;
      any = true;
    }
    if (s->line) {
      d.line = *s->line;
      d.line_explicit = true;
      any = true;
    }
  }
  if (!any) return std::nullopt;
  return d;
}

std::optional<Borders> Styles::first_row_borders(std::string_view style_id) const {
  std::vector<const StyleDef*> chain;
  push_chain(std::string(style_id), chain);
  std::optional<Borders> out;
  for (const StyleDef* s : chain) {
    // The most derived style that has a set supplies all of it; sides are not combined across
    // styles.
    if (s->first_row_borders) out = s->first_row_borders;
  }
  return out;
}

TableBorder Styles::resolve_table_borders(std::string_view style_id) const {
  std::vector<const StyleDef*> chain;
  push_chain(std::string(style_id), chain);
  TableBorder out;
  for (const StyleDef* s : chain) {
    // NoSide counts as set, so a derived style without lines overrides a base that draws them.
    if (s->table_border.state != TableBorder::NotSet) out = s->table_border;
  }
  return out;
}

}  // namespace dadedi_zod::docx
