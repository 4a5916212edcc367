// The style sheet of a new document: its defaults and 54 styles, in the order they are written.
// Every style is complete when it is appended; nothing is derived from another style.
#include <string>
#include <utility>

#include "vuzudizuv/doc/styles.hpp"

namespace vuzudizuv_doc::styles {
namespace {

// Builds the style sheet that a new document starts with. StyleSheet::builtin sets the run and
// paragraph defaults, then hands its style vector to the add_ functions one after another, so the
// order of those calls fixes the order of the list. Each of them gets a Style from make, directly
// or through paragraph, character or table, sets what differs, and moves it onto the end. Styles
// refer to each other by id string, so renaming an id means changing each parent, next or link
// that uses it.
constexpr Rgb rgb(std::uint32_t v) {
  // The casts keep the low eight bits of each shift: 0x0F4761 gives 0x0F, 0x47 and 0x61, and
  // anything above bit 23 is dropped.
  return Rgb{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

constexpr Rgb kHeadingBlue = rgb(0x0F4761);
constexpr Rgb kWhite = rgb(0xFFFFFF);
constexpr float kHairline = 0.5f;  // table border width

LineSpacing single_line() { return LineSpacing{LineRule::Auto, 1.0f}; }

// With nullopt the border carries no colour of its own, which is how TableGrid uses it.
Border single(std::optional<Rgb> colour) { return Border{colour, kHairline, 0, BorderStyle::Single}; }

// All six members get the same border, so their order in Borders does not matter here. Code that
// wants only some sides sets them by name instead.
Borders all_six(std::optional<Rgb> colour) {
  const Border b = single(colour);
  return Borders{b, b, b, b, b, b};
}

// Fields not passed here keep the defaults of Style. A nullopt parent makes a root style, and a
// nullopt priority leaves the priority unset.
Style make(std::string id, std::string name, StyleKind kind, std::optional<std::string> parent,
           std::optional<std::uint32_t> ui_priority, bool q_format) {
  Style s;
  s.id = std::move(id);
  s.name = std::move(name);
  s.kind = kind;
  s.based_on = std::move(parent);
  s.ui_priority = ui_priority;
  s.q_format = q_format;
  return s;
}

// The parent is fixed to Normal; a paragraph style with another parent, such as TOCHeading, has to
// call make itself.
Style paragraph(std::string id, std::string name, std::uint32_t ui_priority, bool q_format) {
  return make(std::move(id), std::move(name), StyleKind::Paragraph, "Normal", ui_priority, q_format);
}

Style character(std::string id, std::string name, std::uint32_t ui_priority, bool q_format) {
  return make(std::move(id), std::move(name), StyleKind::Character, "DefaultParagraphFont", ui_priority, q_format);
}

// Table styles set no space after and single lines for their paragraphs.
Style table(std::string id, std::string name, std::optional<std::string> parent, std::uint32_t ui_priority) {
  Style s = make(std::move(id), std::move(name), StyleKind::Table, std::move(parent), ui_priority, false);
  // Overrides the 8 after and the 1.15 line multiple of the sheet's paragraph defaults, which
  // would otherwise make table rows taller.
  s.ppr.spacing_after = 0;
  s.ppr.line = single_line();
  return s;
}

CharProps bold() {
  CharProps c;
  c.bold = true;
  return c;
}

// A header row in white bold on the accent colour.
void accent_first_row(TableStyleParts& t, Rgb accent) {
  // Sets single fields in place, so other run properties already in the header row survive;
  // assigning bold() replaces them all.
  t.first_row_rpr.bold = true;
  t.first_row_rpr.color = Color{kWhite};
  t.first_row_shading = accent;
}

struct HeadingLook {
  const char* font;
  float size;
  std::uint32_t colour;
  bool italic;
  float before;
  float after;
};

// Entry n - 1 describes level n: kHeadings[3] is Heading4, size 12, italic, 4 before and 2 after.
// The length must match the loop bound in add_headings.
constexpr HeadingLook kHeadings[9] = {
    {"Aptos Display", 20, 0x0F4761, false, 18, 4}, {"Aptos Display", 16, 0x0F4761, false, 8, 4},
    {"Aptos", 14, 0x0F4761, false, 8, 4},          {"Aptos", 12, 0x0F4761, true, 4, 2},
    {"Aptos", 12, 0x0F4761, false, 4, 2},          {"Aptos", 12, 0x595959, true, 2, 0},
    {"Aptos", 12, 0x595959, false, 2, 0},          {"Aptos", 12, 0x272727, true, 0, 0},
    {"Aptos", 12, 0x272727, false, 0, 0},
};

// The word ends both the id and the name. The accent colours header rows and list table edges; the
// light tone colours grid borders and bands.
struct Accent {
  const char* word;
  std::uint32_t accent;
  std::uint32_t light;
};

// Purple is its own colour, not the theme's accent.
constexpr Accent kAccents[4] = {
    {"Blue", 0x156082, 0xC1E4F5},
    {"Orange", 0xE97132, 0xFBE2D5},
    {"Green", 0x196B24, 0xC1F0C8},
    {"Purple", 0x712E8D, 0xE5D2EE},
};

constexpr const char* kEnDashSeparator = " \u2013 ";

void add_fixed_head(std::vector<Style>& out) {
  // The root that paragraph() names as parent. It sets no formatting, so plain text takes its look
  // from the sheet defaults.
  out.push_back(make("Normal", "Normal", StyleKind::Paragraph, std::nullopt, 0, true));

  // The matching root for character().
  Style dpf = make("DefaultParagraphFont", "Default Paragraph Font", StyleKind::Character, std::nullopt, 1, false);
  dpf.semi_hidden = true;
  out.push_back(std::move(dpf));

  Style no_spacing = paragraph("NoSpacing", "No Spacing", 1, true);
  no_spacing.ppr.spacing_after = 0;
  no_spacing.ppr.line = single_line();
  out.push_back(std::move(no_spacing));
}

void add_headings(std::vector<Style>& out) {
  for (int n = 1; n <= 9; ++n) {
    const HeadingLook& look = kHeadings[n - 1];
    const std::string level = std::to_string(n);
    // Level 1 gets priority 10 and level 9 gets 18; only levels 1 to 3 get q_format.
    Style s = paragraph("Heading" + level, "Heading " + level, static_cast<std::uint32_t>(9 + n), n <= 3);
    s.next = "Normal";
    s.link = "Heading" + level + "Char";
    // Outline levels count from zero, so the headings take 0 to 8.
    s.ppr.outline_lvl = static_cast<std::uint8_t>(n - 1);
    // Keeps the heading on the page of the paragraph after it; keep_lines stops the heading itself
    // from splitting across pages.
    s.ppr.keep_next = true;
    s.ppr.keep_lines = true;
    s.ppr.spacing_before = look.before;
    s.ppr.spacing_after = look.after;
    s.rpr.font = look.font;
    s.rpr.size = look.size;
    s.rpr.color = Color{rgb(look.colour)};
    // An upright heading leaves the field untouched instead of writing false.
    if (look.italic) s.rpr.italic = true;
    out.push_back(std::move(s));
  }
}

void add_text_styles(std::vector<Style>& out) {
  Style title = paragraph("Title", "Title", 10, true);
  title.next = "Normal";
  title.ppr.spacing_after = 4;
  title.ppr.line = single_line();
  title.ppr.contextual_spacing = true;
  title.rpr.font = "Aptos Display";
  title.rpr.size = 28;
  // A negative value draws the letters closer together; the positive values further down spread
  // them.
  title.rpr.spacing = -0.5f;
  title.rpr.kern = 14;
  out.push_back(std::move(title));

  Style subtitle = paragraph("Subtitle", "Subtitle", 11, true);
  subtitle.next = "Normal";
  subtitle.rpr.size = 14;
  subtitle.rpr.spacing = 0.75f;
  subtitle.rpr.color = Color{rgb(0x595959)};
  out.push_back(std::move(subtitle));

  Style subtle = character("SubtleEmphasis", "Subtle Emphasis", 19, true);
  subtle.rpr.italic = true;
  subtle.rpr.color = Color{rgb(0x404040)};
  out.push_back(std::move(subtle));

  Style emphasis = character("Emphasis", "Emphasis", 20, true);
  emphasis.rpr.italic = true;
  out.push_back(std::move(emphasis));

  Style intense = character("IntenseEmphasis", "Intense Emphasis", 21, true);
  intense.rpr.italic = true;
  intense.rpr.color = Color{kHeadingBlue};
  out.push_back(std::move(intense));

  Style strong = character("Strong", "Strong", 22, true);
  strong.rpr.bold = true;
  out.push_back(std::move(strong));

  Style quote = paragraph("Quote", "Quote", 29, true);
  quote.next = "Normal";
  quote.ppr.spacing_before = 8;
  quote.ppr.justification = Justification::Center;
  quote.rpr.italic = true;
  quote.rpr.color = Color{rgb(0x404040)};
  out.push_back(std::move(quote));

  Style intense_quote = paragraph("IntenseQuote", "Intense Quote", 30, true);
  intense_quote.next = "Normal";
  intense_quote.ppr.ind_left = 43.2f;
  intense_quote.ppr.ind_right = 43.2f;
  intense_quote.ppr.spacing_before = 18;
  intense_quote.ppr.spacing_after = 18;
  // Built by hand because single() always sets a gap of 0, and this rule needs 10 between line and
  // text.
  const Border rule{kHeadingBlue, 0.5f, 10, BorderStyle::Single};
  Borders quote_borders;
  quote_borders.top = rule;
  quote_borders.bottom = rule;
  intense_quote.ppr.borders = quote_borders;
  intense_quote.ppr.justification = Justification::Center;
  intense_quote.rpr.italic = true;
  intense_quote.rpr.color = Color{kHeadingBlue};
  out.push_back(std::move(intense_quote));

  Style subtle_ref = character("SubtleReference", "Subtle Reference", 31, true);
  subtle_ref.rpr.small_caps = true;
  subtle_ref.rpr.color = Color{rgb(0x5A5A5A)};
  out.push_back(std::move(subtle_ref));

  Style intense_ref = character("IntenseReference", "Intense Reference", 32, true);
  intense_ref.rpr.bold = true;
  intense_ref.rpr.small_caps = true;
  intense_ref.rpr.spacing = 0.25f;
  intense_ref.rpr.color = Color{kHeadingBlue};
  out.push_back(std::move(intense_ref));

  Style book_title = character("BookTitle", "Book Title", 33, true);
  book_title.rpr.bold = true;
  book_title.rpr.italic = true;
  book_title.rpr.spacing = 0.25f;
  out.push_back(std::move(book_title));

  Style list = paragraph("ListParagraph", "List Paragraph", 34, true);
  list.ppr.ind_left = 36;
  list.ppr.contextual_spacing = true;
  out.push_back(std::move(list));

  // List order does not follow priority: this style with 99 comes before Caption with 35.
  Style link = character("Hyperlink", "Hyperlink", 99, false);
  link.rpr.color = Color{rgb(0x467886)};
  link.rpr.underline = Underline::Single;
  out.push_back(std::move(link));

  Style caption = paragraph("Caption", "Caption", 35, false);
  caption.next = "Normal";
  caption.ppr.spacing_after = 10;
  caption.ppr.line = single_line();
  caption.rpr.size = 9;
  caption.rpr.italic = true;
  caption.rpr.color = Color{rgb(0x0E2841)};
  out.push_back(std::move(caption));

  for (const char* id : {"Header", "Footer"}) {
    Style band = paragraph(id, id, 99, false);
    // The centre stop at 234 is half of the right stop at 468, so text splits into left, middle
    // and right parts.
    band.ppr.tabs = std::vector<TabStop>{{234, TabKind::Center, TabLeader::None}, {468, TabKind::Right, TabLeader::None}};
    band.ppr.spacing_after = 0;
    band.ppr.line = single_line();
    out.push_back(std::move(band));
  }

  const std::pair<const char*, const char*> notes[] = {{"Footnote", "Footnote"}, {"Endnote", "Endnote"}};
  // Appends text then reference for each kind: FootnoteText, FootnoteReference, EndnoteText,
  // EndnoteReference.
  for (const auto& [id, name] : notes) {
    Style text = paragraph(std::string(id) + "Text", std::string(name) + " Text", 99, false);
    text.ppr.spacing_after = 0;
    text.ppr.line = single_line();
    text.rpr.size = 10;
    out.push_back(std::move(text));

    Style ref = character(std::string(id) + "Reference", std::string(name) + " Reference", 99, false);
    ref.rpr.vert_align = VertAlign::Superscript;
    out.push_back(std::move(ref));
  }

  // Based on Heading1, so it inherits that font, size and colour and changes only the space
  // before, from 18 to 12, and the outline level.
  Style toc_heading = make("TOCHeading", "TOC Heading", StyleKind::Paragraph, "Heading1", 39, false);
  toc_heading.next = "Normal";
  toc_heading.ppr.spacing_before = 12;
  // One past the headings' 0 to 8, which Word treats as body text, so the title of the contents is
  // not listed in the contents.
  toc_heading.ppr.outline_lvl = 9;
  out.push_back(std::move(toc_heading));
}

void add_contents(std::vector<Style>& out) {
  for (int n = 1; n <= 9; ++n) {
    const std::string level = std::to_string(n);
    Style s = paragraph("TOC" + level, "TOC " + level, 39, false);
    s.next = "Normal";
    // Each level moves in by 12: level 1 starts at 0, level 3 at 24, level 9 at 96.
    s.ppr.ind_left = static_cast<float>(12 * (n - 1));
    s.ppr.spacing_after = 5;
    out.push_back(std::move(s));
  }
}

void add_fixed_tables(std::vector<Style>& out) {
  Style grid = table("TableGrid", "Table Grid", std::nullopt, 59);
  grid.table_parts.emplace().table_borders = all_six(std::nullopt);
  out.push_back(std::move(grid));

  // Uses make, not table, so it carries neither the spacing overrides nor a priority. The tables
  // below and the accent tables name it as parent.
  Style normal = make("TableNormal", "Normal Table", StyleKind::Table, std::nullopt, std::nullopt, false);
  normal.semi_hidden = true;
  out.push_back(std::move(normal));

  Style plain = table("PlainTable1", "Plain Table 1", "TableNormal", 60);
  // The reference points into plain, so every write through it must come before plain is moved
  // into the list.
  TableStyleParts& p = plain.table_parts.emplace();
  p.table_borders = all_six(rgb(0xBFBFBF));
  p.first_row_rpr = bold();
  p.first_col_rpr = bold();
  p.band1_horz_shading = rgb(0xF2F2F2);
  out.push_back(std::move(plain));

  Style light = table("GridTable1Light", "Grid Table 1 Light", "TableNormal", 60);
  TableStyleParts& l = light.table_parts.emplace();
  l.table_borders = all_six(rgb(0x999999));
  l.first_row_rpr = bold();
  l.first_col_rpr = bold();
  out.push_back(std::move(light));
}

void add_accent_tables(std::vector<Style>& out) {
  for (const Accent& a : kAccents) {
    const Rgb accent = rgb(a.accent);
    const Rgb light = rgb(a.light);

    // For Blue the id is GridTable4AccentBlue, while only the display name has the dash between
    // "Grid Table 4" and "Blue".
    Style grid = table(std::string("GridTable4Accent") + a.word, std::string("Grid Table 4") + kEnDashSeparator + a.word,
                       "TableNormal", 60);
    TableStyleParts& g = grid.table_parts.emplace();
    g.table_borders = all_six(light);
    accent_first_row(g, accent);
    g.first_col_rpr = bold();
    g.band1_horz_shading = light;
    out.push_back(std::move(grid));

    Style list = table(std::string("ListTable3Accent") + a.word, std::string("List Table 3") + kEnDashSeparator + a.word,
                       "TableNormal", 60);
    TableStyleParts& t = list.table_parts.emplace();
    const Border edge = single(accent);
    // Only the outer sides are set, so the list table has no lines between its cells, unlike the
    // grid table with all six.
    Borders outer;
    outer.top = edge;
    outer.left = edge;
    outer.bottom = edge;
    outer.right = edge;
    t.table_borders = outer;
    accent_first_row(t, accent);
    t.last_row_top = edge;
    out.push_back(std::move(list));
  }
}

}  // namespace

// Builds a fresh sheet on each call and returns it by value, so a caller can change its styles
// without touching another document's.
StyleSheet StyleSheet::builtin() {
  StyleSheet sheet;
  sheet.run_defaults.font = "Aptos";
  sheet.run_defaults.lang = "en-US";
  sheet.run_defaults.size = 12;
  sheet.run_defaults.kern = 0;
  sheet.para_defaults.spacing_before = 0;
  sheet.para_defaults.spacing_after = 8;
  sheet.para_defaults.line = LineSpacing{LineRule::Auto, 1.15f};
  sheet.para_defaults.widow_control = true;

  // 3 head styles, 9 headings, 21 text styles, 9 contents levels, 4 fixed tables and 8 accent
  // tables make 54. The number only saves reallocations, but should follow when a style is added.
  sheet.styles.reserve(54);
  add_fixed_head(sheet.styles);
  add_headings(sheet.styles);
  add_text_styles(sheet.styles);
  add_contents(sheet.styles);
  add_fixed_tables(sheet.styles);
  add_accent_tables(sheet.styles);
  return sheet;
}

}  // namespace vuzudizuv_doc::styles
