// Picture layout and effects; see docximg.hpp. Every edit of the drawing XML is a text splice on
// the first proper match of an element name; a step whose element is missing changes nothing.
#include "docxedit/docximg.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "docx/package.hpp"
#include "docxedit/docxstyles.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/ascii.hpp"

namespace dadedi_zod::docximg {
namespace {

constexpr std::size_t npos = std::string::npos;
// Every wrap element that an anchor can hold. The code that sets a wrap first removes each of
// these, since an anchor takes exactly one.
constexpr std::string_view kWraps[] = {"wp:wrapSquare", "wp:wrapTight", "wp:wrapThrough", "wp:wrapTopAndBottom", "wp:wrapNone"};
// The outline runs through (0,0), (0,21600), (21600,21600) and (21600,0) back to its start. Wrap
// polygons are measured on a 21600-unit square laid over the picture, so this one is the picture's
// full rectangle.
constexpr std::string_view kTight =
    "<wp:wrapTight wrapText=\"bothSides\"><wp:wrapPolygon edited=\"0\"><wp:start x=\"0\" y=\"0\"/>"
    "<wp:lineTo x=\"0\" y=\"21600\"/><wp:lineTo x=\"21600\" y=\"21600\"/><wp:lineTo x=\"21600\" y=\"0\"/>"
    "<wp:lineTo x=\"0\" y=\"0\"/></wp:wrapPolygon></wp:wrapTight>";

// Without this test a search for a:ext would also stop at a:extLst.
bool name_end(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>'; }

// The '<' of the first start tag named `tag` at or after `from` (before `limit`).
std::size_t find_tag(std::string_view s, std::string_view tag, std::size_t from = 0, std::size_t limit = npos) {
  limit = std::min(limit, s.size());
  while (from < limit) {
    const std::size_t at = s.find(tag, from);
    if (at == npos || at == 0 || at >= limit) return npos;
    const std::size_t after = at + tag.size();
    // The '<' must stand directly before the name, so an end tag such as "</a:blip>" is passed
    // over, as is the name inside text or an attribute value.
    if (s[at - 1] == '<' && after < s.size() && name_end(s[after])) return at - 1;
    from = at + 1;
  }
  return npos;
}

// The end (exclusive) of the element whose start tag begins at `lt`: a self-closing tag, else
// through its next end tag, else the start tag alone.
std::size_t el_end(std::string_view s, std::size_t lt, std::string_view name) {
  const std::size_t gt = s.find('>', lt);
  if (gt == npos) return s.size();
  if (s[gt - 1] == '/') return gt + 1;
  const std::string close = "</" + std::string(name) + ">";
  // Nesting is not counted: the first end tag of that name closes the element. Use it only for
  // elements that do not contain their own kind.
  const std::size_t c = s.find(close, gt);
  return c == npos ? gt + 1 : c + close.size();
}

void remove_first(std::string& s, std::string_view name) {
  const std::size_t lt = find_tag(s, name);
  if (lt != npos) s.erase(lt, el_end(s, lt, name) - lt);
}

std::optional<std::int64_t> num(std::string_view v) { return zaza::base::parse_i64(v); }

// Returns a copy, so the result stays usable after the caller splices the string. An unterminated
// tag runs to the end of the text.
std::string start_tag(std::string_view s, std::size_t lt) {
  const std::size_t gt = s.find('>', lt);
  return std::string(s.substr(lt, gt == npos ? s.size() - lt : gt + 1 - lt));
}

// Where a wrap element goes: after the "/>" of the first wp:effectExtent, else after the first
// "/>" following wp:extent.
std::size_t wrap_place(std::string_view s) {
  // The schema orders an anchor's children as extent, effectExtent, wrap, docPr, so the wrap has
  // to land exactly here. Both elements looked for are expected to be self-closing.
  std::size_t at = find_tag(s, "wp:effectExtent");
  if (at == npos) at = find_tag(s, "wp:extent");
  if (at == npos) return npos;
  const std::size_t close = s.find("/>", at);
  return close == npos ? npos : close + 2;
}

// Every namespace declaration of a start tag (python-docx declares a:, pic: and wp: on
// wp:inline itself): the replacing tag must keep them all, or the picture's XML loses its prefixes.
std::optional<std::string> xmlns_wp(std::string_view tag) {
  std::string out;
  // The pattern has no '=' or ':', so it finds the default declaration as well as prefixed ones.
  // The step of 6 is the length of " xmlns".
  for (std::size_t at = tag.find(" xmlns"); at != npos; at = tag.find(" xmlns", at + 6)) {
    const std::size_t q1 = tag.find('"', at);
    const std::size_t q2 = q1 == npos ? npos : tag.find('"', q1 + 1);
    if (q2 == npos) break;
    if (!out.empty()) out += " ";
    out += tag.substr(at + 1, q2 + 1 - (at + 1));
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// The reverse of to_anchor. Text without an anchor comes back unchanged, so it can be called on a
// picture that is already inline.
std::string to_inline(std::string x) {
  const std::size_t a = find_tag(x, "wp:anchor");
  if (a == npos) return x;
  const std::string head = start_tag(x, a);
  std::string out = x.substr(0, a) + "<wp:inline";
  if (auto ns = xmlns_wp(head)) out += " " + *ns;
  out += " distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">";
  const std::size_t after = a + head.size();
  const std::size_t ext = find_tag(x, "wp:extent", after);
  // Resuming at wp:extent leaves out wp:simplePos, wp:positionH and wp:positionV, which are not
  // allowed in an inline.
  out += x.substr(ext == npos ? after : ext);
  if (std::size_t c = out.find("</wp:anchor>"); c != npos) out.replace(c, 12, "</wp:inline>");
  for (std::string_view w : kWraps) remove_first(out, w);
  return out;
}

// Needs at least two characters. "7F" gives 7 * 16 + 15 = 127; a pair with a character that is no
// hex digit gives 0.
std::uint8_t hex_pair(std::string_view p) {
  const int a = zaza::base::hex_digit(p[0]), b = zaza::base::hex_digit(p[1]);
  return a < 0 || b < 0 ? 0 : static_cast<std::uint8_t>(a * 16 + b);
}

// An inch is 914400 EMU and 300 layout px, so one px is 3048 EMU and a 12700 EMU (1 pt) line is
// about 4.17 px.
float emu_px(std::int64_t emu) { return static_cast<float>(static_cast<double>(emu) * 300.0 / 914400.0); }

}  // namespace

std::optional<std::string> attr(std::string_view tag, std::string_view name) {
  const std::string pat = std::string(name) + "=\"";
  for (std::size_t at = tag.find(pat); at != npos; at = tag.find(pat, at + 1)) {
    // White space must precede the name, so asking for "l" does not match the end of "val". The
    // value is returned as written, with its entities still escaped.
    if (at > 0 && (tag[at - 1] == ' ' || tag[at - 1] == '\t' || tag[at - 1] == '\n' || tag[at - 1] == '\r')) {
      const std::size_t from = at + pat.size();
      const std::size_t q = tag.find('"', from);
      return std::string(tag.substr(from, q == npos ? tag.size() - from : q - from));
    }
  }
  return std::nullopt;
}

// May change s even though it only looks up a range: offsets behind the tag that were taken before
// the call are stale after a self-closing tag has been opened up.
std::optional<Range> body_range(std::string& s, std::string_view tag) {
  const std::size_t lt = find_tag(s, tag);
  if (lt == npos) return std::nullopt;
  const std::size_t gt = s.find('>', lt);
  if (gt == npos) return std::nullopt;
  if (s[gt - 1] == '/') {
    // The "/>" at gt - 1 becomes ">" plus an end tag. The new '>' sits at gt - 1, so the empty
    // body starts and ends at gt.
    s.replace(gt - 1, 2, "></" + std::string(tag) + ">");
    return Range{gt, gt};
  }
  const std::size_t close = s.find("</" + std::string(tag) + ">", gt);
  if (close == npos) return std::nullopt;
  return Range{gt + 1, close};
}

// Returns the range's end after the removals, and the caller must go on with that value. With a
// range of 100 to 160 and one element of 20 characters, it returns 140.
std::size_t drop_el(std::string& s, std::string_view name, std::size_t start, std::size_t end) {
  while (true) {
    const std::size_t lt = find_tag(s, name, start, end);
    if (lt == npos) return end;
    const std::size_t stop = std::min(el_end(s, lt, name), end);
    s.erase(lt, stop - lt);
    end -= stop - lt;
  }
}

// Writes the value as given, so text that can hold quotes, '&' or '<' must be escaped by the
// caller. Only the first element of that name is changed.
void set_attr(std::string& s, std::string_view tag, std::string_view name, std::string_view value) {
  const std::size_t lt = find_tag(s, tag);
  if (lt == npos) return;
  const std::size_t gt = s.find('>', lt);
  if (gt == npos) return;
  const std::string pat = " " + std::string(name) + "=\"";
  const std::size_t at = s.find(pat, lt);
  // The bound by gt keeps an attribute of the same name on a later element from being overwritten.
  if (at != npos && at < gt) {
    const std::size_t from = at + pat.size();
    const std::size_t q = s.find('"', from);
    if (q != npos && q < gt) {
      s.replace(from, q - from, value);
      return;
    }
  }
  // For a self-closing tag the attribute goes before the slash, so that the tag stays
  // self-closing.
  const std::size_t ins = s[gt - 1] == '/' ? gt - 1 : gt;
  s.insert(ins, pat + std::string(value) + "\"");
}

// Reads "key=value" items separated by ';' in order, for example "w=914400;h=457200;gray=1".
// Unknown keys and items without '=' are skipped, and bad values are clamped, dropped or
// defaulted, so parsing itself reports no error.
ImgFmt parse(std::string_view text) {
  ImgFmt f;
  bool size_seen = false;
  while (true) {
    const std::size_t semi = text.find(';');
    const std::string_view item = text.substr(0, semi);
    if (const std::size_t eq = item.find('='); eq != npos) {
      const std::string_view k = item.substr(0, eq), v = item.substr(eq + 1);
      if (k == "w" || k == "h") {
        const auto n = static_cast<std::uint32_t>(std::clamp<std::int64_t>(num(v).value_or(9525), 9525, 20000000));
        // The first of w and h sets both sides, so "w=914400" alone gives a square; the other key
        // then replaces its own side. This also means size holds a value before the branches below
        // dereference it.
        if (!size_seen) f.size = std::pair(n, n);
        else if (k == "w") f.size->first = n;
        else f.size->second = n;
        size_seen = true;
      } else if (k == "alt") {
        // "%25" must be decoded last: "%253B" then ends as the literal "%3B". Decoded first, it
        // would turn into ";".
        f.alt = docxstyles::replace_all(docxstyles::replace_all(docxstyles::replace_all(v, "%3B", ";"), "%3D", "="), "%25", "%");
      } else if (k == "bdr") {
        ImgBorder b;
        if (v == "none") {
          b.remove = true;
        } else {
          const std::size_t comma = v.find(',');
          std::string_view col = v.substr(0, comma);
          while (!col.empty() && col.front() == '#') col.remove_prefix(1);
          // A colour that is not six characters long, after leading '#' are stripped, asks for the
          // border to be removed, just as "none" does.
          if (col.size() != 6) {
            b.remove = true;
          } else {
            b.color = Rgb{hex_pair(col.substr(0, 2)), hex_pair(col.substr(2, 2)), hex_pair(col.substr(4, 2))};
            // The width is in EMU. A missing or unreadable one becomes 12700 (1 pt); others are
            // held between 3175 (0.25 pt) and 254000 (20 pt).
            const std::string_view wpart = comma == npos ? std::string_view("12700") : v.substr(comma + 1);
            auto w = zaza::base::parse_u64(wpart);
            b.width = w ? static_cast<std::uint32_t>(std::clamp<std::uint64_t>(*w, 3175, 254000)) : 12700;
          }
        }
        f.border = b;
      } else if (k == "crop") {
        std::vector<std::uint32_t> got;
        std::string_view rest = v;
        while (true) {
          const std::size_t c = rest.find(',');
          // Unreadable pieces are left out, not counted as 0, so the test for exactly four values
          // below rejects the whole crop.
          if (auto n = zaza::base::parse_u64(rest.substr(0, c))) got.push_back(static_cast<std::uint32_t>(std::min<std::uint64_t>(*n, 900)));
          if (c == npos) break;
          rest.remove_prefix(c + 1);
        }
        // Values are thousandths cut from left, top, right and bottom. Opposite sides must add up
        // to less than 950, so some picture remains: "500,0,450,0" is refused, and also clears a
        // crop given earlier in the text.
        if (got.size() == 4 && got[0] + got[2] < 950 && got[1] + got[3] < 950) {
          f.crop = std::array<std::uint32_t, 4>{got[0], got[1], got[2], got[3]};
        } else {
          f.crop.reset();
        }
      } else if (k == "gray") {
        f.gray = v == "1";
      } else if (k == "wrap") {
        if (v == "inline" || v == "square" || v == "tight" || v == "topbottom" || v == "behind" || v == "front") f.wrap = std::string(v);
      } else if (k == "posx" || k == "posy") {
        const std::int64_t cap = k == "posx" ? 30000000 : 40000000;
        const std::int64_t n = std::min(std::max<std::int64_t>(num(v).value_or(0), 0), cap);
        // Starts from the position read so far, so posx and posy can come in either order; the one
        // that is not given stays 0.
        auto p = f.pos.value_or(std::pair<std::int64_t, std::int64_t>{0, 0});
        (k == "posx" ? p.first : p.second) = n;
        f.pos = p;
      } else if (k == "fliph") {
        f.fliph = v == "1";
      } else if (k == "flipv") {
        f.flipv = v == "1";
      } else if (k == "reset") {
        f.reset = v == "1";
      } else if (k == "bright" || k == "contrast" || k == "transp") {
        const std::int64_t lo = k == "transp" ? 0 : -100;
        auto n = num(v);
        std::optional<std::int32_t>& slot = k == "bright" ? f.bright : k == "contrast" ? f.contrast : f.transp;
        // A zero is stored as a set value, not as absent. apply_xml relies on this: "bright=0"
        // makes it clear the old effects without writing new ones.
        slot = n ? std::optional<std::int32_t>(static_cast<std::int32_t>(std::clamp<std::int64_t>(*n, lo, 100))) : std::nullopt;
      }
    }
    if (semi == npos) break;
    text.remove_prefix(semi + 1);
  }
  return f;
}

// Makes an inline picture float, placed at the origin of its column and paragraph. Of the old
// start tag only the namespace declarations survive; its distances are replaced by the anchor's
// own.
std::string to_anchor(std::string_view xml) {
  const std::size_t lt = find_tag(xml, "wp:inline");
  if (lt == npos) return std::string(xml);
  const std::string head = start_tag(xml, lt);
  std::string out(xml.substr(0, lt));
  out += "<wp:anchor";
  if (auto ns = xmlns_wp(head)) out += " " + *ns;
  out +=
      " distT=\"0\" distB=\"0\" distL=\"114300\" distR=\"114300\" simplePos=\"0\" relativeHeight=\"251659264\" "
      "behindDoc=\"0\" locked=\"0\" layoutInCell=\"1\" allowOverlap=\"1\"><wp:simplePos x=\"0\" y=\"0\"/>"
      "<wp:positionH relativeFrom=\"column\"><wp:posOffset>0</wp:posOffset></wp:positionH>"
      "<wp:positionV relativeFrom=\"paragraph\"><wp:posOffset>0</wp:posOffset></wp:positionV>";
  // The inline's children begin with wp:extent, which must follow the position elements just
  // written.
  out += xml.substr(lt + head.size());
  if (std::size_t c = out.find("</wp:inline>"); c != npos) out.replace(c, 12, "</wp:anchor>");
  if (std::size_t at = wrap_place(out); at != npos) out.insert(at, "<wp:wrapSquare wrapText=\"bothSides\"/>");
  return out;
}

// Later steps depend on earlier ones: wrap settles whether there is an anchor, position needs that
// anchor, and crop works out a size for the step after it. Each step searches by name again,
// because every splice moves the offsets.
std::string apply_xml(std::string_view xml, const ImgFmt& f) {
  std::string x(xml);
  if (f.wrap && *f.wrap != "inline") {
    if (find_tag(x, "wp:anchor") == npos) x = to_anchor(x);
    // Has to come after to_anchor, which puts in a square wrap of its own; otherwise the picture
    // could end up with two wraps.
    for (std::string_view w : kWraps) remove_first(x, w);
    const std::string_view& m = *f.wrap;
    const std::string el = m == "topbottom" ? "<wp:wrapTopAndBottom/>"
                           : m == "behind" || m == "front" ? "<wp:wrapNone/>"
                           : m == "tight" ? std::string(kTight)
                                          : "<wp:wrapSquare wrapText=\"bothSides\"/>";
    if (std::size_t at = wrap_place(x); at != npos) x.insert(at, el);
    // "behind" and "front" both write wp:wrapNone; this attribute is what tells them apart.
    set_attr(x, "wp:anchor", "behindDoc", m == "behind" ? "1" : "0");
  } else if (f.wrap) {
    x = to_inline(std::move(x));
  }
  if (f.pos) {
    // Only an anchor can carry a position, so an inline picture is made floating first.
    if (find_tag(x, "wp:anchor") == npos) x = to_anchor(x);
    auto put = [&](std::string_view name, std::int64_t v) {
      const std::size_t lt = find_tag(x, name);
      if (lt == npos) return;
      const std::string close = "</" + std::string(name) + ">";
      const std::size_t c = x.find(close, lt);
      if (c == npos) return;
      // The whole element is replaced, so an old alignment or a position relative to a column or
      // margin goes with it and the offset counts from the page.
      x.replace(lt, c + close.size() - lt,
                fmt::format("<{0} relativeFrom=\"page\"><wp:posOffset>{1}</wp:posOffset></{0}>", name, v));
    };
    put("wp:positionH", f.pos->first);
    put("wp:positionV", f.pos->second);
  }
  std::optional<std::pair<std::uint64_t, std::uint64_t>> size;
  if (f.size) size = *f.size;
  if (f.crop) {
    std::optional<std::pair<std::uint64_t, std::uint64_t>> extent;
    if (std::size_t e = find_tag(x, "wp:extent"); e != npos) {
      const std::string tag = start_tag(x, e);
      auto cx = attr(tag, "cx"), cy = attr(tag, "cy");
      auto ux = cx ? zaza::base::parse_u64(*cx) : std::nullopt, uy = cy ? zaza::base::parse_u64(*cy) : std::nullopt;
      if (ux && uy) extent = std::pair(*ux, *uy);
    }
    // Without a readable wp:extent the crop is skipped and an existing a:srcRect stays untouched.
    if (extent) {
      std::int64_t l = 0, t = 0, r = 0, b = 0;
      const std::size_t sr = find_tag(x, "a:srcRect");
      if (sr != npos) {
        const std::string tag = start_tag(x, sr);
        auto rd = [&](std::string_view n) {
          auto v = attr(tag, n);
          // Missing or unreadable sides count as 0, and negative ones are kept. The clamp keeps
          // the products below well within 64 bits.
          return std::clamp<std::int64_t>(v ? num(*v).value_or(0) : 0, -10000000, 10000000);
        };
        l = rd("l"), t = rd("t"), r = rd("r"), b = rd("b");
        x.erase(sr, el_end(x, sr, "a:srcRect") - sr);
      }
      const auto& c = *f.crop;
      // The new crop is a share of what the old one left visible, in 1/100000 of the source. With
      // l = 20000, r = 0 and a left cut of 250: 80000 * 250 / 1000 + 20000 = 40000.
      const std::int64_t nl = (100000 - (l + r)) * c[0] / 1000 + l, nr = (100000 - (l + r)) * c[2] / 1000 + r;
      const std::int64_t nt = (100000 - (t + b)) * c[1] / 1000 + t, nb = (100000 - (t + b)) * c[3] / 1000 + b;
      std::size_t at = find_tag(x, "a:stretch");
      if (at == npos) at = find_tag(x, "a:tile");
      if (at != npos) x.insert(at, fmt::format("<a:srcRect l=\"{}\" t=\"{}\" r=\"{}\" b=\"{}\"/>", nl, nt, nr, nb));
      if (!f.size) {
        // Capping at 2^40 keeps the multiplication by up to 1000 from overflowing.
        const std::uint64_t cx = std::min<std::uint64_t>(extent->first, 1ull << 40);
        const std::uint64_t cy = std::min<std::uint64_t>(extent->second, 1ull << 40);
        // The frame shrinks with the crop so that the picture keeps its scale: 914400 wide with
        // 100 cut left and 150 right becomes 914400 * 750 / 1000 = 685800.
        size = std::pair(cx * (1000 - (c[0] + c[2])) / 1000, cy * (1000 - (c[1] + c[3])) / 1000);
      }
    }
  }
  if (size) {
    for (std::string_view tag : {std::string_view("wp:extent"), std::string_view("a:ext")}) {
      set_attr(x, tag, "cx", std::to_string(size->first));
      set_attr(x, tag, "cy", std::to_string(size->second));
    }
  }
  if (f.alt) set_attr(x, "wp:docPr", "descr", docx::xml_escape_attr(*f.alt));
  if (f.fliph) set_attr(x, "a:xfrm", "flipH", *f.fliph ? "1" : "0");
  if (f.flipv) set_attr(x, "a:xfrm", "flipV", *f.flipv ? "1" : "0");
  // A set effect replaces all effects listed below, not just its own kind: "gray=1" alone also
  // drops an earlier brightness. The caller has to pass every effect that should remain.
  if (f.reset || f.gray || f.bright || f.contrast || f.transp) {
    if (auto body = body_range(x, "a:blip")) {
      std::size_t end = body->end;
      for (std::string_view n : {"a:grayscl", "a:lum", "a:alphaModFix", "a:duotone", "a:clrChange", "a:biLevel"}) {
        end = drop_el(x, n, body->start, end);
      }
      std::string fx;
      // Amounts are in 1/1000 of a percent of opacity, so a transparency of 30 is written as
      // 70000.
      if (f.transp && *f.transp != 0) fx += fmt::format("<a:alphaModFix amt=\"{}\"/>", (100 - *f.transp) * 1000);
      if (f.gray.value_or(false)) fx += "<a:grayscl/>";
      const bool b = f.bright && *f.bright != 0, c = f.contrast && *f.contrast != 0;
      if (b || c) {
        fx += "<a:lum";
        if (b) fx += fmt::format(" bright=\"{}\"", *f.bright * 1000);
        if (c) fx += fmt::format(" contrast=\"{}\"", *f.contrast * 1000);
        fx += "/>";
      }
      // a:extLst must stay the last child of a:blip, so the effects go in front of it.
      const std::size_t ext = find_tag(x, "a:extLst", body->start, end);
      x.insert(ext == npos ? end : ext, fx);
    }
    if (f.reset) {
      if (std::size_t sr = find_tag(x, "a:srcRect"); sr != npos) x.erase(sr, el_end(x, sr, "a:srcRect") - sr);
    }
  }
  if (f.border) {
    if (auto body = body_range(x, "pic:spPr")) {
      // The old line goes in both cases; for a removal this is the whole job.
      const std::size_t end = drop_el(x, "a:ln", body->start, body->end);
      if (!f.border->remove) {
        std::size_t at = npos;
        for (std::string_view n : {"a:effectLst", "a:effectDag", "a:scene3d", "a:sp3d", "a:extLst"}) {
          // npos is the largest size_t, so the minimum picks the earliest element found and stays
          // npos when there is none. The outline has to precede these elements in the shape
          // properties.
          at = std::min(at, find_tag(x, n, body->start, end));
        }
        const Rgb& c = f.border->color;
        x.insert(at == npos ? end : at,
                 fmt::format("<a:ln w=\"{}\"><a:solidFill><a:srgbClr val=\"{:02X}{:02X}{:02X}\"/></a:solidFill></a:ln>",
                             f.border->width, c[0], c[1], c[2]));
      }
    }
  }
  return x;
}

// Repeats on the decoded bitmap and its layout box what apply_xml does to the markup, so the two
// should be changed together. Sizes here are layout px, pixels four bytes each with alpha last.
void apply_pixels(ParaImg& img, const ImgFmt& f) {
  if (f.wrap) {
    if (*f.wrap == "inline") {
      img.pos.reset();
      img.wrap_top_bottom = img.wrap_around = img.x_page = img.y_page = false;
    } else {
      if (!img.pos) img.pos = std::pair(0.0f, 0.0f);
      img.wrap_around = *f.wrap == "square" || *f.wrap == "tight";
      img.wrap_top_bottom = *f.wrap == "topbottom";
    }
  }
  if (f.pos) {
    img.pos = std::pair(emu_px(std::max<std::int64_t>(f.pos->first, 0)), emu_px(std::max<std::int64_t>(f.pos->second, 0)));
    img.x_page = img.y_page = true;
    if (!f.wrap && !img.wrap_top_bottom) img.wrap_around = true;
  }
  const std::uint64_t w = img.px_w, h = img.px_h;
  // Guards the indexing: a buffer that does not match its stated dimensions is left alone, while
  // wrap, position and size still take effect.
  const bool pixels_ok = w > 0 && h > 0 && img.pixels.size() == w * h * 4;
  if (f.crop && pixels_ok) {
    const auto& c = *f.crop;
    // With h = 200, a top cut of 100 and a bottom cut of 250, rows 20 up to but not including 150
    // are kept.
    const std::uint64_t y0 = c[1] * h / 1000, y1 = h - c[3] * h / 1000;
    const std::uint64_t x0 = c[0] * w / 1000, x1 = w - c[2] * w / 1000;
    if (y1 > y0 && x1 > x0) {
      const std::uint64_t nw = x1 - x0, nh = y1 - y0;
      std::vector<std::uint8_t> out(nw * nh * 4);
      for (std::uint64_t y = 0; y < nh; ++y) {
        std::copy_n(img.pixels.begin() + static_cast<std::ptrdiff_t>(((y0 + y) * w + x0) * 4), nw * 4,
                    out.begin() + static_cast<std::ptrdiff_t>(y * nw * 4));
      }
      // Scales by the pixels really kept, not by the requested share, so rounding does not distort
      // the picture. An explicit size below overrides this.
      img.w *= static_cast<float>(nw) / static_cast<float>(w);
      img.h *= static_cast<float>(nh) / static_cast<float>(h);
      img.pixels = std::move(out);
      img.px_w = static_cast<std::uint32_t>(nw);
      img.px_h = static_cast<std::uint32_t>(nh);
    }
  }
  if (f.size) {
    img.w = emu_px(f.size->first);
    img.h = emu_px(f.size->second);
  }
  // Read again, because a crop has changed the dimensions.
  const std::uint64_t pw = img.px_w, ph = img.px_h;
  if (pw == 0 || ph == 0 || img.pixels.size() != pw * ph * 4) return;
  auto px = [&](std::uint64_t x, std::uint64_t y) { return img.pixels.begin() + static_cast<std::ptrdiff_t>((y * pw + x) * 4); };
  if (f.fliph.value_or(false) && pw >= 2) {
    for (std::uint64_t y = 0; y < ph; ++y) {
      // Stops at half the width, as going on would swap the pixels back. With 5 columns, 0 and 4
      // and then 1 and 3 change places, and column 2 stays.
      for (std::uint64_t x = 0; x < pw / 2; ++x) std::swap_ranges(px(x, y), px(x, y) + 4, px(pw - 1 - x, y));
    }
  }
  if (f.flipv.value_or(false) && ph >= 2) {
    for (std::uint64_t y = 0; y < ph / 2; ++y) std::swap_ranges(px(0, y), px(0, y) + static_cast<std::ptrdiff_t>(pw * 4), px(0, ph - 1 - y));
  }
  const bool gray = f.gray.value_or(false);
  const std::int32_t bright = f.bright.value_or(0), contrast = f.contrast.value_or(0), transp = f.transp.value_or(0);
  if (gray || bright != 0 || contrast != 0 || transp != 0) {
    // Contrast scales the distance from mid-grey 128 and brightness shifts the result. Bright 20
    // gives cc = 51 + 128 = 179, so with contrast 0 a value of 100 becomes -28 + 179 = 151.
    const std::int32_t cc = bright * 255 / 100 + 128;
    for (std::size_t i = 0; i + 3 < img.pixels.size(); i += 4) {
      std::int32_t r = img.pixels[i], g = img.pixels[i + 1], b = img.pixels[i + 2];
      // The weights add up to 1000, so white stays 255 and black stays 0.
      if (gray) r = g = b = (299 * r + 587 * g + 114 * b) / 1000;
      auto adj = [&](std::int32_t v) { return static_cast<std::uint8_t>(std::clamp((contrast + 100) * (v - 128) / 100 + cc, 0, 255)); };
      img.pixels[i] = adj(r);
      img.pixels[i + 1] = adj(g);
      img.pixels[i + 2] = adj(b);
      // Scales the existing alpha instead of setting it, so transparent areas stay transparent: at
      // transp 30, 255 becomes 70 * 255 / 100 = 178.
      img.pixels[i + 3] = static_cast<std::uint8_t>((100 - transp) * img.pixels[i + 3] / 100);
    }
  }
  // Drawn last, so that grey, brightness and transparency do not alter its colour.
  if (f.border && !f.border->remove) {
    const float width_px = emu_px(f.border->width);
    // Converts the width from layout px to bitmap pixels: 4.17 px on a 600-pixel bitmap shown 300
    // px wide gives 8. The lower bound of 1 prevents a division by zero.
    const double t = std::round(static_cast<double>(width_px) * static_cast<double>(pw) / std::max(1.0, static_cast<double>(img.w)));
    const std::uint64_t cap = std::min(pw, ph) / 2;
    if (cap >= 1) {
      // The border is at least one pixel thick and at most half the shorter side. The limit of 1e9
      // keeps the cast to an integer in range.
      const std::uint64_t th = std::clamp<std::uint64_t>(t > 0 ? static_cast<std::uint64_t>(std::min(t, 1e9)) : 0, 1, cap);
      const Rgb& c = f.border->color;
      for (std::uint64_t y = 0; y < ph; ++y) {
        for (std::uint64_t x = 0; x < pw; ++x) {
          if (x >= th && x < pw - th && y >= th && y < ph - th) continue;
          auto p = px(x, y);
          p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
        }
      }
    }
  }
}

// Changes both forms of the k-th picture, its stored XML and its bitmap. An index past the end
// does nothing.
void apply(Para& para, std::uint64_t k, const ImgFmt& f) {
  if (k >= para.images.size()) return;
  const std::uint64_t p = para.images[k].anchor;
  std::uint64_t m = 0;
  // Pictures can share an anchor, so m counts the earlier ones at the same offset. With anchors 5,
  // 5, 9 and k = 1, m is 1 and the second picture object at offset 5 is edited.
  for (std::uint64_t i = 0; i < k; ++i) m += para.images[i].anchor == p ? 1 : 0;
  for (auto& [off, xml] : para.objects) {
    // Objects without a blip are not pictures and must not be counted, or m would point at the
    // wrong one.
    if (off != p || xml.find("<a:blip") == npos) continue;
    if (m-- == 0) {
      xml = apply_xml(xml, f);
      break;
    }
  }
  apply_pixels(para.images[k], f);
}

}  // namespace dadedi_zod::docximg
