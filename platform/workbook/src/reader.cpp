// Reading a workbook package: the workbook part, relationships, styles, theme, shared strings,
// and each sheet on demand. Every count read from the package is capped before it allocates.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "zaza/base/num.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/workbook/numfmt.hpp"
#include "zaza/workbook/workbook.hpp"
#include "zaza/xml/reader.hpp"
#include "zaza/zip/zip.hpp"

#include "write_util.hpp"

namespace zaza::workbook {

namespace {

using xml::Event;
using xml::Kind;
using wr::dir_of;
using wr::rels_path;

// Absent and empty attributes both come back as an empty string, so callers that must tell them
// apart use attr_opt. A value whose escapes cannot be decoded is returned as its raw text rather
// than dropped.
std::string attr(const Event& ev, std::string_view name) {
  std::string scratch;
  for (const auto& a : ev.attrs()) {
    if (a.name == name) {
      // The decoded view may point into `scratch`, which dies with this call, so the result is
      // copied into a string before returning.
      auto v = a.value(scratch);
      return v ? std::string(*v) : std::string(a.raw);
    }
  }
  return {};
}
// Same lookup as attr, but an attribute that is missing gives nullopt while one that is present
// and empty gives an empty string. The numeric and flag helpers below build on that difference.
std::optional<std::string> attr_opt(const Event& ev, std::string_view name) {
  std::string scratch;
  for (const auto& a : ev.attrs()) {
    if (a.name == name) {
      auto v = a.value(scratch);
      return v ? std::string(*v) : std::string(a.raw);
    }
  }
  return std::nullopt;
}
// The relationship id attribute (r:id, whatever the prefix).
std::string rel_id(const Event& ev) {
  // The prefix is required so that a plain `id` attribute is not taken for a relationship id. No
  // match, or a value that does not decode, gives an empty string.
  for (const auto& a : ev.attrs()) {
    if (a.local() == "id" && !a.prefix().empty()) {
      std::string scratch;
      auto v = a.value(scratch);
      return v ? std::string(*v) : std::string();
    }
  }
  return {};
}
// Missing, unparsable, infinite and NaN values all give nullopt, so callers can pick a default
// with value_or and need no finiteness check of their own.
std::optional<double> attr_num(const Event& ev, std::string_view name) {
  auto s = attr_opt(ev, name);
  if (!s) return std::nullopt;
  auto v = base::parse_f64(*s);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}
std::optional<std::uint32_t> attr_u32(const Event& ev, std::string_view name) {
  auto s = attr_opt(ev, name);
  if (!s) return std::nullopt;
  auto v = base::parse_u64(*s);
  // The range check comes before the narrowing cast: 4294967296 gives nullopt instead of wrapping
  // round to 0.
  if (!v || *v > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}
// An on/off attribute: absent gives `absent`, "0"/"false" off, anything else on.
bool attr_flag(const Event& ev, std::string_view name, bool absent) {
  auto s = attr_opt(ev, name);
  if (!s) return absent;
  return !(*s == "0" || *s == "false" || *s == "off");
}

// The text content of the element just started (its Start event read), up to its end tag.
std::string element_text(xml::Reader& r) {
  std::string out;
  // Right after a Start event the depth counts the element itself, so its own End is the first one
  // to bring the depth below this value; the ends of nested elements do not. The other element
  // loops here stop by the same test.
  const std::size_t depth = r.depth();
  while (auto ev = r.next()) {
    // Text is taken at whatever depth it occurs, so a value wrapped in a further child element is
    // collected too.
    if (ev->kind == Kind::Text || ev->kind == Kind::CData) out += ev->text;
    else if (ev->kind == Kind::Ref) {
      // References arrive as separate events holding just the name. The `&name;` form is rebuilt
      // for the decoder, and a reference it does not know stays in the text as written.
      std::string raw = "&" + std::string(ev->name) + ";";
      if (!xml::unescape_append(raw, out)) out += raw;
    } else if (ev->kind == Kind::End && r.depth() < depth) break;
  }
  return out;
}

// Skips to the end of the element just started.
void skip_element(xml::Reader& r) {
  // Call this for a Start event only. An Empty element has no end tag of its own, so the loop
  // would run on to the end of its parent and swallow the siblings; callers test the kind first.
  const std::size_t depth = r.depth();
  while (auto ev = r.next()) {
    if (ev->kind == Kind::End && r.depth() < depth) break;
  }
}

// One relationship of a part. `target` is kept as written, relative to the source part; callers
// resolve it when it names a part of the package and not an external address.
struct Rel {
  std::string id, type, target;
  bool external = false;
};

// A relationship target resolved against the folder of its source part.
std::string resolve(std::string_view base_dir, std::string_view target) { return zip::resolve_target(base_dir, target); }

std::vector<Rel> read_rels(std::string_view text) {
  std::vector<Rel> out;
  xml::Reader r(text, xml::Mode::Lenient);
  while (auto ev = r.next()) {
    if ((ev->kind == Kind::Start || ev->kind == Kind::Empty) && ev->local() == "Relationship") {
      // Past the cap the relationships already read are kept and the rest ignored, so an oversized
      // list is not an error.
      if (out.size() >= 100000) break;
      Rel rel{attr(*ev, "Id"), attr(*ev, "Type"), attr(*ev, "Target"), attr(*ev, "TargetMode") == "External"};
      out.push_back(std::move(rel));
    }
  }
  return out;
}

// Relationship types are URIs whose leading part differs between the transitional and strict forms
// of the format, so just the end is compared. The slash in the tail makes it match a whole last
// segment.
bool type_is(std::string_view type, std::string_view tail) { return type.ends_with(tail); }

std::string as_text(const std::vector<std::uint8_t>& b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}
// Borrows the bytes without copying: the vector has to outlive the view and whatever is still
// reading from it.
std::string_view as_view(const std::vector<std::uint8_t>& b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// A part that is missing and one that cannot be read both give nullopt. Callers that need to
// report a read failure, as for shared strings and sheets, go through the archive themselves.
std::optional<std::string> part_text(const zip::Archive& a, std::string_view name) {
  const zip::Entry* e = a.find(name);
  if (!e) return std::nullopt;
  auto b = a.read(*e);
  if (!b) return std::nullopt;
  return as_text(*b);
}

Color read_color(const Event& ev) {
  Color c;
  // The first usable attribute wins, in the order rgb, theme, indexed. A theme or indexed value
  // that is not a number counts as absent and falls through to the next case, ending at Auto.
  if (auto rgb = attr_opt(ev, "rgb")) {
    c.kind = Color::Kind::Rgb;
    c.rgb = *rgb;
  } else if (auto t = attr_u32(ev, "theme")) {
    c.kind = Color::Kind::Theme;
    c.index = *t;
  } else if (auto i = attr_u32(ev, "indexed")) {
    c.kind = Color::Kind::Indexed;
    c.index = *i;
  } else {
    c.kind = Color::Kind::Auto;
  }
  c.tint = attr_num(ev, "tint").value_or(0);
  return c;
}

// A <font> or <rPr> element whose Start event was just read.
Font read_font(xml::Reader& r) {
  // The depth test does not look at the element's name, which lets one loop serve both the style
  // table's fonts and the run properties of rich text. The reader is left just past the end tag.
  Font f;
  const std::size_t depth = r.depth();
  while (auto ev = r.next()) {
    if (ev->kind == Kind::End && r.depth() < depth) break;
    if (ev->kind != Kind::Start && ev->kind != Kind::Empty) continue;
    std::string_view n = ev->local();
    // A bare <b/> means bold, so an absent `val` counts as on; <b val="0"/> turns it off. Italic
    // and strike follow the same rule.
    if (n == "b") f.bold = attr_flag(*ev, "val", true);
    else if (n == "i") f.italic = attr_flag(*ev, "val", true);
    else if (n == "strike") f.strike = attr_flag(*ev, "val", true);
    else if (n == "u") {
      // <u/> without a value is a single underline. An explicit "none" is stored as the empty
      // string, so an empty `underline` is the one form of "not underlined".
      f.underline = attr_opt(*ev, "val").value_or("single");
      if (f.underline == "none") f.underline.clear();
    } else if (n == "sz") f.size = attr_num(*ev, "val");
    else if (n == "color") f.color = read_color(*ev);
    else if (n == "name" || n == "rFont") f.name = attr(*ev, "val");
    else if (n == "vertAlign") f.vert_align = attr(*ev, "val");
  }
  return f;
}

Alignment read_alignment(const Event& ev) {
  Alignment a;
  a.horizontal = attr(ev, "horizontal");
  a.vertical = attr(ev, "vertical");
  a.text_rotation = attr_u32(ev, "textRotation").value_or(0);
  // The indent is clamped to 250 whatever the file says; a missing or unparsable one becomes 0.
  a.indent = std::min<std::uint32_t>(attr_u32(ev, "indent").value_or(0), 250);
  a.wrap_text = attr_flag(ev, "wrapText", false);
  a.shrink_to_fit = attr_flag(ev, "shrinkToFit", false);
  return a;
}

// A string item (<si> or <is>) whose Start event was just read: plain <t>, or runs <r>.
// Phonetic runs (<rPh>) are not part of the shown text.
RichText read_string_item(xml::Reader& r) {
  RichText out;
  const std::size_t depth = r.depth();
  while (auto ev = r.next()) {
    if (ev->kind == Kind::End && r.depth() < depth) break;
    // An empty <t/> or <r/> adds no text, so Start events are enough here.
    if (ev->kind != Kind::Start) continue;
    std::string_view n = ev->local();
    if (n == "t") {
      out.text += element_text(r);
    } else if (n == "r") {
      RichRun run;
      const std::size_t rd = r.depth();
      while (auto e2 = r.next()) {
        if (e2->kind == Kind::End && r.depth() < rd) break;
        if (e2->kind != Kind::Start) continue;
        // Both helpers consume their element up to its end tag, which keeps the depth test of this
        // inner loop in step with the run.
        if (e2->local() == "rPr") run.font = read_font(r);
        else if (e2->local() == "t") run.text += element_text(r);
        else skip_element(r);
      }
      // The plain text is the joined text of the runs, so readers that ignore formatting can use
      // `text` alone. cap_text relies on this correspondence when it cuts both.
      out.text += run.text;
      out.runs.push_back(std::move(run));
    } else {
      skip_element(r);
    }
  }
  return out;
}

// Cuts a cell's text (and its runs) after `max_units` UTF-16 units; true when it did.
bool cap_text(RichText& t, std::uint64_t max_units) {
  if (t.text.size() <= max_units) return false;  // never more units than bytes
  // The limit counts UTF-16 units while the string is UTF-8, so it is turned into a byte offset.
  // An offset at or past the end means the text fits after all.
  const std::size_t at = base::utf8::byte_offset(t.text, static_cast<std::size_t>(max_units));
  if (at >= t.text.size()) return false;
  t.text.resize(at);
  // `left` is the number of kept bytes not yet covered by a run. With runs "abc" and "defg" cut at
  // 5, the first leaves 2, the second is shortened to "de", and the runs after it are dropped.
  std::size_t left = at;
  for (std::size_t i = 0; i < t.runs.size(); ++i) {
    std::string& run = t.runs[i].text;
    if (run.size() <= left) {
      left -= run.size();
      continue;
    }
    // Steps back to a character boundary so that the shortened run does not end in half a UTF-8
    // sequence.
    run.resize(base::utf8::prev_boundary(run, left));
    t.runs.resize(i + 1);
    break;
  }
  return true;
}

}  // namespace

// Builds a Workbook; a friend of it.
struct Loader {
  // Fills the workbook-wide state: sheet list, defined names, flags, styles, theme and shared
  // strings. Sheets are only listed here, with the part each one lives in; their cells are read
  // later by read_sheet. `wb_part` returns the name of the part used.
  static Status read_workbook_part(Workbook& wb, const zip::Archive& a, std::string& wb_part) {
    // The office document relationship names the workbook part; xl/workbook.xml by default.
    wb_part = "xl/workbook.xml";
    if (auto root = part_text(a, "_rels/.rels")) {
      for (const Rel& rel : read_rels(*root)) {
        if (type_is(rel.type, "/officeDocument") && !rel.external) wb_part = resolve("", rel.target);
      }
    }
    auto text = part_text(a, wb_part);
    if (!text) return base::err(base::ErrorKind::not_found, "no workbook part");
    std::vector<Rel> rels;
    // A missing relationship part is tolerated: the sheets are then listed without a part name,
    // and read_sheet gives such a sheet back empty.
    if (auto rt = part_text(a, rels_path(wb_part))) rels = read_rels(*rt);
    const std::string base_dir = dir_of(wb_part);
    xml::Reader r(*text, xml::Mode::Lenient);
    // Records whether an element was seen at all. Malformed XML after that point keeps what was
    // read, and the error is reported just when nothing came out of the part.
    bool any = false;
    while (auto ev = r.next()) {
      if (ev->kind != Kind::Start && ev->kind != Kind::Empty) continue;
      std::string_view n = ev->local();
      any = true;
      if (n == "extLst" && ev->kind == Kind::Start) {
        skip_element(r);  // extensions repeat element names (x14:workbookPr) with other meanings
      } else if (n == "workbookPr") {
        wb.date1904_ = attr_flag(*ev, "date1904", false);
      } else if (n == "calcPr") {
        wb.full_calc_on_load_ = attr_flag(*ev, "fullCalcOnLoad", false);
      } else if (n == "sheet") {
        if (wb.infos_.size() >= wb.limits_.max_sheets) return base::err(base::ErrorKind::limit, "too many sheets");
        SheetInfo info;
        info.name = attr(*ev, "name");
        info.state = attr(*ev, "state");
        const std::string id = rel_id(*ev);
        for (const Rel& rel : rels) {
          // Targets are relative to the workbook part's folder: with the workbook at
          // xl/workbook.xml, "worksheets/sheet1.xml" becomes xl/worksheets/sheet1.xml.
          if (rel.id == id && !rel.external) info.part = resolve(base_dir, rel.target);
        }
        wb.infos_.push_back(std::move(info));
      } else if (n == "definedName" && ev->kind == Kind::Start) {
        DefinedName dn;
        dn.name = attr(*ev, "name");
        dn.local_sheet = attr_u32(*ev, "localSheetId");
        // The text is read before the cap is checked, so the reader moves past the element even
        // when the name is not kept.
        dn.ref = element_text(r);
        if (wb.names_.size() < 100000) wb.names_.push_back(std::move(dn));
      }
    }
    if (r.error() && !any) return base::err("workbook part: " + r.error()->text());
    // The parts are found by relationship type, not by a fixed name. An absent styles, theme or
    // shared strings part is no error, but a shared strings part that exists and cannot be read
    // is, since text cells refer to it by index.
    for (const Rel& rel : rels) {
      if (rel.external) continue;
      const std::string target = resolve(base_dir, rel.target);
      if (type_is(rel.type, "/styles")) {
        // The resolved name is recorded even when the part itself turns out to be missing.
        wb.styles_part_ = target;
        if (auto t = part_text(a, target); t) {
          if (auto st = read_styles(wb, *t); !st) return st;
        }
      } else if (type_is(rel.type, "/theme")) {
        if (auto t = part_text(a, target)) read_theme(wb, *t);
      } else if (type_is(rel.type, "/sharedStrings")) {
        const zip::Entry* e = a.find(target);
        if (!e) continue;
        auto b = a.read(*e);
        if (!b) return base::with_context("shared strings: ", b.take_error());
        if (auto st = read_shared(wb, as_text(*b)); !st) return st;
      }
    }
    return {};
  }

  static Status read_shared(Workbook& wb, std::string_view text) {
    xml::Reader r(text, xml::Mode::Lenient);
    while (auto ev = r.next()) {
      if (ev->kind == Kind::Start && ev->local() == "sst") {
        // The declared count is only a hint; it never sizes an allocation beyond the cap.
        if (auto n = attr_u32(*ev, "uniqueCount")) {
          // Reserves at most 1,048,576 entries, or fewer if the limit is lower. A larger table
          // still loads; the vector just grows as items arrive.
          wb.shared_.reserve(std::min<std::uint64_t>(*n, std::min<std::uint64_t>(wb.limits_.max_shared_strings, 1u << 20)));
        }
      } else if (ev->local() == "si" && (ev->kind == Kind::Start || ev->kind == Kind::Empty)) {
        if (wb.shared_.size() >= wb.limits_.max_shared_strings) {
          return base::errf(base::ErrorKind::limit, "more than {} shared strings", wb.limits_.max_shared_strings);
        }
        // An empty <si/> still takes a slot: cells refer to strings by position, and skipping one
        // would shift the index of each string after it.
        wb.shared_.push_back(ev->kind == Kind::Start ? read_string_item(r) : RichText{});
        // The cut happens once per shared string, not per cell. The flag tells the workbook's user
        // that some text is incomplete.
        if (cap_text(wb.shared_.back(), wb.limits_.max_cell_text)) wb.texts_cut_ = true;
      }
    }
    return {};
  }

  static void read_theme(Workbook& wb, std::string_view text) {
    // clrScheme order: dk1, lt1, dk2, lt2, accent1..6, hlink, folHlink; the index order cells use
    // swaps the first two pairs (0 lt1, 1 dk1, 2 lt2, 3 dk2).
    static constexpr std::string_view kSlots[] = {"dk1", "lt1", "dk2", "lt2", "accent1", "accent2",
                                                  "accent3", "accent4", "accent5", "accent6", "hlink", "folHlink"};
    std::vector<std::string> scheme(12);
    xml::Reader r(text, xml::Mode::Lenient);
    // The slot stays selected until the next slot element, because the colour sits in a child:
    // <accent1> selects slot 4, then its <srgbClr> fills it. Colours met before a slot is chosen
    // are ignored.
    int slot = -1;
    bool in_scheme = false;
    while (auto ev = r.next()) {
      if (ev->kind == Kind::Start && ev->local() == "clrScheme") in_scheme = true;
      else if (ev->kind == Kind::End && ev->local() == "clrScheme") break;
      if (!in_scheme || (ev->kind != Kind::Start && ev->kind != Kind::Empty)) continue;
      std::string_view n = ev->local();
      for (int i = 0; i < 12; ++i) if (n == kSlots[i]) slot = i;
      if (slot < 0) continue;
      if (n == "srgbClr") scheme[slot] = attr(*ev, "val");
      else if (n == "sysClr") scheme[slot] = attr(*ev, "lastClr");
    }
    // Reorders from file order to index order: a cell colour with theme="0" must find lt1, which
    // the scheme stores at 1, and theme="1" finds dk1, stored at 0. From the accents on, both
    // orders agree.
    wb.theme_ = {scheme[1], scheme[0], scheme[3], scheme[2], scheme[4], scheme[5],
                 scheme[6], scheme[7], scheme[8], scheme[9], scheme[10], scheme[11]};
  }

  // Each table is read by a nested loop inside its container element, so that a <font> or <border>
  // elsewhere, as in a differential format, does not enter the table and shift its indexes.
  static Status read_styles(Workbook& wb, std::string_view text) {
    xml::Reader r(text, xml::Mode::Lenient);
    const std::uint64_t cap = wb.limits_.max_styles;
    // True once a table already holds `cap` entries. It is asked before the push, so exactly `cap`
    // entries are allowed.
    auto over = [&](std::size_t n, const char* what) -> bool { return n >= cap && (void(what), true); };
    while (auto ev = r.next()) {
      if (ev->kind != Kind::Start && ev->kind != Kind::Empty) continue;
      std::string_view n = ev->local();
      if (n == "numFmt") {
        auto id = attr_u32(*ev, "numFmtId");
        // Number formats are looked up by id, not position, so those past the cap can be left out
        // without disturbing the others.
        if (id && wb.numfmts_.size() < cap) wb.numfmts_.emplace_back(*id, attr(*ev, "formatCode"));
      } else if (n == "fonts" && ev->kind == Kind::Start) {
        const std::size_t d = r.depth();
        while (auto e = r.next()) {
          if (e->kind == Kind::End && r.depth() < d) break;
          if (e->local() != "font") continue;
          if (over(wb.fonts_.size(), "fonts")) return base::err(base::ErrorKind::limit, "too many fonts");
          // An empty <font/> is stored as a default font so that the positions `fontId` refers to
          // stay right. Fills and borders do the same.
          wb.fonts_.push_back(e->kind == Kind::Start ? read_font(r) : Font{});
        }
      } else if (n == "fills" && ev->kind == Kind::Start) {
        const std::size_t d = r.depth();
        while (auto e = r.next()) {
          if (e->kind == Kind::End && r.depth() < d) break;
          if (e->local() != "fill" || (e->kind != Kind::Start && e->kind != Kind::Empty)) continue;
          if (over(wb.fills_.size(), "fills")) return base::err(base::ErrorKind::limit, "too many fills");
          Fill fill;
          if (e->kind == Kind::Start) {
            const std::size_t fd = r.depth();
            while (auto f = r.next()) {
              if (f->kind == Kind::End && r.depth() < fd) break;
              if (f->kind != Kind::Start && f->kind != Kind::Empty) continue;
              std::string_view fn = f->local();
              if (fn == "patternFill") {
                // The pattern must exist before its colours: fgColor and bgColor are children of
                // patternFill and are ignored while no pattern has been seen.
                fill.pattern = PatternFill{};
                fill.pattern->type = attr_opt(*f, "patternType").value_or("none");
              } else if (fn == "fgColor" && fill.pattern) fill.pattern->fg = read_color(*f);
              else if (fn == "bgColor" && fill.pattern) fill.pattern->bg = read_color(*f);
              else if (fn == "gradientFill") fill.gradient.emplace();
              else if (fn == "stop" && fill.gradient) {
                GradientStop s;
                s.position = attr_num(*f, "position").value_or(0);
                if (f->kind == Kind::Start) {
                  const std::size_t sd = r.depth();
                  while (auto c = r.next()) {
                    if (c->kind == Kind::End && r.depth() < sd) break;
                    if ((c->kind == Kind::Start || c->kind == Kind::Empty) && c->local() == "color") s.color = read_color(*c);
                  }
                }
                // Stops past 64 are still read, which keeps the reader in step, but not stored.
                if (fill.gradient->size() < 64) fill.gradient->push_back(std::move(s));
              }
            }
          }
          wb.fills_.push_back(std::move(fill));
        }
      } else if (n == "borders" && ev->kind == Kind::Start) {
        const std::size_t d = r.depth();
        while (auto e = r.next()) {
          if (e->kind == Kind::End && r.depth() < d) break;
          if (e->local() != "border" || (e->kind != Kind::Start && e->kind != Kind::Empty)) continue;
          if (over(wb.borders_.size(), "borders")) return base::err(base::ErrorKind::limit, "too many borders");
          Border b;
          b.diagonal_up = attr_flag(*e, "diagonalUp", false);
          b.diagonal_down = attr_flag(*e, "diagonalDown", false);
          if (e->kind == Kind::Start) {
            const std::size_t bd = r.depth();
            // Points at the member of `b` whose element is open, so that a nested <color> finds
            // its side. It must not be used after `b` has been moved into the table.
            std::optional<BorderSide>* side = nullptr;
            while (auto s = r.next()) {
              if (s->kind == Kind::End && r.depth() < bd) break;
              if (s->kind != Kind::Start && s->kind != Kind::Empty) continue;
              std::string_view sn = s->local();
              std::optional<BorderSide>* next = nullptr;
              // "start" and "end" are the direction-neutral names for the same two sides and are
              // stored as left and right.
              if (sn == "left" || sn == "start") next = &b.left;
              else if (sn == "right" || sn == "end") next = &b.right;
              else if (sn == "top") next = &b.top;
              else if (sn == "bottom") next = &b.bottom;
              else if (sn == "diagonal") next = &b.diagonal;
              if (next) {
                *next = BorderSide{attr(*s, "style"), std::nullopt};
                // An empty side such as <left/> has no children, so no side is left open to
                // receive a colour.
                side = s->kind == Kind::Start ? next : nullptr;
              } else if (sn == "color" && side && *side) {
                (*side)->color = read_color(*s);
              }
            }
          }
          wb.borders_.push_back(std::move(b));
        }
      } else if (n == "cellXfs" && ev->kind == Kind::Start) {
        const std::size_t d = r.depth();
        while (auto e = r.next()) {
          if (e->kind == Kind::End && r.depth() < d) break;
          if (e->local() != "xf" || (e->kind != Kind::Start && e->kind != Kind::Empty)) continue;
          if (over(wb.xfs_.size(), "xfs")) return base::err(base::ErrorKind::limit, "too many cell formats");
          Workbook::Xf xf;
          // The ids are stored unchecked, since nothing here requires the tables they point into
          // to be loaded first. Workbook::style compares them with the table sizes on use.
          xf.font = attr_u32(*e, "fontId");
          xf.fill = attr_u32(*e, "fillId");
          xf.border = attr_u32(*e, "borderId");
          xf.numfmt = attr_u32(*e, "numFmtId").value_or(0);
          if (e->kind == Kind::Start) {
            const std::size_t xd = r.depth();
            while (auto c = r.next()) {
              if (c->kind == Kind::End && r.depth() < xd) break;
              if ((c->kind == Kind::Start || c->kind == Kind::Empty) && c->local() == "alignment") xf.alignment = read_alignment(*c);
            }
          }
          wb.xfs_.push_back(std::move(xf));
        }
      } else if (n == "dxfs" && ev->kind == Kind::Start) {
        const std::size_t d = r.depth();
        while (auto e = r.next()) {
          if (e->kind == Kind::End && r.depth() < d) break;
          if (e->local() != "dxf") continue;
          // A differential format is kept as its own slice of XML and parsed on demand by dxf_of.
          // The slice runs from the element's first byte to the reader's position, so the whole
          // element must be skipped before cutting it.
          const std::size_t begin = e->span.begin;
          if (e->kind == Kind::Start) skip_element(r);
          if (wb.dxfs_.size() < cap) wb.dxfs_.emplace_back(text.substr(begin, r.pos() - begin));
        }
      } else if (n == "cellStyleXfs" && ev->kind == Kind::Start) {
        // These <xf> entries form a separate table. The style index of a cell counts through
        // cellXfs alone, so they must not be mixed in.
        skip_element(r);
      } else if (n == "indexedColors" && ev->kind == Kind::Start) {
        const std::size_t d = r.depth();
        while (auto e = r.next()) {
          if (e->kind == Kind::End && r.depth() < d) break;
          if ((e->kind == Kind::Start || e->kind == Kind::Empty) && e->local() == "rgbColor" && wb.indexed_.size() < 256) {
            std::string v = attr(*e, "rgb");
            // An eight-digit value starts with alpha, which is dropped: "FF112233" becomes
            // "112233". Other lengths are kept as they are.
            wb.indexed_.push_back(v.size() == 8 ? v.substr(2) : v);
          }
        }
      }
    }
    return {};
  }

  // Defined further down, after SheetReader, which it drives.
  static Status read_sheet(const Workbook& wb, const zip::Archive& a, const SheetInfo& info, Sheet& sh);
};

namespace {

// The shared formula groups of one sheet: master text and position by group index.
struct SharedMaster {
  // The position is that of the cell holding the text. Followers are shifted by their distance
  // from it.
  std::string text;
  std::uint32_t col = 0, row = 0;
};

void read_comments(std::string_view text, Sheet& sh) {
  xml::Reader r(text, xml::Mode::Lenient);
  // Comments name their author by position in this list, so it is local to one part; authors past
  // the cap leave their comments without a name.
  std::vector<std::string> authors;
  while (auto ev = r.next()) {
    if (ev->kind != Kind::Start) continue;
    if (ev->local() == "author" && authors.size() < 10000) authors.push_back(element_text(r));
    else if (ev->local() == "comment") {
      // The count is that of the sheet, so several comment parts share one cap.
      if (sh.comments.size() >= 100000) break;
      auto ref = parse_cell_ref(attr(*ev, "ref"));
      auto author = attr_u32(*ev, "authorId");
      RichText body;
      const std::size_t d = r.depth();
      while (auto e = r.next()) {
        if (e->kind == Kind::End && r.depth() < d) break;
        if (e->kind == Kind::Start && e->local() == "text") body = read_string_item(r);
      }
      // Checked after the body was read, so that a comment with a bad reference is dropped whole
      // and the reader already stands at its end.
      if (!ref) continue;
      Comment c;
      c.col = ref->first;
      c.row = ref->second;
      if (author && *author < authors.size()) c.author = authors[*author];
      c.text = std::move(body.text);
      sh.comments.push_back(std::move(c));
    }
  }
}

// The cells an array formula of the file spilled its values into (not its own, nor a formula's)
// carry the mark, so that a recalculation may write the formula's new values over them.
// The rows visited are bounded, so that ranges a hostile file makes huge cost little.
void mark_spilled(Sheet& sh) {
  // The budget falls by one for each row visited, over all areas together. Once it is spent, the
  // remaining rows simply go unmarked.
  std::uint64_t budget = 2'000'000 + sh.cells.size();
  for (const SpillArea& a : sh.spills) {
    // The sums are done in 64 bits so they cannot wrap. An area at B2 with 3 rows and 2 columns
    // ends at row 2+3-1=4 and column 2+2-1=3. Rows below the last one with a cell are not visited.
    const std::uint64_t last_row = std::min<std::uint64_t>(std::uint64_t(a.row) + a.rows - 1, sh.max_row);
    const std::uint64_t last_col = std::uint64_t(a.col) + a.cols - 1;
    for (std::uint64_t r = a.row; r <= last_row && budget > 0; ++r, --budget) {
      // The binary search needs the cells in row and column order, so this function has to run
      // after sort_cells.
      auto first = std::lower_bound(sh.cells.begin(), sh.cells.end(), std::pair<std::uint64_t, std::uint64_t>{r, a.col},
                                    [](const Cell& c, const std::pair<std::uint64_t, std::uint64_t>& k) {
                                      return c.row != k.first ? c.row < k.first : c.col < k.second;
                                    });
      for (auto it = first; it != sh.cells.end() && it->row == r && it->col <= last_col; ++it) {
        if (it->formula == kNoFormula && !(it->row == a.row && it->col == a.col)) it->value.spilled = true;
      }
    }
  }
}


// What the XML of one cell holds, before it becomes the cell's value and formula.
struct CellXml {
  std::string t;  // the type attribute
  std::string v_text;
  // Kept apart from `v_text` because an empty <v/> counts as a value for a string cell, where it
  // gives an empty text.
  bool has_v = false;
  std::optional<RichText> inline_str;
  // Set whenever there was an <f> element, even an empty one: the follower of a shared formula has
  // no text of its own, just a group index in `f_si`.
  std::optional<std::string> f_text;
  std::string f_type, f_ref;
  std::optional<std::uint32_t> f_si;
};

// One sheet part read into a Sheet: one step per element of the part that matters.
class SheetReader {
 public:
  // The text, limits, relationships and sheet are held by reference or view, so they must outlive
  // the reader. `shared_count` is the size of the shared string table, which therefore has to be
  // loaded first.
  SheetReader(std::string_view text, const Limits& lim, std::size_t shared_count, const std::vector<Rel>& rels, Sheet& sh)
      : text_(text), lim_(lim), shared_count_(shared_count), rels_(rels), sh_(sh), r_(text, xml::Mode::Lenient) {}

  // The handlers share the one reader `r_`. Those that go into an element's children read through
  // to its end tag, so this loop resumes with the next sibling. Elements without a handler are
  // simply entered, which is how nested ones like pane or mergeCell get here.
  Status read() {
    while (auto ev = r_.next()) {
      if (ev->kind != Kind::Start && ev->kind != Kind::Empty) continue;
      const std::string_view n = ev->local();
      if (n == "row") {
        if (auto st = row(*ev); !st) return st;
      } else if (n == "col") {
        col(*ev);
      } else if (n == "sheetFormatPr") {
        sh_.default_col_width = attr_num(*ev, "defaultColWidth");
        sh_.base_col_width = attr_num(*ev, "baseColWidth");
        sh_.default_row_height = attr_num(*ev, "defaultRowHeight");
      } else if (n == "sheetView") {
        if (!first_view_) {
          // Only the first view counts. Later ones are skipped whole so that their panes do not
          // reach pane().
          if (ev->kind == Kind::Start) skip_element(r_);
          continue;
        }
        first_view_ = false;
      } else if (n == "pane") {
        pane(*ev);
      } else if (n == "mergeCell") {
        // Too many merges fail the sheet, whereas links, validations and columns past their caps
        // are just left out.
        if (sh_.merges.size() >= lim_.max_merges) return base::errf(base::ErrorKind::limit, "more than {} merged ranges", lim_.max_merges);
        sh_.merges.push_back(attr(*ev, "ref"));
      } else if (n == "hyperlink") {
        hyperlink(*ev);
      } else if (n == "dataValidation") {
        validation(*ev);
      } else if (n == "autoFilter") {
        sh_.auto_filter = attr(*ev, "ref");
        // The filter criteria inside are not kept, just the range.
        if (ev->kind == Kind::Start) skip_element(r_);
      } else if (n == "conditionalFormatting") {
        cond_format(*ev);
      } else if (n == "pageMargins") {
        sh_.margins.left = attr_num(*ev, "left");
        sh_.margins.right = attr_num(*ev, "right");
        sh_.margins.top = attr_num(*ev, "top");
        sh_.margins.bottom = attr_num(*ev, "bottom");
      } else if (n == "pageSetup") {
        sh_.page_setup.paper_size = attr_u32(*ev, "paperSize");
        sh_.page_setup.scale = attr_u32(*ev, "scale");
        sh_.page_setup.orientation = attr(*ev, "orientation");
      } else if (n == "drawing") {
        sh_.drawing = true;
      } else if (n == "dimension") {
        sh_.dimension = attr(*ev, "ref");
      }
      // Extensions are read through: their conditional formats and validations (x14:) are kept
      // like the others.
    }
    return {};
  }

  // Whether the cells came in row and column order, each once.
  bool sorted() const { return sorted_; }

 private:
  Status row(const Event& ev) {
    auto rn = attr_u32(ev, "r");
    // A row without a usable number follows the one before it: after row 5 comes row 6, and the
    // first row of a sheet is 1.
    cur_row_ = rn ? *rn : cur_row_ + 1;
    if (cur_row_ == 0 || cur_row_ > kMaxRows) {
      // The cells of a row outside the sheet go with it; they are skipped, not read under some
      // other row.
      if (ev.kind == Kind::Start) skip_element(r_);
      return {};
    }
    auto ht = attr_num(ev, "ht");
    bool hidden = attr_flag(ev, "hidden", false);
    // A record is made when the row says something beyond the default: a positive height or being
    // hidden. Heights are limited to 409.5, and a hidden row without a height is stored with 0.
    if ((ht && *ht > 0) || hidden) {
      if (sh_.rows.size() < kMaxRows) sh_.rows.push_back({cur_row_, ht ? std::min(*ht, 409.5) : 0, hidden});
    }
    if (ev.kind == Kind::Empty) return {};
    // Starts over with each row, so a first cell without a reference lands in column 1.
    std::uint32_t cur_col = 0;
    const std::size_t rd = r_.depth();
    while (auto ce = r_.next()) {
      if (ce->kind == Kind::End && r_.depth() < rd) break;
      if ((ce->kind != Kind::Start && ce->kind != Kind::Empty) || ce->local() != "c") continue;
      if (auto st = cell(*ce, cur_col); !st) return st;
    }
    return {};
  }

  Status cell(const Event& ce, std::uint32_t& cur_col) {
    Cell cell;
    CellXml x;
    // One pass over the attributes: this runs once per cell of the sheet.
    std::string ref;
    std::optional<std::uint64_t> style_index;
    for (const auto& a : ce.attrs()) {
      std::string scratch;
      auto value = [&] {
        // Values without an ampersand have nothing to decode and are used straight from the XML.
        // The view may otherwise point into `scratch`, so it is copied or parsed at once.
        auto v = a.raw.find('&') == std::string_view::npos ? std::optional(a.raw) : a.value(scratch);
        return v.value_or(std::string_view());
      };
      if (a.name == "r") ref = value();
      else if (a.name == "s") style_index = base::parse_u64(value());
      else if (a.name == "t") x.t = value();
    }
    std::uint32_t row = cur_row_;
    // A cell's own reference wins over the row it stands in: "C7" inside row 5 is stored at column
    // 3, row 7. Without a usable reference the cell takes the next column, so after C comes column
    // 4.
    if (auto p = parse_cell_ref(ref)) {
      cur_col = p->first;
      row = p->second;
    } else {
      ++cur_col;
    }
    cell.col = cur_col;
    cell.row = row;
    // A missing, unparsable or too large style index falls back to format 0.
    cell.style = style_index && *style_index <= UINT32_MAX ? static_cast<std::uint32_t>(*style_index) : 0;
    // The children are read before the bounds check below, so that a cell dropped for its position
    // has still been consumed.
    if (ce.kind == Kind::Start) cell_children(x);
    if (cell.col == 0 || cell.col > kMaxCols || cell.row == 0 || cell.row > kMaxRows) return {};
    if (sh_.cells.size() >= lim_.max_cells) return base::errf(base::ErrorKind::limit, "sheet has more than {} cells", lim_.max_cells);
    set_value(cell.value, x);
    if (x.f_text) set_formula(cell, x);
    if (!sh_.cells.empty()) {
      const Cell& last = sh_.cells.back();
      // Equal positions count as out of order too, so that duplicates lead to sort_cells, which
      // removes them. In a sheet written in order this check is all the sorting costs.
      if (last.row > cell.row || (last.row == cell.row && last.col >= cell.col)) sorted_ = false;
    }
    sh_.max_col = std::max(sh_.max_col, cell.col);
    sh_.max_row = std::max(sh_.max_row, cell.row);
    sh_.cells.push_back(cell);
    return {};
  }

  // The value, formula and inline string elements of a cell just started.
  void cell_children(CellXml& x) {
    const std::size_t cd = r_.depth();
    while (auto e = r_.next()) {
      if (e->kind == Kind::End && r_.depth() < cd) break;
      if (e->kind != Kind::Start && e->kind != Kind::Empty) continue;
      std::string_view en = e->local();
      if (en == "v") {
        x.has_v = true;
        if (e->kind == Kind::Start) x.v_text = element_text(r_);
      } else if (en == "f") {
        x.f_type = attr(*e, "t");
        x.f_ref = attr(*e, "ref");
        x.f_si = attr_u32(*e, "si");
        // An empty <f/> gives an engaged but empty string, so set_formula is still called for it.
        x.f_text = e->kind == Kind::Start ? element_text(r_) : std::string();
      } else if (en == "is") {
        if (e->kind == Kind::Start) x.inline_str = read_string_item(r_);
        else x.inline_str = RichText{};
      } else if (e->kind == Kind::Start) {
        // Other children are skipped whole, so that an element named `v` or `f` nested inside them
        // is not taken for the cell's own.
        skip_element(r_);
      }
    }
  }

  void set_value(CellValue& val, CellXml& x) {
    const std::string& t = x.t;
    if (t == "s") {
      auto idx = base::parse_u64(x.v_text);
      // Indexes are checked against the table here; one that is out of range leaves the cell empty
      // instead of pointing past the end.
      if (x.has_v && idx && *idx < shared_count_) {
        val.kind = ValueKind::Text;
        val.shared = true;
        // With `shared` set, `str` indexes the workbook's table; without it, the sheet's own
        // `strings`. rich_of makes the same choice when reading back.
        val.str = static_cast<std::uint32_t>(*idx);
      }
    } else if (t == "inlineStr") {
      if (x.inline_str && sh_.strings.size() < UINT32_MAX) {
        if (cap_text(*x.inline_str, lim_.max_cell_text)) sh_.texts_cut = true;
        val.kind = ValueKind::Text;
        val.str = static_cast<std::uint32_t>(sh_.strings.size());
        sh_.strings.push_back(std::move(*x.inline_str));
      }
    } else if (t == "str") {
      if (x.has_v) {
        val.kind = ValueKind::Text;
        val.str = static_cast<std::uint32_t>(sh_.strings.size());
        // The string index was taken as the size before this push, so the two steps have to stay
        // in this order. The same holds for the other string cases.
        sh_.strings.push_back(RichText{std::move(x.v_text), {}});
        if (cap_text(sh_.strings.back(), lim_.max_cell_text)) sh_.texts_cut = true;
      }
    } else if (t == "b") {
      if (x.has_v) {
        val.kind = ValueKind::Bool;
        val.number = (x.v_text == "1" || x.v_text == "true") ? 1 : 0;
      }
    } else if (t == "e") {
      if (x.has_v) {
        val.kind = ValueKind::Error;
        val.str = static_cast<std::uint32_t>(sh_.strings.size());
        sh_.strings.push_back(RichText{std::move(x.v_text), {}});
      }
    } else if (x.has_v && !x.v_text.empty()) {
      // "n", "d" (an ISO date kept as text) and no type. Some writers pad numbers with blanks.
      std::string_view num = x.v_text;
      while (!num.empty() && (num.front() == ' ' || num.front() == '\t' || num.front() == '\n' || num.front() == '\r')) num.remove_prefix(1);
      while (!num.empty() && (num.back() == ' ' || num.back() == '\t' || num.back() == '\n' || num.back() == '\r')) num.remove_suffix(1);
      // `num` is a view into `v_text`, so it is parsed before that string can be moved. " 42 "
      // becomes the number 42; what is not a finite number is kept as text with its blanks.
      if (auto v = base::parse_f64(num); v && std::isfinite(*v)) {
        val.kind = ValueKind::Number;
        val.number = *v;
      } else {
        val.kind = ValueKind::Text;
        val.str = static_cast<std::uint32_t>(sh_.strings.size());
        sh_.strings.push_back(RichText{std::move(x.v_text), {}});
      }
    }
  }

  // A cell's formula: a shared formula's master is kept and its followers are shifted copies.
  void set_formula(Cell& cell, CellXml& x) {
    std::string formula;
    if (x.f_type == "shared" && x.f_si) {
      if (!x.f_text->empty()) {
        // A later master with the same group index replaces the earlier one for the followers
        // after it. The text is copied, since the cell's own formula needs it as well.
        masters_[*x.f_si] = SharedMaster{*x.f_text, cell.col, cell.row};
        formula = *x.f_text;
      } else if (auto it = masters_.find(*x.f_si); it != masters_.end()) {
        // The offsets are signed because a follower may lie above or left of its master. From a
        // master in B2 to a follower in B5 they are 3 rows and 0 columns. A follower met before
        // its master gets no formula and keeps its stored value.
        formula = shift_formula(it->second.text, static_cast<std::int64_t>(cell.row) - it->second.row,
                                static_cast<std::int64_t>(cell.col) - it->second.col);
      }
    } else {
      formula = std::move(*x.f_text);
    }
    // A formula past the size limit is left out, not cut, since a cut formula would mean something
    // else. The cell then shows just its stored value. Shifted copies are measured one by one.
    if (formula.empty() || formula.size() > lim_.max_formula_bytes) return;
    cell.formula = static_cast<std::uint32_t>(sh_.formulas.size());
    sh_.formulas.push_back(std::move(formula));
    if (x.f_type == "array" && sh_.array_formulas.size() < lim_.max_merges) array_formula(cell, x.f_ref);
  }

  // An array formula fills its range from its own cell: its values there were spilled by it. A
  // ref that does not start at the formula's cell is taken as that cell alone.
  void array_formula(const Cell& cell, std::string_view ref) {
    const std::size_t colon = ref.find(':');
    // Without a colon `substr` returns the whole reference, so both corners are the same cell and
    // the shape is one by one.
    const auto from = parse_cell_ref(ref.substr(0, colon));
    const auto to = parse_cell_ref(colon == std::string_view::npos ? ref : ref.substr(colon + 1));
    ArrayShape shape;
    if (from && to && from->first == cell.col && from->second == cell.row && to->first >= cell.col && to->second >= cell.row) {
      // For a formula in B2 with the range B2:C4 this gives 3-2+1=2 columns and 4-2+1=3 rows. The
      // condition above makes sure that neither difference is negative.
      shape = {to->first - cell.col + 1, to->second - cell.row + 1};
    }
    // Keyed by formula index, which is why set_formula assigns `cell.formula` before calling this.
    sh_.array_formulas[cell.formula] = shape;
    // A single-cell array has no neighbours to mark, so just larger ones are listed for
    // mark_spilled.
    if (shape.cols > 1 || shape.rows > 1) sh_.spills.push_back({cell.col, cell.row, shape.cols, shape.rows});
  }

  void col(const Event& ev) {
    auto mn = attr_u32(ev, "min"), mx = attr_u32(ev, "max");
    // A range without both ends, or starting at column 0, is dropped, since columns count from 1.
    if (!mn || !mx || *mn == 0 || sh_.cols.size() >= 20000) return;
    ColRecord c;
    c.min = *mn;
    c.max = std::min(*mx, kMaxCols);
    // The width is forced into 0 to 255; a missing or unparsable one becomes 0.
    c.width = std::max(0.0, std::min(attr_num(ev, "width").value_or(0), 255.0));
    c.hidden = attr_flag(ev, "hidden", false);
    sh_.cols.push_back(c);
  }

  void pane(const Event& ev) {
    Pane p;
    p.x_split = attr_num(ev, "xSplit").value_or(0);
    p.y_split = attr_num(ev, "ySplit").value_or(0);
    p.state = attr(ev, "state");
    p.top_left = attr(ev, "topLeftCell");
    // The first pane found stays; a later one does not replace it.
    if (!sh_.pane) sh_.pane = p;
  }

  void hyperlink(const Event& ev) {
    if (sh_.hyperlinks.size() >= 100000) return;
    Hyperlink h;
    h.ref = attr(ev, "ref");
    h.location = attr(ev, "location");
    const std::string id = rel_id(ev);
    // The target is stored as written in the relationship, without resolving it, since it may be
    // an external address. A link inside the workbook has just a `location` and leaves `target`
    // empty.
    for (const Rel& rel : rels_) if (!id.empty() && rel.id == id) h.target = rel.target;
    sh_.hyperlinks.push_back(std::move(h));
  }

  void validation(const Event& ev) {
    if (sh_.validations.size() >= 100000) return;
    DataValidation dv;
    dv.type = attr(ev, "type");
    dv.sqref = attr(ev, "sqref");
    if (ev.kind == Kind::Start) {
      const std::size_t d = r_.depth();
      while (auto e = r_.next()) {
        if (e->kind == Kind::End && r_.depth() < d) break;
        if (e->kind == Kind::Start && e->local() == "formula1") dv.formula1 = element_text(r_);
        else if (e->kind == Kind::Start && e->local() == "sqref") dv.sqref = element_text(r_);
      }
    }
    sh_.validations.push_back(std::move(dv));
  }

  // A conditional format is kept as its XML, read when the sheet is drawn.
  void cond_format(const Event& ev) {
    const std::size_t begin = ev.span.begin;
    CondFormat cf;
    cf.sqref = attr(ev, "sqref");
    if (ev.kind == Kind::Start) skip_element(r_);
    // skip_element has moved the reader past the end tag, so the slice covers the whole element.
    // It is copied because the part's bytes are released once the sheet is read. cond_rules parses
    // it later.
    cf.xml = std::string(text_.substr(begin, r_.pos() - begin));
    if (sh_.cond_formats.size() < 100000) sh_.cond_formats.push_back(std::move(cf));
  }

  std::string_view text_;
  const Limits& lim_;
  std::size_t shared_count_;
  const std::vector<Rel>& rels_;
  Sheet& sh_;
  xml::Reader r_;
  std::unordered_map<std::uint32_t, SharedMaster> masters_;
  std::uint32_t cur_row_ = 0;
  bool sorted_ = true;
  bool first_view_ = true;
};

// Cells in row and column order; of a cell written twice, the later one.
void sort_cells(Sheet& sh) {
  // The sort must be stable: cells with the same position then keep their file order, and the loop
  // below lets the later one overwrite the earlier.
  std::stable_sort(sh.cells.begin(), sh.cells.end(), [](const Cell& x, const Cell& y) {
    return x.row != y.row ? x.row < y.row : x.col < y.col;
  });
  // The strings and formulas of a replaced cell stay in the sheet's lists, because the other cells
  // refer to those lists by position.
  std::vector<Cell> unique;
  unique.reserve(sh.cells.size());
  for (const Cell& c : sh.cells) {
    if (!unique.empty() && unique.back().row == c.row && unique.back().col == c.col) unique.back() = c;
    else unique.push_back(c);
  }
  sh.cells = std::move(unique);
}

}  // namespace

Status Loader::read_sheet(const Workbook& wb, const zip::Archive& a, const SheetInfo& info, Sheet& sh) {
  sh.name = info.name;
  if (info.part.empty()) return {};  // a sheet without a part (a chart sheet named wrongly): empty
  const zip::Entry* entry = a.find(info.part);
  if (!entry) return base::err(base::ErrorKind::not_found, "no sheet part " + info.part);
  auto bytes = a.read(*entry);
  if (!bytes) return base::with_context("sheet part: ", bytes.take_error());
  // A view into `bytes`, which must therefore stay alive until the reader is done.
  const std::string_view text = as_view(*bytes);
  // A cell takes at least a dozen bytes of XML; reserving for that many (within the cap) saves
  // the copies of a growing list on large sheets.
  sh.cells.reserve(std::min<std::uint64_t>(text.size() / 24, std::min<std::uint64_t>(wb.limits_.max_cells, 4'000'000)));
  std::vector<Rel> rels;
  if (auto rt = part_text(a, rels_path(info.part))) rels = read_rels(*rt);

  SheetReader reader(text, wb.limits_, wb.shared_.size(), rels, sh);
  if (auto st = reader.read(); !st) return st;
  // From here on the cells are sorted and unique, as mark_spilled, Sheet::cell and
  // Sheet::row_cells need for their binary searches. The rows are sorted next for
  // Sheet::row_record.
  if (!reader.sorted()) sort_cells(sh);
  std::stable_sort(sh.rows.begin(), sh.rows.end(), [](const RowRecord& x, const RowRecord& y) { return x.row < y.row; });
  mark_spilled(sh);
  for (const Rel& rel : rels) {
    if (rel.external || !type_is(rel.type, "/comments")) continue;
    // Comment targets are relative to the folder of the sheet's part, not of the workbook. A part
    // that cannot be read is passed over, and the sheet loads without those comments.
    if (auto ct = part_text(a, resolve(dir_of(info.part), rel.target))) read_comments(*ct, sh);
  }
  return {};
}

Result<Workbook> Workbook::read(std::span<const std::uint8_t> bytes, const Limits& limits) {
  Workbook wb;
  // Set before the loader runs, which takes its caps from here.
  wb.limits_ = limits;
  // The package is copied so that sheets can be loaded long after the caller's buffer is gone;
  // load_sheet opens the archive again over this copy.
  wb.bytes_ = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
  auto a = zip::Archive::open(std::span<const std::uint8_t>(wb.bytes_->data(), wb.bytes_->size()));
  if (!a) return base::with_context("not a package: ", a.take_error());
  std::string part;
  if (auto st = Loader::read_workbook_part(wb, *a, part); !st) return st.take_error();
  wb.wb_part_ = part;
  // One empty slot per listed sheet, filled by load_sheet on first use.
  wb.sheets_.resize(wb.infos_.size());
  return wb;
}

Status Workbook::load_sheet(std::size_t i) {
  if (i >= infos_.size()) return base::err(base::ErrorKind::not_found, "no such sheet");
  // A loaded sheet is kept, so repeated calls cost nothing and do not replace it.
  if (sheets_[i]) return {};
  auto a = zip::Archive::open(std::span<const std::uint8_t>(bytes_->data(), bytes_->size()));
  if (!a) return base::with_context("not a package: ", a.take_error());
  auto sh = std::make_unique<Sheet>();
  if (auto st = Loader::read_sheet(*this, *a, infos_[i], *sh); !st) return st;
  texts_cut_ = texts_cut_ || sh->texts_cut;
  // Stored only after a successful read: a failure leaves the slot empty, and a later call tries
  // again.
  sheets_[i] = std::move(sh);
  return {};
}

std::string_view Workbook::numfmt_code(std::uint32_t id) const {
  // Codes from the file come before the built-in ones, so a file may redefine an id. For an id
  // listed twice the first entry counts.
  for (const auto& [fid, code] : numfmts_) if (fid == id) return code;
  return builtin_format(id);
}

Style Workbook::style(std::uint32_t index) const {
  Style s;
  if (xfs_.empty()) return s;
  // An index past the table uses format 0, the default cell format. With no formats at all an
  // empty Style was returned above.
  const Xf& xf = index < xfs_.size() ? xfs_[index] : xfs_[0];
  // The style points into the workbook's tables rather than copying from them, so it is valid just
  // as long as they are. An id outside its table leaves the pointer unset.
  if (xf.font && *xf.font < fonts_.size()) s.font = &fonts_[*xf.font];
  if (xf.fill && *xf.fill < fills_.size()) s.fill = &fills_[*xf.fill];
  if (xf.border && *xf.border < borders_.size()) s.border = &borders_[*xf.border];
  if (xf.alignment) s.alignment = &*xf.alignment;
  s.numfmt_id = xf.numfmt;
  s.numfmt_code = numfmt_code(xf.numfmt);
  // "General" and no code at all are made the same, so callers test for one case.
  if (s.numfmt_code == "General") s.numfmt_code = {};
  return s;
}

const RichText* Workbook::rich_of(const Sheet& sheet, const CellValue& v) const {
  // Errors keep their text, such as #N/A, in the string lists like ordinary text does. Other kinds
  // have no string and give null.
  if (v.kind != ValueKind::Text && v.kind != ValueKind::Error) return nullptr;
  if (v.shared) return v.str < shared_.size() ? &shared_[v.str] : nullptr;
  return v.str < sheet.strings.size() ? &sheet.strings[v.str] : nullptr;
}

std::string Workbook::plain(const Sheet& sheet, const CellValue& v) const {
  switch (v.kind) {
    case ValueKind::Empty: return {};
    case ValueKind::Number: {
      // Shortest round-trip digits, never in exponent form.
      std::string s = base::fmt_shortest(v.number);
      if (s.find('e') == std::string::npos) return s;
      // Reached when the shortest form has an exponent. If 1e-7 does, it becomes
      // 0.00000010000000000000 and is trimmed to 0.0000001.
      std::string f = base::fmt_fixed(v.number, 20);
      while (f.find('.') != std::string::npos && (f.back() == '0' || f.back() == '.')) {
        bool dot = f.back() == '.';
        f.pop_back();
        // Stops at the decimal point, so that zeros of the integer part are not trimmed: 100.000
        // ends as 100, not 1.
        if (dot) break;
      }
      return f;
    }
    case ValueKind::Bool: return v.number != 0 ? "TRUE" : "FALSE";
    case ValueKind::Error:
    case ValueKind::Text: {
      const RichText* t = rich_of(sheet, v);
      return t ? t->text : std::string();
    }
  }
  return {};
}

std::string Workbook::formatted(const Sheet& sheet, const Cell& c) const {
  const CellValue& v = c.value;
  switch (v.kind) {
    case ValueKind::Empty: return {};
    // The workbook's date system is passed along because the same serial number is a different day
    // under the 1904 system.
    case ValueKind::Number: return format_number(style(c.style).numfmt_code, v.number, date1904_).text;
    case ValueKind::Bool: return v.number != 0 ? "TRUE" : "FALSE";
    case ValueKind::Error: return plain(sheet, v);
    case ValueKind::Text: {
      const RichText* t = rich_of(sheet, v);
      if (!t) return {};
      // Text goes through the number format too, since a format can have a section for text.
      return format_text(style(c.style).numfmt_code, t->text);
    }
  }
  return {};
}

std::optional<std::string> Workbook::section_color(const Cell& c) const {
  // Only numbers choose a coloured section here; text, booleans and errors have no colour from the
  // format.
  if (c.value.kind != ValueKind::Number) return std::nullopt;
  return format_number(style(c.style).numfmt_code, c.value.number, date1904_).color;
}

// --- Sheet ---

const Cell* Sheet::cell(std::uint32_t col, std::uint32_t row) const {
  auto it = std::lower_bound(cells.begin(), cells.end(), std::pair{row, col}, [](const Cell& c, const std::pair<std::uint32_t, std::uint32_t>& k) {
    return c.row != k.first ? c.row < k.first : c.col < k.second;
  });
  // The search gives the first cell at or after the position, so it still has to be compared with
  // the one asked for. Null means that the file had no cell there.
  if (it == cells.end() || it->row != row || it->col != col) return nullptr;
  return &*it;
}

std::span<const Cell> Sheet::row_cells(std::uint32_t row) const {
  auto lo = std::lower_bound(cells.begin(), cells.end(), row, [](const Cell& c, std::uint32_t r) { return c.row < r; });
  // The second search starts from the first result, as the end of the row cannot lie before it. A
  // row without cells gives an empty span. The span points into `cells` and is lost if that vector
  // changes.
  auto hi = std::upper_bound(lo, cells.end(), row, [](std::uint32_t r, const Cell& c) { return r < c.row; });
  return {cells.data() + (lo - cells.begin()), static_cast<std::size_t>(hi - lo)};
}

const RowRecord* Sheet::row_record(std::uint32_t row) const {
  auto it = std::lower_bound(rows.begin(), rows.end(), row, [](const RowRecord& x, std::uint32_t r) { return x.row < r; });
  // Null means the row has no height or hidden state of its own, so the sheet's defaults apply.
  return it != rows.end() && it->row == row ? &*it : nullptr;
}

const ColRecord* Sheet::col_record(std::uint32_t col) const {
  // The records stay in file order and may overlap, so this is a linear search in which the first
  // match wins.
  for (const ColRecord& c : cols) if (col >= c.min && col <= c.max) return &c;
  return nullptr;
}

std::optional<std::string_view> Sheet::formula_of(const Cell& c) const {
  if (c.formula == kNoFormula || c.formula >= formulas.size()) return std::nullopt;
  return formulas[c.formula];
}

bool Sheet::has_link(std::uint32_t col, std::uint32_t row) const {
  for (const Hyperlink& h : hyperlinks) {
    std::string_view ref = h.ref;
    std::size_t colon = ref.find(':');
    auto a = parse_cell_ref(ref.substr(0, colon));
    // A reference without a colon is a single cell, used for both corners. One that does not parse
    // is passed over without affecting the other links.
    auto b = colon == std::string_view::npos ? a : parse_cell_ref(ref.substr(colon + 1));
    if (!a || !b) continue;
    // The corners may come in either order: "C3:A1" covers the same cells as "A1:C3".
    if (col >= std::min(a->first, b->first) && col <= std::max(a->first, b->first) &&
        row >= std::min(a->second, b->second) && row <= std::max(a->second, b->second)) return true;
  }
  return false;
}

// --- conditional formats and differential formats, read from the XML the model keeps ---

namespace {

// Bounds for hostile parts: a formatting with more rules, or a rule with more thresholds,
// keeps the first ones.
constexpr std::size_t kMaxCfRules = 4096;
constexpr std::size_t kMaxCfThresholds = 64;

bool attr_on(const Event& ev, std::string_view name) {
  // Stricter than attr_flag: an absent attribute or an unknown word is off, and just "1" or "true"
  // is on.
  auto s = attr_opt(ev, name);
  return s && (*s == "1" || *s == "true");
}

// The children of a colour scale, data bar or icon set whose Start event was just read.
void read_scaled(xml::Reader& r, std::vector<CfThreshold>& thresholds, std::vector<Color>* colors) {
  const std::size_t depth = r.depth();
  while (auto ev = r.next()) {
    if (ev->kind == Kind::End && r.depth() < depth) break;
    if (ev->kind != Kind::Start && ev->kind != Kind::Empty) continue;
    if (ev->name == "cfvo") {
      // Entries past the cap are read but not stored, so the reader still ends at the element's
      // end tag.
      if (thresholds.size() < kMaxCfThresholds) thresholds.push_back(CfThreshold{attr(*ev, "type"), attr(*ev, "val")});
    } else if (ev->name == "color" && colors) {
      if (colors->size() < kMaxCfThresholds) colors->push_back(read_color(*ev));
    }
  }
}

void read_cf_rule(xml::Reader& r, CfRule& rule) {
  const std::size_t depth = r.depth();
  while (auto ev = r.next()) {
    if (ev->kind == Kind::End && r.depth() < depth) break;
    if (ev->kind != Kind::Start && ev->kind != Kind::Empty) continue;
    const std::string_view n = ev->local();
    if (n == "formula") {
      std::string f = ev->kind == Kind::Start ? element_text(r) : std::string();
      // The first formula is kept. Later ones are still read, so that the reader passes them, and
      // then dropped; scales, bars and icon sets are treated alike.
      if (!rule.formula) rule.formula = std::move(f);
    } else if (n == "colorScale" && ev->kind == Kind::Start) {
      CfColorScale cs;
      read_scaled(r, cs.thresholds, &cs.colors);
      if (!rule.color_scale) rule.color_scale = std::move(cs);
    } else if (n == "dataBar" && ev->kind == Kind::Start) {
      CfDataBar db;
      std::vector<Color> colors;
      read_scaled(r, db.thresholds, &colors);
      // A data bar has one colour, but read_scaled fills a list, so the first is taken.
      if (!colors.empty()) db.color = colors.front();
      if (!rule.data_bar) rule.data_bar = std::move(db);
    } else if (n == "iconSet") {
      CfIconSet is;
      is.name = attr(*ev, "iconSet");
      is.reverse = attr(*ev, "reverse") == "1";
      // Icon sets carry no colours, hence the null. An empty <iconSet/> still yields a rule with
      // its name and no thresholds.
      if (ev->kind == Kind::Start) read_scaled(r, is.thresholds, nullptr);
      if (!rule.icon_set) rule.icon_set = std::move(is);
    }
  }
}

}  // namespace

std::vector<CfRule> cond_rules(const CondFormat& cf) {
  std::vector<CfRule> out;
  // The XML is parsed again on each call, so a caller that needs the rules for many cells should
  // keep the result. The rules come in file order, not sorted by `priority`.
  xml::Reader r(cf.xml, xml::Mode::Lenient);
  while (auto ev = r.next()) {
    if ((ev->kind != Kind::Start && ev->kind != Kind::Empty) || ev->local() != "cfRule") continue;
    if (out.size() >= kMaxCfRules) break;
    CfRule rule;
    rule.type = attr(*ev, "type");
    rule.op = attr(*ev, "operator");
    rule.text = attr_opt(*ev, "text");
    rule.time_period = attr(*ev, "timePeriod");
    // An index for dxf_of. It is not checked here; dxf_of answers nullopt when it is out of range.
    rule.dxf_id = attr_u32(*ev, "dxfId");
    rule.rank = attr_u32(*ev, "rank");
    rule.priority = attr_u32(*ev, "priority");
    rule.percent = attr_on(*ev, "percent");
    rule.bottom = attr_on(*ev, "bottom");
    if (ev->kind == Kind::Start) read_cf_rule(r, rule);
    out.push_back(std::move(rule));
  }
  return out;
}

std::optional<Dxf> dxf_of(const Workbook& book, std::uint32_t index) {
  const auto& table = book.dxf_xml();
  if (index >= table.size()) return std::nullopt;
  Dxf out;
  xml::Reader r(table[index], xml::Mode::Lenient);
  while (auto ev = r.next()) {
    if (ev->kind != Kind::Start && ev->kind != Kind::Empty) continue;
    const std::string_view n = ev->local();
    if (n == "font") {
      out.font = ev->kind == Kind::Start ? read_font(r) : Font{};
    } else if (n == "patternFill") {
      PatternFill p;
      // An absent pattern type stays empty here instead of becoming "none" as in the fills table,
      // because a differential fill may give just its colours.
      p.type = attr(*ev, "patternType");
      if (ev->kind == Kind::Start) {
        const std::size_t depth = r.depth();
        while (auto e = r.next()) {
          if (e->kind == Kind::End && r.depth() < depth) break;
          if (e->kind != Kind::Start && e->kind != Kind::Empty) continue;
          if (e->local() == "fgColor") p.fg = read_color(*e);
          else if (e->local() == "bgColor") p.bg = read_color(*e);
        }
      }
      out.fill = std::move(p);
    }
  }
  return out;
}

}  // namespace zaza::workbook
