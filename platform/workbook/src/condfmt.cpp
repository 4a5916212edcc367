// Conditional formats and differential formats read from the XML the model keeps as written:
// a formatting's rules with their thresholds and colours, and one dxf's font and fill.
#include <cmath>

#include "zaza/base/num.hpp"
#include "zaza/workbook/workbook.hpp"
#include "zaza/xml/reader.hpp"

namespace zaza::workbook {

namespace {

using xml::Event;
using xml::Kind;

// Bounds for hostile parts: a formatting with more rules, or a rule with more thresholds,
// keeps the first ones.
constexpr std::size_t kMaxRules = 4096;
// The same bound also limits the colours of one scale or data bar.
constexpr std::size_t kMaxThresholds = 64;

// Only an attribute without a prefix matches, so an extension's attribute of the same local name
// is not mistaken for it. If the value cannot be decoded, its raw text is returned instead of
// nothing.
std::optional<std::string> attr_of(const Event& ev, std::string_view local) {
  std::string scratch;
  for (const auto& a : ev.attrs()) {
    if (a.local() == local && a.prefix().empty()) {
      auto v = a.value(scratch);
      return v ? std::string(*v) : std::string(a.raw);
    }
  }
  return std::nullopt;
}
// A missing attribute, text that does not parse and a number above 32 bits all give the same empty
// result; 4294967296 is refused rather than wrapped to 0.
std::optional<std::uint32_t> attr_u32(const Event& ev, std::string_view local) {
  auto s = attr_of(ev, local);
  if (!s) return std::nullopt;
  auto v = base::parse_u64(*s);
  if (!v || *v > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}
bool attr_on(const Event& ev, std::string_view local) {
  auto s = attr_of(ev, local);
  return s && (*s == "1" || *s == "true");
}

// The first usable source wins, in the order rgb, theme, indexed; a theme number that does not
// parse falls through to indexed. The rgb text is taken unchecked here, and Workbook::argb rejects
// malformed text when the colour is resolved.
Color color_of(const Event& ev) {
  Color c;
  if (auto rgb = attr_of(ev, "rgb")) {
    c.kind = Color::Kind::Rgb;
    c.rgb = *rgb;
  } else if (auto t = attr_u32(ev, "theme")) {
    c.kind = Color::Kind::Theme;
    c.index = *t;
  } else if (auto i = attr_u32(ev, "indexed")) {
    c.kind = Color::Kind::Indexed;
    c.index = *i;
  }
  if (auto t = attr_of(ev, "tint")) {
    auto v = base::parse_f64(*t);
    if (v && std::isfinite(*v)) c.tint = *v;
  }
  return c;
}

// The text of the element just started, up to its end tag, with references decoded.
std::string text_of(xml::Reader& r) {
  std::string out;
  // The depth is taken while the element is open, so an inner end tag does not stop the loop; only
  // the end tag that brings the depth below this value does.
  const std::size_t depth = r.depth();
  while (auto ev = r.next()) {
    if (ev->kind == Kind::Text || ev->kind == Kind::CData) out += ev->text;
    else if (ev->kind == Kind::Ref) {
      // The reader reports a reference by name, so it is put back together for decoding: "amp"
      // becomes "&amp;" and then "&". One that cannot be decoded stays in the text as written.
      std::string raw = "&" + std::string(ev->name) + ";";
      if (!xml::unescape_append(raw, out)) out += raw;
    } else if (ev->kind == Kind::End && r.depth() < depth) break;
  }
  return out;
}

CfThreshold threshold_of(const Event& ev) {
  return CfThreshold{attr_of(ev, "type").value_or(""), attr_of(ev, "val").value_or("")};
}

// The children of a colour scale, data bar or icon set whose Start event was just read.
void read_scaled(xml::Reader& r, std::vector<CfThreshold>& thresholds, std::vector<Color>* colors) {
  // Entries beyond the bound are dropped, but reading goes on to the end tag so that the caller
  // continues with the next sibling. A null colors means colours are skipped, as for icon sets.
  const std::size_t depth = r.depth();
  while (auto ev = r.next()) {
    if (ev->kind == Kind::End && r.depth() < depth) break;
    if (ev->kind != Kind::Start && ev->kind != Kind::Empty) continue;
    if (ev->local() == "cfvo" && ev->prefix().empty()) {
      if (thresholds.size() < kMaxThresholds) thresholds.push_back(threshold_of(*ev));
    } else if (ev->local() == "color" && colors) {
      if (colors->size() < kMaxThresholds) colors->push_back(color_of(*ev));
    }
  }
}

// Call this only after a Start event; an empty cfRule has no end tag to stop at. The first child
// of each kind is kept, and later ones are still read through to move the reader past them.
void read_rule(xml::Reader& r, CfRule& rule) {
  const std::size_t depth = r.depth();
  while (auto ev = r.next()) {
    if (ev->kind == Kind::End && r.depth() < depth) break;
    if (ev->kind != Kind::Start && ev->kind != Kind::Empty) continue;
    const std::string_view n = ev->local();
    if (n == "formula") {
      // An empty formula element has no end tag of its own, so text_of would run on into what
      // follows it. It counts as a formula with empty text.
      std::string f = ev->kind == Kind::Start ? text_of(r) : std::string();
      if (!rule.formula) rule.formula = std::move(f);
    } else if (n == "colorScale" && ev->kind == Kind::Start) {
      CfColorScale cs;
      read_scaled(r, cs.thresholds, &cs.colors);
      if (!rule.color_scale) rule.color_scale = std::move(cs);
    } else if (n == "dataBar" && ev->kind == Kind::Start) {
      CfDataBar db;
      std::vector<Color> colors;
      read_scaled(r, db.thresholds, &colors);
      // A data bar has one colour, so only the first is used; without any, the default of
      // CfDataBar stays.
      if (!colors.empty()) db.color = colors.front();
      if (!rule.data_bar) rule.data_bar = std::move(db);
    } else if (n == "iconSet") {
      CfIconSet is;
      is.name = attr_of(*ev, "iconSet").value_or("");
      is.reverse = attr_of(*ev, "reverse").value_or("") == "1";
      if (ev->kind == Kind::Start) read_scaled(r, is.thresholds, nullptr);
      if (!rule.icon_set) rule.icon_set = std::move(is);
    }
  }
}

}  // namespace

// Rules come out in document order, not sorted by priority. The search takes cfRule elements at
// any depth, and read_rule consumes the inside of each one.
std::vector<CfRule> cond_rules(const CondFormat& cf) {
  std::vector<CfRule> out;
  xml::Reader r(cf.xml, xml::Mode::Lenient);
  while (auto ev = r.next()) {
    if ((ev->kind != Kind::Start && ev->kind != Kind::Empty) || ev->local() != "cfRule") continue;
    // The check stands before the parse, so the rule after the last kept one is not read at all.
    if (out.size() >= kMaxRules) break;
    CfRule rule;
    rule.type = attr_of(*ev, "type").value_or("");
    rule.op = attr_of(*ev, "operator").value_or("");
    rule.text = attr_of(*ev, "text");
    rule.time_period = attr_of(*ev, "timePeriod").value_or("");
    rule.dxf_id = attr_u32(*ev, "dxfId");
    rule.rank = attr_u32(*ev, "rank");
    rule.priority = attr_u32(*ev, "priority");
    rule.percent = attr_on(*ev, "percent");
    rule.bottom = attr_on(*ev, "bottom");
    if (ev->kind == Kind::Start) read_rule(r, rule);
    out.push_back(std::move(rule));
  }
  return out;
}

// Only an index past the table gives nothing. An entry without font or fill gives a Dxf with
// neither set, and if an element repeats, the last one wins.
std::optional<Dxf> dxf_of(const Workbook& book, std::uint32_t index) {
  const auto& table = book.dxf_xml();
  if (index >= table.size()) return std::nullopt;
  Dxf out;
  xml::Reader r(table[index], xml::Mode::Lenient);
  while (auto ev = r.next()) {
    if (ev->kind != Kind::Start && ev->kind != Kind::Empty) continue;
    const std::string_view n = ev->local();
    if (n == "font") {
      Font f;
      if (ev->kind == Kind::Start) {
        const std::size_t depth = r.depth();
        while (auto e = r.next()) {
          if (e->kind == Kind::End && r.depth() < depth) break;
          if (e->kind != Kind::Start && e->kind != Kind::Empty) continue;
          const std::string_view fn = e->local();
          // A switch element without val is on, so <b/> means bold while <b val="0"/> turns it
          // off. For underline, a missing val means "single".
          const auto val = attr_of(*e, "val");
          const bool on = !val || !(*val == "0" || *val == "false");
          if (fn == "b") f.bold = on;
          else if (fn == "i") f.italic = on;
          else if (fn == "strike") f.strike = on;
          else if (fn == "color") f.color = color_of(*e);
          else if (fn == "sz" && val) f.size = base::parse_f64(*val);
          else if (fn == "u") f.underline = val.value_or("single");
        }
      }
      // An empty font element still sets a font, one with all its defaults, so it can be told
      // apart from no font element.
      out.font = std::move(f);
    } else if (n == "patternFill") {
      // The pattern is matched directly, without looking at the fill element around it.
      PatternFill p;
      p.type = attr_of(*ev, "patternType").value_or("");
      if (ev->kind == Kind::Start) {
        const std::size_t depth = r.depth();
        while (auto e = r.next()) {
          if (e->kind == Kind::End && r.depth() < depth) break;
          if (e->kind != Kind::Start && e->kind != Kind::Empty) continue;
          if (e->local() == "fgColor") p.fg = color_of(*e);
          else if (e->local() == "bgColor") p.bg = color_of(*e);
        }
      }
      out.fill = std::move(p);
    }
  }
  return out;
}

}  // namespace zaza::workbook
