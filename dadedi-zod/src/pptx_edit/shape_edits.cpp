// Shape edits of the presentation editor: text, one run property, position and size, deletion of
// one text shape of one slide; see pptx_edit.hpp.
#include <optional>
#include <string>

#include <fmt/format.h>

#include "pptx_edit/edit_frame.hpp"
#include "zaza/base/ascii.hpp"
#include "zaza/base/utf8.hpp"

namespace dadedi_zod::pptx_edit {
namespace {

namespace zip = zaza::zip;
using namespace detail;

bool is_delim(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '/' || c == '>'; }

// The frame of a shape edit: the slide the request names, its text shape `shape` (else the
// `missing` error), the new shape text from `build`, the slide written back as the last entry.
template <class Build>
Result<Bytes> edit_shape(ByteView package, std::uint64_t slide, std::uint64_t shape, const std::string& missing,
                         Build&& build) {
  auto pkg = zip::Archive::open(package);
  if (!pkg) return pkg.take_error();
  auto sx = read_slide(*pkg, slide);
  if (!sx) return sx.take_error();
  const std::string& xml = sx->xml;
  auto span = nth_text_sp(xml, shape);
  if (!span) return zaza::base::err(zaza::base::ErrorKind::not_found, missing);
  Result<std::string> shape_xml = build(std::string_view(xml).substr(span->start, span->end - span->start));
  if (!shape_xml) return shape_xml.take_error();
  std::string out = xml.substr(0, span->start);
  out += *shape_xml;
  out += std::string_view(xml).substr(span->end);
  return rebuild(*pkg, {}, {NewPart{sx->path, std::move(out)}});
}

std::string no_text_shape(std::uint64_t shape, std::uint64_t slide) {
  return fmt::format("no text shape {} on slide {}", shape, slide);
}

// A normAutofit that carried the font scale of the old text would shrink the new one.
void reset_autofit(std::string& sh) {
  const std::size_t at = sh.find("<a:normAutofit");
  if (at == npos) return;
  if (auto sp = pptx::el_span(sh, "a:normAutofit", at); sp && sp->start == at) {
    sh.replace(at, sp->end - at, "<a:normAutofit/>");
  }
}

// A shape without any text yet (an empty placeholder) gets its first run in its first paragraph,
// in the size and language its end-of-paragraph mark holds; nothing when it has no text body.
std::optional<std::string> first_run_added(std::string_view sh, std::string_view escaped) {
  const std::size_t body = sh.find("<p:txBody");
  if (body == npos) return std::nullopt;
  std::string rpr = "<a:rPr/>";
  std::string out(sh);
  std::size_t p = sh.find("<a:p>", body);
  if (const std::size_t self = sh.find("<a:p/>", body); self != npos && (p == npos || self < p)) {
    out.replace(self, 6, "<a:p></a:p>");
    p = self;
  }
  if (p == npos) {
    const std::size_t close = sh.find("</p:txBody>", body);
    if (close == npos) return std::nullopt;
    out.insert(close, "<a:p></a:p>");
    p = close;
  }
  const std::size_t end = out.find("</a:p>", p);
  std::size_t at = end;
  if (const std::size_t mark = out.find("<a:endParaRPr", p); mark != npos && mark < end) {
    at = mark;
    const std::size_t gt = out.find('>', mark);
    if (gt != npos && gt < end) {
      std::string_view attrs(out.data() + mark + 13, gt - mark - 13);
      if (!attrs.empty() && attrs.back() == '/') attrs.remove_suffix(1);
      rpr = "<a:rPr" + std::string(attrs) + "/>";
    }
  }
  out.insert(at, "<a:r>" + rpr + "<a:t>" + std::string(escaped) + "</a:t></a:r>");
  return out;
}

Result<std::string> shape_with_text(std::string_view sh, std::string_view escaped) {
  std::string out;
  std::size_t pos = 0;
  bool placed = false;
  std::size_t self_at = npos, self_len = 0;  // the first self-closing a:t, in `out`
  while (true) {
    const std::size_t at = sh.find("<a:t", pos);
    if (at == npos) break;
    const std::size_t after = at + 4;
    if (after < sh.size() && !is_delim(sh[after])) {  // a:tab, a:tbl, a:tc, ...
      out.append(sh.substr(pos, after - pos));
      pos = after;
      continue;
    }
    const std::size_t gt = sh.find('>', at);
    if (gt == npos) return zaza::base::err("bad <a:t>");
    if (sh[gt - 1] == '/') {
      if (self_at == npos) self_at = out.size() + (at - pos), self_len = gt + 1 - at;
      out.append(sh.substr(pos, gt + 1 - pos));
      pos = gt + 1;
      continue;
    }
    const std::size_t close = sh.find("</a:t>", gt + 1);
    if (close == npos) return zaza::base::err("unclosed <a:t>");
    out.append(sh.substr(pos, gt + 1 - pos));
    if (!placed) out += escaped, placed = true;
    pos = close;
  }
  out.append(sh.substr(pos));
  // Only self-closing a:t elements: the first one opens to take the text rather than lose it.
  if (!placed && self_at != npos) {
    std::string open(out, self_at, self_len - 2);
    out.replace(self_at, self_len, open + ">" + std::string(escaped) + "</a:t>");
  } else if (!placed) {
    if (auto with_run = first_run_added(out, escaped)) out = std::move(*with_run);
    else return zaza::base::err("shape has no text body");
  }
  reset_autofit(out);
  return out;
}

// The attributes of a tag split where XML separates them (white space outside quoted values),
// so a value is written back exactly as it stood.
std::vector<std::string_view> attr_pieces(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && zaza::base::is_ascii_space(text[i])) ++i;
    if (i >= text.size()) break;
    const std::size_t b = i;
    char quote = 0;
    while (i < text.size() && (quote || !zaza::base::is_ascii_space(text[i]))) {
      if (quote && text[i] == quote) quote = 0;
      else if (!quote && (text[i] == '"' || text[i] == '\'')) quote = text[i];
      ++i;
    }
    out.push_back(text.substr(b, i - b));
  }
  return out;
}

bool is_fill(std::string_view name) {
  return name == "a:noFill" || name == "a:solidFill" || name == "a:gradFill" || name == "a:blipFill" ||
         name == "a:pattFill" || name == "a:grpFill";
}

// Run-property content with its fill replaced by `fill`, where the schema puts a fill: after an
// a:ln, before everything else. An a:ln or a:uFill keeps the fills nested in it.
std::string recolour(std::string_view content, std::string_view fill) {
  std::string out;
  std::size_t last = 0;
  bool inserted = false;
  for (const Child& c : children(content)) {
    if (is_fill(c.name)) {
      out.append(content.substr(last, c.start - last));
      if (!inserted) out += fill, inserted = true;
      last = c.end;
    } else if (!inserted && c.name != "a:ln") {
      out.append(content.substr(last, c.start - last));
      out += fill;
      inserted = true;
      last = c.start;
    }
  }
  out.append(content.substr(last));
  if (!inserted) out += fill;
  return out;
}

Result<std::string> shape_with_fmt(std::string_view sh, std::string_view key, std::string_view value,
                                   std::string_view fill) {
  std::string out;
  std::size_t pos = 0;
  std::string_view drop;
  if (key == "bold") drop = "b=";
  if (key == "italic") drop = "i=";
  if (key == "underline") drop = "u=";
  const bool one = value == "1";
  while (true) {
    const std::size_t at = sh.find("<a:rPr", pos);
    if (at == npos) break;
    out.append(sh.substr(pos, at - pos));
    const std::size_t gt = sh.find('>', at);
    if (gt == npos) return zaza::base::err("bad a:rPr");
    const bool self = sh[gt - 1] == '/';
    out += "<a:rPr";
    for (std::string_view piece : attr_pieces(sh.substr(at + 6, (self ? gt - 1 : gt) - (at + 6)))) {
      if (!drop.empty() && piece.size() >= 2 && piece.substr(0, 2) == drop) continue;
      out += ' ';
      out += piece;
    }
    pos = gt + 1;
    if (key == "bold") out += one ? " b=\"1\"" : " b=\"0\"";
    if (key == "italic") out += one ? " i=\"1\"" : " i=\"0\"";
    if (key == "underline") out += one ? " u=\"sng\"" : " u=\"none\"";
    if (key != "color") {
      out += self ? "/>" : ">";
      continue;
    }
    if (self) {
      out += ">";
      out += fill;
      out += "</a:rPr>";
      continue;
    }
    const std::size_t close = sh.find("</a:rPr>", pos);
    if (close == npos) return zaza::base::err("unclosed a:rPr");
    out += ">";
    out += recolour(sh.substr(pos, close - pos), fill);
    out += "</a:rPr>";
    pos = close + 8;
  }
  out.append(sh.substr(pos));
  return out;
}

// Pixels at 96 per inch as EMU, inside the coordinate range DrawingML allows.
constexpr std::int64_t kMaxEmu = 27273042316900;
std::optional<std::int64_t> emu_of(std::int64_t px) {
  std::int64_t v = 0;
  if (__builtin_mul_overflow(px, std::int64_t{9525}, &v) || v > kMaxEmu || v < -kMaxEmu) return std::nullopt;
  return v;
}

Result<std::string> shape_with_xfrm(std::string_view sh, std::int64_t x, std::int64_t y, std::int64_t cx,
                                    std::int64_t cy) {
  std::string xf = "<a:xfrm";
  std::string body = fmt::format("><a:off x=\"{}\" y=\"{}\"/><a:ext cx=\"{}\" cy=\"{}\"/></a:xfrm>", x, y, cx, cy);
  std::string out(sh);
  if (const std::size_t at = sh.find("<a:xfrm"); at != npos) {
    auto sp = pptx::el_span(sh, "a:xfrm", at);
    if (!sp || sp->start != at) return zaza::base::err("bad xfrm");
    // A move or a resize keeps how the shape is turned and mirrored.
    const std::string_view head = pptx::head_of(sp->whole(sh));
    for (std::string_view name : {"rot", "flipH", "flipV"}) {
      if (auto v = pptx::attr(head, name)) xf += fmt::format(" {}=\"{}\"", name, *v);
    }
    out.replace(at, sp->end - at, xf + body);
    return out;
  }
  xf += body;
  if (const std::size_t at = sh.find("<p:spPr"); at != npos) {
    const std::size_t gt = sh.find('>', at);
    if (gt == npos) return zaza::base::err("bad spPr");
    if (sh[gt - 1] == '/') {
      out.replace(at, gt + 1 - at, std::string(sh.substr(at, gt - 1 - at)) + ">" + xf + "</p:spPr>");
    } else {
      out.insert(gt + 1, xf);
    }
    return out;
  }
  if (const std::size_t at = sh.find("</p:nvSpPr>"); at != npos) {
    out.insert(at + 11, "<p:spPr>" + xf + "</p:spPr>");
    return out;
  }
  if (const std::size_t at = sh.find("<p:txBody>"); at != npos) {
    out.insert(at, "<p:spPr>" + xf + "</p:spPr>");
    return out;
  }
  return zaza::base::err("shape has no spPr/nvSpPr");
}

}  // namespace

Result<Bytes> set_shape_text_in_pptx(ByteView package, std::uint64_t slide, std::uint64_t shape, std::string_view text) {
  const std::string escaped = xml_text(text);
  return edit_shape(package, slide, shape, no_text_shape(shape, slide),
                    [&](std::string_view sh) { return shape_with_text(sh, escaped); });
}

Result<Bytes> set_shape_fmt_in_pptx(ByteView package, std::uint64_t slide, std::uint64_t shape, std::string_view prop) {
  const std::size_t colon = prop.find(':');
  const std::string_view key = prop.substr(0, colon);
  const std::string_view value = colon == npos ? std::string_view("1") : prop.substr(colon + 1);
  std::string fill;
  if (key == "color") {
    // The value becomes an attribute: only a six-digit hex colour gets there.
    std::string_view hex = value;
    while (!hex.empty() && hex[0] == '#') hex.remove_prefix(1);
    if (hex.size() != 6 || !zaza::base::parse_hex(hex)) {
      return zaza::base::errf(zaza::base::ErrorKind::unsupported, "bad colour {}",
                              zaza::base::utf8::first_chars(value, 16));
    }
    fill = "<a:solidFill><a:srgbClr val=\"" + zaza::base::ascii_upper(hex) + "\"/></a:solidFill>";
  }
  return edit_shape(package, slide, shape, no_text_shape(shape, slide),
                    [&](std::string_view sh) { return shape_with_fmt(sh, key, value, fill); });
}

Result<Bytes> set_shape_xfrm_in_pptx(ByteView package, std::uint64_t slide, std::uint64_t shape, std::int64_t x,
                                     std::int64_t y, std::int64_t w, std::int64_t h) {
  auto ex = emu_of(x), ey = emu_of(y), ew = emu_of(std::max<std::int64_t>(w, 1)), eh = emu_of(std::max<std::int64_t>(h, 1));
  if (!ex || !ey || !ew || !eh) return zaza::base::err(zaza::base::ErrorKind::unsupported, "position out of range");
  return edit_shape(package, slide, shape, fmt::format("no text shape {}", shape),
                    [&](std::string_view sh) { return shape_with_xfrm(sh, *ex, *ey, *ew, *eh); });
}

Result<Bytes> delete_shape_in_pptx(ByteView package, std::uint64_t slide, std::uint64_t shape) {
  return edit_shape(package, slide, shape, fmt::format("no shape {}", shape),
                    [](std::string_view) -> Result<std::string> { return std::string(); });
}

}  // namespace dadedi_zod::pptx_edit
