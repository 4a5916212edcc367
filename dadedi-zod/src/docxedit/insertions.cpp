// Tables, pictures and videos inserted into the body; see insertions.hpp.
#include "docxedit/insertions.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "docx/ooxml.hpp"
#include "docx/wml_names.hpp"
#include "docxedit/partedit.hpp"
#include "edit/notes_save.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/ascii.hpp"
#include "zaza/zip/zip.hpp"

namespace dadedi_zod::docx {
namespace {

// 914400 EMU make an inch, so at 96 pixels per inch one pixel is 914400 / 96 = 9525.
constexpr std::uint64_t kEmuPerPx = 9525;
constexpr std::size_t kMaxVideoAddress = 2000;

// The video site: its watch-page and short-link forms, and where its player lives.
constexpr std::string_view kWatchPrefix = "youtube.com/watch?v=";
constexpr std::string_view kShortPrefix = "youtu.be/";
constexpr std::string_view kEmbedBase = "https://www.youtube.com/embed/";

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The paragraph span of `para`, with the document text.
struct Located {
  std::string doc;
  // Byte offsets into `doc`, with `end` just past the paragraph. They hold only until the text is
  // edited, so the callers work out every position first and change `doc` once.
  Span span;
};
// The index counts the spans in the order scan_para_spans returns them, from 0. With 5 spans, 4 is
// the last index accepted; a document with no paragraphs refuses every index.
Result<Located> locate(ByteView package, std::uint64_t para) {
  auto doc = read_part(package, "word/document.xml", "no document.xml");
  if (!doc) return doc.take_error();
  const std::vector<Span> spans = scan_para_spans(*doc);
  if (para >= spans.size()) return zaza::base::err("paragraph index out of range");
  return Located{std::move(*doc), spans[para]};
}

// `cols` must not be 0, as it divides the width; insert_table_docx clamps it first. The division
// rounds down: 4 columns get 2256 twentieths of a point each and the 2 left over are dropped.
std::string table_xml(std::uint32_t rows, std::uint32_t cols) {
  const std::uint32_t w = 9026 / cols;
  std::string out = "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblBorders>";
  for (std::string_view side : {"top", "left", "bottom", "right", "insideH", "insideV"}) {
    out += fmt::format("<w:{} w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>", side);
  }
  out += "</w:tblBorders></w:tblPr><w:tblGrid>";
  for (std::uint32_t c = 0; c < cols; ++c) out += fmt::format("<w:gridCol w:w=\"{}\"/>", w);
  out += "</w:tblGrid>";
  // The same width goes into each cell as into its w:gridCol. The cells are all alike, so one row
  // is built and then repeated.
  const std::string cell = fmt::format("<w:tc><w:tcPr><w:tcW w:w=\"{}\" w:type=\"dxa\"/></w:tcPr><w:p><w:pPr/></w:p></w:tc>", w);
  std::string row = "<w:tr>";
  for (std::uint32_t c = 0; c < cols; ++c) row += cell;
  row += "</w:tr>";
  out.reserve(out.size() + row.size() * rows + 16);
  for (std::uint32_t r = 0; r < rows; ++r) out += row;
  out += "</w:tbl>";
  return out;
}

// The extension is written unescaped into the part name, the relationship target and XML
// attributes, so a quote, slash or dot in it would change their structure. Only 1 to 10 ASCII
// letters and digits pass.
bool picture_ext_ok(std::string_view ext) {
  return !ext.empty() && ext.size() <= 10 &&
         std::all_of(ext.begin(), ext.end(), zaza::base::is_ascii_alnum);
}

// Asked only when the package has no default for the extension yet; an existing default keeps its
// own type.
std::string_view media_type(std::string_view ext) {
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  return "application/octet-stream";
}

// `n` is both the drawing id and the number in the relationship id, so it must be the one the
// caller put into the relationships part; `k` only numbers the media file. With `pos` the drawing
// floats in a wp:anchor, without it the drawing sits in the line as wp:inline.
std::string picture_run(std::uint64_t cx, std::uint64_t cy, std::uint32_t n, std::uint32_t k, std::string_view ext, std::string_view alt,
                        std::optional<PicPos> pos) {
  std::string out = "<w:r><w:drawing>";
  if (pos) {
    // Both factors are made signed before multiplying: y may be negative, and multiplied by the
    // unsigned constant it would wrap to a huge offset. For x = 100 and y = -20 the offsets are
    // 952500 and -190500.
    out += fmt::format(
        "<wp:anchor xmlns:wp=\"{}\" distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\" simplePos=\"0\" relativeHeight=\"251659264\" "
        "behindDoc=\"0\" locked=\"0\" layoutInCell=\"1\" allowOverlap=\"1\"><wp:simplePos x=\"0\" y=\"0\"/>"
        "<wp:positionH relativeFrom=\"page\"><wp:posOffset>{}</wp:posOffset></wp:positionH>"
        "<wp:positionV relativeFrom=\"paragraph\"><wp:posOffset>{}</wp:posOffset></wp:positionV>",
        wml::kNsWp, static_cast<std::int64_t>(pos->x) * static_cast<std::int64_t>(kEmuPerPx), static_cast<std::int64_t>(pos->y) * static_cast<std::int64_t>(kEmuPerPx));
  } else {
    out += fmt::format("<wp:inline xmlns:wp=\"{}\" distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">", wml::kNsWp);
  }
  out += fmt::format("<wp:extent cx=\"{}\" cy=\"{}\"/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/>", cx, cy);
  // The schema fixes the order of these children: the wrap element stands between wp:effectExtent
  // and wp:docPr, and only an anchor may have one.
  if (pos) out += "<wp:wrapNone/>";
  out += fmt::format("<wp:docPr id=\"{0}\" name=\"Picture {0}\" descr=\"{1}\"/>", n, xml_escape_attr(alt));
  out += fmt::format("<wp:cNvGraphicFramePr><a:graphicFrameLocks xmlns:a=\"{}\" noChangeAspect=\"1\"/></wp:cNvGraphicFramePr>",
                     ooxml::kDrawingMainNs);
  out += fmt::format("<a:graphic xmlns:a=\"{0}\"><a:graphicData uri=\"{1}\"><pic:pic xmlns:pic=\"{1}\">", ooxml::kDrawingMainNs, wml::kNsPic);
  // make_video_docx later looks for a name that begins with "image" in this tag and puts "Video "
  // before it.
  out += fmt::format("<pic:nvPicPr><pic:cNvPr id=\"{}\" name=\"image{}.{}\"/><pic:cNvPicPr/></pic:nvPicPr>", n, k, ext);
  // The r prefix is declared on the element itself, so the reference resolves even when the
  // document root does not declare it.
  out += fmt::format("<pic:blipFill><a:blip xmlns:r=\"{}\" r:embed=\"rId{}\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>", wml::kNsR,
                     n);
  out += fmt::format(
      "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"{}\" cy=\"{}\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>"
      "</pic:spPr>",
      cx, cy);
  out += "</pic:pic></a:graphicData></a:graphic>";
  out += pos ? "</wp:anchor>" : "</wp:inline>";
  out += "</w:drawing></w:r>";
  return out;
}

// Leaves the text as it was and returns false when `what` is missing. Callers use it to add an
// element before a closing tag, by replacing that tag with the element and the tag again, and turn
// false into an error.
bool replace_first(std::string& text, std::string_view what, std::string_view with) {
  const std::size_t at = text.find(what);
  if (at == npos) return false;
  text.replace(at, what.size(), with);
  return true;
}

// The player of a watch-page or short-link address of the video site; the address itself for
// any other.
std::string player_address(std::string_view url) {
  std::string_view rest;
  if (const std::size_t at = url.find(kWatchPrefix); at != npos) {
    rest = url.substr(at + kWatchPrefix.size());
  } else if (const std::size_t s = url.find(kShortPrefix); s != npos) {
    rest = url.substr(s + kShortPrefix.size());
  } else {
    return std::string(url);
  }
  // The id ends at the first '#', '&' or '?', or at the end of the address: "abc_1?t=5" gives
  // "abc_1". An empty id, or one with other characters, leaves the address unchanged.
  const std::string_view id = rest.substr(0, rest.find_first_of("#&?"));
  const bool ok = !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return zaza::base::is_ascii_alnum(c) || c == '-' || c == '_';
  });
  return ok ? std::string(kEmbedBase) + std::string(id) : std::string(url);
}

}  // namespace

bool has_default_for(std::string_view types, std::string_view ext) {
  const std::string_view key = "Extension=\"";
  // Looks at the attribute text alone, without parsing elements. Override entries do not match, as
  // they carry a PartName instead of an Extension.
  for (std::size_t at = types.find(key); at != npos; at = types.find(key, at + 1)) {
    const std::size_t from = at + key.size();
    const std::size_t q = types.find('"', from);
    if (q == npos) return false;
    const std::string_view e = types.substr(from, q - from);
    if (zaza::base::ascii_iequals(e, ext)) return true;
  }
  return false;
}

bool ends_cell_at(std::string_view doc, std::size_t at) {
  while (at < doc.size() && space(doc[at])) ++at;
  // substr throws when its start is past the end, so a position beyond the text is cut back to its
  // size and the answer is false.
  return doc.substr(std::min(at, doc.size())).starts_with("</w:tc>");
}

// Sizes out of range are clamped, not refused: 0 rows become 1, and 500 become kMaxInsertRows.
Result<Bytes> insert_table_docx(ByteView package, std::uint64_t para, std::uint32_t rows, std::uint32_t cols) {
  rows = zaza::base::clamp_lo_hi<std::uint32_t>(rows, 1, kMaxInsertRows);
  cols = zaza::base::clamp_lo_hi<std::uint32_t>(cols, 1, kMaxInsertCols);
  auto at = locate(package, para);
  if (!at) return at.take_error();
  std::string& doc = at->doc;
  std::string table = table_xml(rows, cols);
  // Must be asked before the insertion, while span.end still points at what follows the paragraph;
  // afterwards the table itself would stand there.
  if (ends_cell_at(doc, at->span.end)) table += "<w:p/>";
  doc.insert(at->span.end, table);
  const std::vector<std::pair<std::string, Bytes>> parts{{"word/document.xml", Bytes(doc.begin(), doc.end())}};
  return replace_zip_entries(package, parts);
}

// The picture takes up to four parts that must agree: the run in the body, the relationship it
// names, the content type of its extension and the media file. All are prepared in memory and
// written by one call at the end, so a failure on the way returns an error and no half-changed
// package.
Result<Bytes> insert_image_docx_at(ByteView package, std::uint64_t para, std::uint32_t w_px, std::uint32_t h_px,
                                   std::span<const std::uint8_t> picture, std::string_view ext, std::string_view alt,
                                   std::optional<PicPos> pos) {
  if (!picture_ext_ok(ext)) return zaza::base::err("bad picture extension");
  if (!xml_text_ok(alt)) return zaza::base::err("alternative text holds characters XML cannot carry");
  // The constant is 64-bit, so the product cannot overflow even for the largest 32-bit pixel size.
  const std::uint64_t cx = kEmuPerPx * std::max<std::uint32_t>(w_px, 1);
  const std::uint64_t cy = kEmuPerPx * std::max<std::uint32_t>(h_px, 1);
  auto at = locate(package, para);
  if (!at) return at.take_error();
  std::string& doc = at->doc;
  auto archive = zaza::zip::Archive::open(package);
  if (!archive) return archive.take_error();

  // The first number free for this extension: with image1.png and image2.png present a new png
  // gets 3, while a first gif gets 1.
  std::uint32_t k = 1;
  while (archive->find(fmt::format("word/media/image{}.{}", k, ext))) ++k;
  const std::string media = fmt::format("word/media/image{}.{}", k, ext);

  const PartEdits reader(package);
  std::string rels = document_rels(reader);
  const std::uint32_t n = free_rel_number(rels, 1000);
  if (!replace_first(rels, "</Relationships>",
                     fmt::format("<Relationship Id=\"rId{}\" Type=\"{}\" Target=\"media/image{}.{}\"/></Relationships>", n, wml::kRelImage, k, ext))) {
    return zaza::base::err("bad rels");
  }

  const std::string run = picture_run(cx, cy, n, k, ext, alt, pos);
  // A view into `doc`, not to be used once `doc` is changed, since an insertion may move the text.
  const std::string_view span = std::string_view(doc).substr(at->span.start, at->span.end - at->span.start);
  // The last close tag is the paragraph's own; a paragraph nested in it, as in a text box, closes
  // earlier.
  if (const std::size_t close = span.rfind("</w:p>"); close != npos) {
    doc.insert(at->span.start + close, run);
  } else {
    std::string_view trimmed = span;
    while (!trimmed.empty() && space(trimmed.back())) trimmed.remove_suffix(1);
    if (!trimmed.ends_with("/>")) return zaza::base::err("paragraph has no close");
    // A self-closed paragraph is opened up, keeping its attributes. In "<w:p/>", 6 characters
    // long, the two from offset 4 are replaced, which gives "<w:p>", the run and "</w:p>".
    doc.replace(at->span.start + trimmed.size() - 2, 2, ">" + run + "</w:p>");
  }

  auto types = zip_entry(package, "[Content_Types].xml");
  if (!types) return zaza::base::err("no [Content_Types].xml");
  // An extension may have only one default in the content types, so one is added only when none is
  // there, and otherwise that part is not rewritten.
  const bool new_type = !has_default_for(*types, ext);
  if (new_type && !replace_first(*types, "</Types>", fmt::format("<Default Extension=\"{}\" ContentType=\"{}\"/></Types>", ext, media_type(ext)))) {
    return zaza::base::err("bad [Content_Types].xml");
  }

  // The views point into `doc`, `rels` and `types` without copying, so these strings must stay
  // alive and unchanged until replace_zip_parts returns.
  auto bytes = [](const std::string& s) { return ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); };
  std::vector<std::pair<std::string, ByteView>> parts{{"word/document.xml", bytes(doc)}, {"word/_rels/document.xml.rels", bytes(rels)}};
  if (new_type) parts.emplace_back("[Content_Types].xml", bytes(*types));
  parts.emplace_back(media, picture);
  return replace_zip_parts(package, parts);
}

// Adds no picture: it rewrites the pic:cNvPr element of one already in the paragraph, giving it a
// link to the address and the player markup, and adds the relationship for the link.
Result<Bytes> make_video_docx(ByteView package, std::uint64_t para, std::string_view url, std::uint32_t w_px, std::uint32_t h_px) {
  if (!(url.starts_with("http://") || url.starts_with("https://")) || url.size() > kMaxVideoAddress || !xml_text_ok(url)) {
    return zaza::base::err("video address must be http(s)");
  }
  auto at = locate(package, para);
  if (!at) return at.take_error();
  std::string& doc = at->doc;
  const std::string_view span = std::string_view(doc).substr(at->span.start, at->span.end - at->span.start);
  const std::size_t local = span.rfind("<pic:cNvPr ");
  if (local == npos) return zaza::base::err("no picture in the paragraph");
  const std::size_t start = at->span.start + local;
  const std::size_t gt = doc.find('>', start);
  // A tag that ends outside the paragraph's span is refused, so the replacement cannot reach into
  // what follows.
  if (gt == npos || gt >= at->span.end) return zaza::base::err("bad cNvPr");
  // The element is usually empty; one with children (a link of its own) is replaced whole.
  std::size_t tag_end = gt, end = gt + 1;
  // `tag_end` stops before the "/" or ">", so the copied tag is left open for new attributes and
  // children, while `end` is where the replaced text stops.
  if (doc[gt - 1] == '/') {
    tag_end = gt - 1;
  } else {
    const std::size_t close = doc.find("</pic:cNvPr>", gt);
    if (close == npos || close >= at->span.end) return zaza::base::err("bad cNvPr");
    // 12 is the length of "</pic:cNvPr>".
    end = close + 12;
  }

  auto rels_r = zip_entry(package, "word/_rels/document.xml.rels");
  if (!rels_r) return zaza::base::err("no document relationships");
  std::string rels = std::move(*rels_r);
  const std::uint32_t n = free_rel_number(rels, 4000);
  // The External mode makes the target an address outside the package; without it the target would
  // be read as the name of a part.
  if (!replace_first(rels, "</Relationships>",
                     fmt::format("<Relationship Id=\"rId{}\" Type=\"{}\" Target=\"{}\" TargetMode=\"External\"/></Relationships>", n,
                                 wml::kRelHyperlink, xml_escape_attr(url)))) {
    return zaza::base::err("bad rels");
  }

  const std::string html = fmt::format("<iframe width=\"{}\" height=\"{}\" src=\"{}\" frameborder=\"0\" allowfullscreen></iframe>", w_px,
                                       h_px, player_address(url));
  std::string tag = doc.substr(start, tag_end - start);
  // 7 is the length of ` name="`, so "image3.png" becomes "Video image3.png". The changed name no
  // longer matches, so the search moves on.
  for (std::size_t p = tag.find(" name=\"image"); p != npos; p = tag.find(" name=\"image", p + 1)) tag.insert(p + 7, "Video ");
  // The old description goes because the address is written as a new one below, and an attribute
  // given twice makes the XML malformed. For the value "cat", 3 + 9 = 12 characters are erased.
  if (const auto d = attr_in_tag(tag, 0, "descr")) {
    const std::size_t value = static_cast<std::size_t>(d->data() - tag.data());
    tag.erase(value - 8, d->size() + 9);  // ` descr="` … `"`
  }
  while (!tag.empty() && space(tag.back())) tag.pop_back();
  // The link's r:id needs the relationships prefix: from the root in most files, declared here
  // when the root does not.
  const std::size_t root = find_start_tag(doc, "w:document");
  const std::size_t root_gt = root == npos ? npos : doc.find('>', root);
  const bool root_has_r = root_gt != npos && std::string_view(doc).substr(root, root_gt - root).find("xmlns:r=") != npos;
  const std::string r_decl = root_has_r ? std::string() : fmt::format(" xmlns:r=\"{}\"", wml::kNsR);
  // `tag` has no closing bracket yet, so the description and ">" complete it here. The doubled
  // braces are the format string's way of writing single ones.
  const std::string element = fmt::format(
      "{} descr=\"{}\"><a:hlinkClick{} r:id=\"rId{}\"/><a:extLst><a:ext uri=\"{{C809E66F-F1BF-436E-b5F7-EEA9579F0CBA}}\">"
      "<wp15:webVideoPr xmlns:wp15=\"{}\" embeddedHtml=\"{}\" h=\"{}\" w=\"{}\"/></a:ext></a:extLst></pic:cNvPr>",
      tag, xml_escape_attr(url), r_decl, n, wml::kNsWp15, xml_escape_attr(html), h_px, w_px);
  // The only change to `doc`, made last because `start`, `end` and the root's position were all
  // measured on the unchanged text.
  doc.replace(start, end - start, element);
  // Both parts are replaced together, as the link's id in the body means nothing without its
  // relationship.
  const std::vector<std::pair<std::string, std::string>> parts{{"word/document.xml", std::move(doc)},
                                                               {"word/_rels/document.xml.rels", std::move(rels)}};
  return replace_text_parts(package, parts);
}

}  // namespace dadedi_zod::docx
