// Theme presets; see docxtheme.hpp.
#include "docxedit/docxtheme.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "docx/ooxml.hpp"
#include "docx/wml_names.hpp"
#include "zaza/base/ascii.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/zip/zip.hpp"

namespace dadedi_zod::docxtheme {
namespace {

// Applies one of a fixed table of presets to a DOCX package. set_theme_docx looks the preset up by
// id, then either builds a whole theme part and registers it in the content types and
// relationships, or patches colours and Latin faces inside the existing part as text. It then runs
// recolor over the parts that mention w:themeColor, because the literal w:val beside a theme
// reference has to match the new scheme. The changed parts are collected in one list and written
// by a single replace_zip_entries call at the end. A colour's position in kColourNames is the
// index shared by the presets, kThemeColours and both theme writers.
constexpr std::size_t npos = std::string_view::npos;

// The scheme colours in their order in a colour scheme.
constexpr std::array<std::string_view, 12> kColourNames = {"dk1", "lt1", "dk2", "lt2", "accent1", "accent2",
                                                          "accent3", "accent4", "accent5", "accent6", "hlink", "folHlink"};

// Colours are six hex digits without '#', because they go straight into val attributes and
// theme_shade cuts them into pairs. The faces are put into attributes unescaped, so a new preset
// must not use XML special characters in them.
struct Preset {
  std::string_view id;
  std::array<std::string_view, 12> colours;  // in the order of kColourNames
  std::string_view major, minor;
};

// The titles the web client shows ("Vezuzo", "Vezuzo 2007", "Hành chính (Times New Roman)",
// "Xanh lam", "Xanh lục", "Đỏ cam") are not written into the package.
constexpr Preset kPresets[] = {
    {"vezuzo",
     {"000000", "FFFFFF", "44546A", "E7E6E6", "4472C4", "ED7D31", "A5A5A5", "FFC000", "5B9BD5", "70AD47", "0563C1", "954F72"},
     "Calibri Light",
     "Calibri"},
    {"vezuzo2007",
     {"000000", "FFFFFF", "1F497D", "EEECE1", "4F81BD", "C0504D", "9BBB59", "8064A2", "4BACC6", "F79646", "0000FF", "800080"},
     "Cambria",
     "Calibri"},
    {"hanhchinh",
     {"000000", "FFFFFF", "1F3864", "F2F2F2", "1F3864", "C00000", "385723", "7F6000", "2E75B6", "833C0B", "0563C1", "7030A0"},
     "Times New Roman",
     "Times New Roman"},
    {"xanhlam",
     {"000000", "FFFFFF", "17406D", "DBEFF9", "0F6FC6", "009DD9", "0BD0D9", "10CF9B", "7CCA62", "A5C249", "F49100", "85DFD0"},
     "Calibri",
     "Calibri"},
    {"xanhla",
     {"000000", "FFFFFF", "455F51", "E3DED1", "549E39", "8AB833", "C0CF3A", "029676", "4AB5C4", "0989B1", "6B9F25", "BA6906"},
     "Cambria",
     "Calibri"},
    {"docam",
     {"000000", "FFFFFF", "505046", "EEECE1", "E84C22", "FFBD47", "B64926", "FF8427", "CC9900", "B22600", "CC9900", "666699"},
     "Arial",
     "Arial"},
};

// The w:themeColor values and the scheme colour each one takes (an index into kColourNames).
struct ThemeColour {
  std::string_view value;
  std::size_t colour;
};
// Several names lead to one slot: "text2", "dark2" and "dk2" all read index 2. A w:themeColor
// value that is not listed here makes recolor leave its tag as it stands.
constexpr ThemeColour kThemeColours[] = {
    {"text1", 0},       {"dark1", 0},      {"dk1", 0},        {"text2", 2},    {"dark2", 2},       {"dk2", 2},
    {"background1", 1}, {"light1", 1},     {"lt1", 1},        {"background2", 3}, {"light2", 3},   {"lt2", 3},
    {"accent1", 4},     {"accent2", 5},    {"accent3", 6},    {"accent4", 7},  {"accent5", 8},     {"accent6", 9},
    {"hyperlink", 10},  {"hlink", 10},     {"followedHyperlink", 11}, {"folHlink", 11},
};

// phClr stands for the colour of the object that uses the style, so the format scheme needs no
// preset colours of its own.
constexpr std::string_view kPlaceholderFill = "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>";

// Builds a complete theme from nothing, for a package without one. The colour, font and format
// schemes are all written, even for colours_only, since a theme part needs the three of them.
std::string new_theme_part(const Preset& p, bool colours_only) {
  std::string out = std::string(docx::wml::kXmlDecl) +
                    fmt::format("<a:theme xmlns:a=\"{}\" name=\"zAza\"><a:themeElements><a:clrScheme name=\"zAza\">", ooxml::kDrawingMainNs);
  for (std::size_t k = 0; k < kColourNames.size(); ++k) {
    const std::string_view name = kColourNames[k];
    // The first dark and light colours follow the system's text and window colours, with lastClr
    // as the stored value. Each preset has 000000 and FFFFFF in these two places, so the table and
    // this markup agree.
    if (k == 0) out += "<a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>";
    else if (k == 1) out += "<a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1>";
    else out += fmt::format("<a:{0}><a:srgbClr val=\"{1}\"/></a:{0}>", name, p.colours[k]);
  }
  out += "</a:clrScheme><a:fontScheme name=\"zAza\">";
  // With colours_only there is no older font scheme to keep, so a fixed pair of faces fills the
  // required element instead of the preset's own.
  const std::string_view major = colours_only ? "Calibri Light" : p.major, minor = colours_only ? "Calibri" : p.minor;
  for (const auto& [el, face] : {std::pair{"majorFont", major}, {"minorFont", minor}}) {
    out += fmt::format("<a:{0}><a:latin typeface=\"{1}\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:{0}>", el, face);
  }
  out += "</a:fontScheme><a:fmtScheme name=\"zAza\"><a:fillStyleLst>";
  // Each of the four style lists gets three entries, the fewest the DrawingML schema accepts.
  for (int i = 0; i < 3; ++i) out += kPlaceholderFill;
  out += "</a:fillStyleLst><a:lnStyleLst>";
  // Widths are in EMU, 12700 to the point, so these lines are 0.5, 1 and 1.5 points wide.
  for (int w : {6350, 12700, 19050}) out += fmt::format("<a:ln w=\"{}\">{}</a:ln>", w, kPlaceholderFill);
  out += "</a:lnStyleLst><a:effectStyleLst>";
  for (int i = 0; i < 3; ++i) out += "<a:effectStyle><a:effectLst/></a:effectStyle>";
  out += "</a:effectStyleLst><a:bgFillStyleLst>";
  for (int i = 0; i < 3; ++i) out += kPlaceholderFill;
  out += "</a:bgFillStyleLst></a:fmtScheme></a:themeElements><a:objectDefaults/><a:extraClrSchemeLst/></a:theme>";
  return out;
}

// The Latin face of `font` ("majorFont" or "minorFont") in an existing theme part. Only the
// a:latin element itself is replaced, through its own end: an element written with an end tag
// must not take the elements after it along.
void set_latin(std::string& theme, std::string_view font, std::string_view face) {
  const std::size_t f = theme.find(fmt::format("<a:{}>", font));
  if (f == npos) return;
  const std::size_t latin = theme.find("<a:latin ", f);
  if (latin == npos) return;
  // The element is written anew with only a typeface, so other attributes of the old one, such as
  // panose, go away with the face they described.
  const std::string el = fmt::format("<a:latin typeface=\"{}\"/>", face);
  const std::size_t gt = theme.find('>', latin);
  std::size_t end = npos;
  // A self-closed element ends at its own '>'; otherwise the end is past the end tag, whose text
  // is 10 characters long. If neither is found, end stays npos and the new element is inserted in
  // front of the old text.
  if (gt != npos && theme[gt - 1] == '/') end = gt + 1;
  else if (const std::size_t close = theme.find("</a:latin>", latin); close != npos) end = close + 10;
  if (end == npos) theme.insert(latin, el);
  else theme.replace(latin, end - latin, el);
}

// Patches the theme in place so that whatever else it holds survives. The loop starts at 2: dk1
// and lt1 keep the document's own definition. A colour whose tags are not found in this exact form
// is skipped without an error.
std::string existing_theme_part(std::string theme, const Preset& p, bool colours_only) {
  for (std::size_t k = 2; k < kColourNames.size(); ++k) {
    const std::size_t open = theme.find(fmt::format("<a:{}>", kColourNames[k]));
    const std::size_t close = theme.find(fmt::format("</a:{}>", kColourNames[k]));
    if (open == npos || close == npos || close <= open) continue;
    // The 4 counts "<a:" and ">", so for dk2 the content starts 7 characters after the opening
    // tag. The whole content up to the end tag is replaced, whichever kind of colour element it
    // was.
    const std::size_t from = open + kColourNames[k].size() + 4;
    if (close < from) continue;
    theme.replace(from, close - from, fmt::format("<a:srgbClr val=\"{}\"/>", p.colours[k]));
  }
  if (!colours_only) {
    set_latin(theme, "majorFont", p.major);
    set_latin(theme, "minorFont", p.minor);
  }
  return theme;
}

// An attribute of a w:color tag: the text after a space, the name, '=' and a quote.
std::optional<std::string_view> tag_attr(std::string_view tag, std::string_view name) {
  // The leading space keeps a name from matching the tail of a longer attribute name. The returned
  // view points into `tag`, which recolor relies on to work out an offset.
  const std::string key = " " + std::string(name) + "=\"";
  const std::size_t at = tag.find(key);
  if (at == npos) return std::nullopt;
  const std::size_t from = at + key.size();
  // Without a closing quote the value runs to the end of the tag, since min turns npos into the
  // tag's size.
  return tag.substr(from, std::min(tag.find('"', from), tag.size()) - from);
}

// Reads a shade or tint attribute. An absent, unreadable or too large value ("100" is 256) gives
// nothing, which theme_shade takes as no change.
std::optional<std::uint8_t> hex_byte(std::optional<std::string_view> v) {
  if (!v) return std::nullopt;
  std::string_view s = *v;
  if (s.starts_with('+')) s.remove_prefix(1);
  while (s.size() > 1 && s.front() == '0') s.remove_prefix(1);
  const auto n = zaza::base::parse_hex(s);
  if (!n || *n > 0xFF) return std::nullopt;
  return static_cast<std::uint8_t>(*n);
}

// Copies the text through and rewrites only w:color tags that name a known theme colour.
// w:themeColor, shade and tint stay in the tag, so a later preset can be applied in the same way;
// only the literal w:val is computed again.
std::string recolor(std::string_view text, const Preset& p) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t at = text.find("<w:color "); at != npos; at = text.find("<w:color ", pos)) {
    out.append(text.substr(pos, at - pos));
    const std::size_t gt = text.find('>', at);
    // A tag that is never closed takes the rest of the text, which still moves pos forward and
    // ends the loop.
    const std::size_t end = gt == npos ? text.size() : gt + 1;
    std::string tag(text.substr(at, end - at));
    pos = end;
    const auto theme = tag_attr(tag, "w:themeColor");
    const ThemeColour* tc = nullptr;
    for (const ThemeColour& c : kThemeColours) {
      if (theme && *theme == c.value) tc = &c;
    }
    if (tc) {
      const std::string value = theme_shade(p.colours[tc->colour], hex_byte(tag_attr(tag, "w:themeShade")), hex_byte(tag_attr(tag, "w:themeTint")));
      if (const auto val = tag_attr(tag, "w:val")) {
        // The offset must be taken before the replace, because val points into tag's own buffer.
        // Neither val nor theme is read after the change.
        const std::size_t from = static_cast<std::size_t>(val->data() - tag.data());
        tag.replace(from, val->size(), value);
      } else {
        // 9 is the length of "<w:color ", so the new w:val becomes the first attribute.
        tag.insert(9, fmt::format("w:val=\"{}\" ", value));
      }
    }
    out += tag;
  }
  out.append(text.substr(pos));
  return out;
}

// The words are matched anywhere in the name, which covers numbered parts such as
// word/header2.xml. The .xml ending keeps out relationship parts such as
// word/_rels/document.xml.rels.
bool recoloured_part(std::string_view name) {
  if (!name.starts_with("word/") || !name.ends_with(".xml")) return false;
  for (std::string_view word : {"document", "styles", "header", "footer", "footnotes", "endnotes"}) {
    if (name.find(word) != npos) return true;
  }
  return false;
}

Bytes to_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

// Works in hue, saturation and lightness and changes only the lightness. Shade 255 and tint 255
// leave it alone, shade 0 gives black and tint 0 gives white. For "FFFFFF" with shade 0x80 the
// lightness 1 becomes 128/255, the saturation is 0, and the result is "808080".
std::string theme_shade(std::string_view rgb, std::optional<std::uint8_t> shade, std::optional<std::uint8_t> tint) {
  auto channel = [&](std::size_t k) -> float {
    // A pair that is missing or not hex counts as 0: channel 2 needs at least six characters.
    const auto v = rgb.size() >= 2 * k + 2 ? zaza::base::parse_hex(rgb.substr(2 * k, 2)) : std::nullopt;
    return static_cast<float>(v.value_or(0)) / 255.0f;
  };
  const float r = channel(0), g = channel(1), b = channel(2);
  const float max = std::max({r, g, b}), min = std::min({r, g, b});
  float l = (max + min) * 0.5f;
  const float delta = max - min;
  float h = 0, s = 0;
  // For a grey, delta is about 0 and would be a divisor below, so hue and saturation stay 0.
  if (!(std::fabs(delta) < 0.000001f)) {
    s = l > 0.5f ? delta / (2.0f - max - min) : delta / (max + min);
    // Hue is counted in sixths of the colour circle from the strongest channel. Adding 6 when
    // green is below blue keeps it from going negative before the division brings it into 0 to 1.
    if (r == max) h = (g - b) / delta + (g < b ? 6.0f : 0.0f);
    else if (g == max) h = (b - r) / delta + 2.0f;
    else h = (r - g) / delta + 4.0f;
    h /= 6.0f;
  }
  // Shade comes before tint, and the order matters when both are given: the tint lightens the
  // value already darkened.
  if (shade) l = (static_cast<float>(*shade) / 255.0f) * l;
  if (tint) {
    const float t = static_cast<float>(*tint) / 255.0f;
    l = (1.0f - t) + t * l;
  }
  float out[3];
  if (s == 0) {
    out[0] = out[1] = out[2] = l;
  } else {
    const float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
    const float p = 2.0f * l - q;
    // Red, green and blue read the same curve a third of a circle apart. The offsets can leave 0
    // to 1, hence the wrapping in the loop.
    const float xs[3] = {h + 1.0f / 3.0f, h, h - 1.0f / 3.0f};
    for (int k = 0; k < 3; ++k) {
      float x = xs[k];
      if (x < 0) x += 1.0f;
      if (x > 1) x -= 1.0f;
      if (x < 1.0f / 6.0f) out[k] = p + x * ((q - p) * 6.0f);
      else if (x < 0.5f) out[k] = q;
      else if (x < 2.0f / 3.0f) out[k] = p + ((2.0f / 3.0f - x) * (q - p)) * 6.0f;
      else out[k] = p;
    }
  }
  std::string hex;
  for (float c : out) {
    const float v = c * 255.0f;
    // The value is cut, not rounded, so 127.9 gives 7F. The negated test sends NaN to 0 along with
    // negative values.
    const int n = !(v > 0) ? 0 : v >= 255.0f ? 255 : static_cast<int>(v);
    hex += fmt::format("{:02X}", n);
  }
  return hex;
}

Result<Bytes> set_theme_docx(ByteView package, std::string_view id, bool colours_only) {
  const Preset* preset = nullptr;
  for (const Preset& p : kPresets) {
    if (p.id == id) preset = &p;
  }
  if (!preset) return zaza::base::err("unknown theme " + std::string(id));

  std::vector<std::pair<std::string, Bytes>> parts;
  auto theme = docx::zip_entry(package, "word/theme/theme1.xml");
  if (!theme) {
    parts.emplace_back("word/theme/theme1.xml", to_bytes(new_theme_part(*preset, colours_only)));
    auto types = docx::zip_entry(package, "[Content_Types].xml");
    if (!types) return zaza::base::err("no [Content_Types].xml");
    // An Override left from an earlier theme part is used again instead of adding a second one for
    // the same name.
    if (types->find("/word/theme/theme1.xml") == npos) {
      const std::size_t at = types->rfind("</Types>");
      if (at == npos) return zaza::base::err("bad [Content_Types].xml");
      types->insert(at, fmt::format("<Override PartName=\"/word/theme/theme1.xml\" ContentType=\"{}\"/>", ooxml::kThemeType));
    }
    std::string rels = docx::zip_entry(package, "word/_rels/document.xml.rels")
                           .value_or(fmt::format("{}<Relationships xmlns=\"{}\"></Relationships>", docx::wml::kXmlDecl, docx::wml::kNsPackageRels));
    // The closing quote in the search keeps longer types such as themeOverride from counting as a
    // theme relationship.
    if (rels.find("relationships/theme\"") == npos) {
      const std::size_t at = rels.rfind("</Relationships>");
      if (at == npos) return zaza::base::err("bad rels");
      // rIdTheme1, unless a relationship of another kind already has that id.
      std::string rid = "rIdTheme1";
      for (int n = 2; rels.find("Id=\"" + rid + "\"") != npos; ++n) rid = fmt::format("rIdTheme{}", n);
      rels.insert(at, fmt::format("<Relationship Id=\"{}\" Type=\"{}\" Target=\"theme/theme1.xml\"/>", rid, ooxml::kRelTheme));
    }
    parts.emplace_back("[Content_Types].xml", to_bytes(*types));
    parts.emplace_back("word/_rels/document.xml.rels", to_bytes(rels));
  } else {
    parts.emplace_back("word/theme/theme1.xml", to_bytes(existing_theme_part(std::move(*theme), *preset, colours_only)));
  }

  auto archive = zaza::zip::Archive::open(package);
  if (!archive) return archive.take_error();
  // The entries come from the package as it was given. The names accepted here never include the
  // theme, content types or relationship parts, so no name gets into the list twice.
  for (const zaza::zip::Entry& e : archive->entries()) {
    if (!recoloured_part(e.name)) continue;
    // Read through the archive already open: opening it again per part re-reads the directory.
    auto bytes = archive->read(e);
    // An entry that cannot be read is passed over, not reported; the same goes for text that is
    // not UTF-8.
    if (!bytes) continue;
    const std::string text(bytes->begin(), bytes->end());
    if (!zaza::base::utf8::valid(text) || text.find("w:themeColor") == npos) continue;
    parts.emplace_back(e.name, to_bytes(recolor(text, *preset)));
  }
  return docx::replace_zip_entries(package, parts);
}

}  // namespace dadedi_zod::docxtheme
