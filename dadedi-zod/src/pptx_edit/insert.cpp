// Inserting a text box, an empty table or a picture into one slide; see pptx_edit.hpp.
#include <algorithm>
#include <fmt/format.h>

#include "docx/ooxml.hpp"
#include "pptx_edit/edit_frame.hpp"
#include "zaza/base/ascii.hpp"

namespace dadedi_zod::pptx_edit {
namespace {

namespace zip = zaza::zip;
namespace ox = dadedi_zod::ooxml;
using namespace detail;

constexpr std::uint64_t kMaxRows = 30, kMaxCols = 20;
// Sizes are in EMU, 914400 to the inch, so a column is 2 inches wide and a row half an inch high.
constexpr std::int64_t kColW = 1828800, kRowH = 457200;
// Longest picture extension taken from a request: it names a part and a content-type default.
constexpr std::size_t kMaxExt = 16;

// Turns the empty result that next_shape_id gives when the 32-bit range is used up into a `limit`
// error. The id is only unique against the text passed in, so take it from the slide as it stands
// just before the element is added.
Result<std::uint32_t> new_id(std::string_view xml) {
  if (auto id = next_shape_id(xml)) return *id;
  return zaza::base::err(zaza::base::ErrorKind::limit, "no free shape id");
}

// The slide with `element` as the last child of its shape tree.
Result<std::string> with_element(std::string_view xml, std::string_view element) {
  // Splitting in front of the closing tag makes the element the last child, and later shapes are
  // drawn over earlier ones, so it appears on top.
  const std::size_t at = xml.rfind("</p:spTree>");
  if (at == npos) return zaza::base::err("no spTree");
  std::string out(xml.substr(0, at));
  out += element;
  out += xml.substr(at);
  return out;
}

// The id also goes into the name, so id 7 gives "TextBox 7". The box sits 88 pixels from the left
// and top (88 × 9525 = 838200) and wraps its text at 336 pixels; spAutoFit lets the height follow
// the text.
std::string textbox_xml(std::uint32_t id) {
  return fmt::format(
      "<p:sp><p:nvSpPr><p:cNvPr id=\"{0}\" name=\"TextBox {0}\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr>"
      "<p:spPr><a:xfrm><a:off x=\"838200\" y=\"838200\"/><a:ext cx=\"3200400\" cy=\"1000000\"/></a:xfrm>"
      "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr>"
      "<p:txBody><a:bodyPr wrap=\"square\" rtlCol=\"0\"><a:spAutoFit/></a:bodyPr><a:lstStyle/>"
      "<a:p><a:r><a:rPr lang=\"vi-VN\" dirty=\"0\"/><a:t>V\xC4\x83n b\xE1\xBA\xA3n</a:t></a:r></a:p></p:txBody></p:sp>",
      id);
}

// Builds one cell and one row, then repeats the row, since all cells start out alike. Both counts
// must already be limited by the caller: they drive the length of the string and the frame size.
std::string table_xml(std::uint32_t id, std::uint64_t rows, std::uint64_t cols) {
  std::string border;
  // The a:tblPr written below names no table style, so each cell carries its own four borders,
  // 6350 EMU (half a point) wide.
  for (std::string_view side : {"a:lnL", "a:lnR", "a:lnT", "a:lnB"}) {
    border += fmt::format(
        "<{0} w=\"6350\" cap=\"flat\"><a:solidFill><a:srgbClr val=\"808080\"/></a:solidFill></{0}>", side);
  }
  // A cell's text body needs at least one paragraph even when empty, hence the a:p that holds only
  // its end mark.
  const std::string cell =
      "<a:tc><a:txBody><a:bodyPr/><a:lstStyle/><a:p><a:endParaRPr lang=\"vi-VN\"/></a:p></a:txBody>"
      "<a:tcPr marL=\"45720\" marR=\"45720\" marT=\"22860\" marB=\"22860\" anchor=\"ctr\">" +
      border + "</a:tcPr></a:tc>";
  // Grid columns and row cells grow in the same loop, because a row must have as many cells as the
  // grid has columns.
  std::string grid, row = fmt::format("<a:tr h=\"{}\">", kRowH);
  for (std::uint64_t c = 0; c < cols; ++c) {
    grid += fmt::format("<a:gridCol w=\"{}\"/>", kColW);
    row += cell;
  }
  row += "</a:tr>";
  // The frame is the sum of its columns and rows: 2 rows by 3 columns give cx = 3 × 1828800 =
  // 5486400 and cy = 2 × 457200 = 914400.
  std::string out = fmt::format(
      "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"{0}\" name=\"Table {0}\"/><p:cNvGraphicFramePr>"
      "<a:graphicFrameLocks noGrp=\"1\"/></p:cNvGraphicFramePr><p:nvPr/></p:nvGraphicFramePr>"
      "<p:xfrm><a:off x=\"838200\" y=\"1200000\"/><a:ext cx=\"{1}\" cy=\"{2}\"/></p:xfrm>"
      "<a:graphic><a:graphicData uri=\"{3}\"><a:tbl><a:tblPr firstRow=\"1\" bandRow=\"1\"/><a:tblGrid>{4}</a:tblGrid>",
      id, static_cast<std::int64_t>(cols) * kColW, static_cast<std::int64_t>(rows) * kRowH, ox::kDrawingTableNs, grid);
  for (std::uint64_t r = 0; r < rows; ++r) out += row;
  out += "</a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
  return out;
}

// Compares exactly, so the extension must already be in lower case. One that is not listed still
// gets a type, the generic binary one.
std::string_view content_type_of(std::string_view ext) {
  if (ext == "jpeg" || ext == "jpg") return "image/jpeg";
  if (ext == "png") return "image/png";
  if (ext == "gif") return "image/gif";
  if (ext == "bmp") return "image/bmp";
  return "application/octet-stream";
}

// The content types with a Default for `ext`; unchanged (false) when one is there already.
Result<std::pair<std::string, bool>> with_default(std::optional<std::string> types, std::string_view ext) {
  // Without a content-types part (or its closing tag) the picture would be stored untyped and
  // the rewritten part would lose every type the package declared.
  if (!types || types->find("</Types>") == npos) return zaza::base::err("no content types");
  // An extension may have only one Default, so one already there is kept, whatever type it names.
  if (types->find(fmt::format("Extension=\"{}\"", ext)) != npos) return std::pair{std::move(*types), false};
  types->insert(types->find("</Types>"),
                fmt::format("<Default Extension=\"{}\" ContentType=\"{}\"/>", ext, content_type_of(ext)));
  // True tells the caller that the content-types part has changed and must be written again.
  return std::pair{std::move(*types), true};
}

// The slide root with the relationships namespace that r:embed needs, declared when missing.
void declare_r(std::string& xml) {
  // `head` is a view into `xml`, so its offset is worked out before the insert, which may move the
  // text. The 6 steps over "<p:sld" and puts the declaration ahead of the other attributes.
  auto head = pptx::el_head(xml, "p:sld");
  if (!head || head->find("xmlns:r=") != npos) return;
  xml.insert(static_cast<std::size_t>(head->data() - xml.data()) + 6, fmt::format(" xmlns:r=\"{}\"", docx::wml::kNsR));
}

// The shared path of the insertions that touch nothing but the slide part. `a` and `b` are handed
// on to `element` unread; the table takes them as rows and columns, the text box ignores them.
Result<Bytes> insert_element(ByteView package, std::uint64_t slide, std::string (*element)(std::uint32_t, std::uint64_t, std::uint64_t),
                             std::uint64_t a, std::uint64_t b) {
  auto pkg = zip::Archive::open(package);
  if (!pkg) return pkg.take_error();
  auto sx = read_slide(*pkg, slide);
  if (!sx) return sx.take_error();
  auto id = new_id(sx->xml);
  if (!id) return id.take_error();
  auto xml = with_element(sx->xml, element(*id, a, b));
  if (!xml) return xml.take_error();
  // Nothing needs dropping by name: rebuild leaves out the old slide entry because the new part
  // has the same name.
  return rebuild(*pkg, {}, {NewPart{sx->path, std::move(*xml)}});
}

}  // namespace

Result<Bytes> insert_textbox_in_pptx(ByteView package, std::uint64_t slide) {
  // The lambda captures nothing, so it converts to the plain function pointer that insert_element
  // takes.
  return insert_element(
      package, slide, [](std::uint32_t id, std::uint64_t, std::uint64_t) { return textbox_xml(id); }, 0, 0);
}

Result<Bytes> insert_table_in_pptx(ByteView package, std::uint64_t slide, std::uint64_t rows, std::uint64_t cols) {
  // Out-of-range counts are clamped, not refused: 0 rows become 1 and 500 become 30.
  rows = std::min(std::max<std::uint64_t>(rows, 1), kMaxRows);
  cols = std::min(std::max<std::uint64_t>(cols, 1), kMaxCols);
  return insert_element(package, slide, table_xml, rows, cols);
}

Result<Bytes> insert_picture_in_pptx(ByteView package, std::uint64_t slide, std::uint32_t width_px,
                                     std::uint32_t height_px, ByteView image, std::string_view ext_in) {
  while (!ext_in.empty() && ext_in[0] == '.') ext_in.remove_prefix(1);
  // Lower case lets the extension match the lists in content_type_of and with_default: ".PNG"
  // becomes "png".
  const std::string ext = zaza::base::ascii_lower(ext_in);
  // The extension names a part and goes into an attribute: letters and digits only.
  if (ext.empty() || ext.size() > kMaxExt || !std::all_of(ext.begin(), ext.end(), zaza::base::is_ascii_alnum)) {
    return zaza::base::err(zaza::base::ErrorKind::unsupported, "bad picture extension");
  }
  // At 9525 EMU per pixel, 640 pixels become 6096000. A zero size counts as one pixel, and
  // widening before the multiplication keeps the largest 32-bit size from overflowing.
  const std::int64_t cx = static_cast<std::int64_t>(std::max<std::uint32_t>(width_px, 1)) * 9525;
  const std::int64_t cy = static_cast<std::int64_t>(std::max<std::uint32_t>(height_px, 1)) * 9525;

  auto pkg = zip::Archive::open(package);
  if (!pkg) return pkg.take_error();
  auto sx = read_slide(*pkg, slide);
  if (!sx) return sx.take_error();
  // The number must be free for this extension: with image1.png present a new png becomes
  // image2.png. A taken name would make rebuild drop the picture that other slides may show.
  std::uint64_t n = 1;
  while (pkg->find(fmt::format("ppt/media/image{}.{}", n, ext))) ++n;
  const std::string media = fmt::format("ppt/media/image{}.{}", n, ext);

  // A slide without a relationships part gets a new, empty one to hold the picture's entry.
  const std::string rels_path = pptx::rels_path_of(sx->path);
  auto rels = open_rels(pptx::zip_text(*pkg, rels_path)
                            .value_or(fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                                  "<Relationships xmlns=\"{}\"></Relationships>",
                                                  docx::wml::kNsPackageRels)));
  // A picture whose relationship could not be written would point at nothing.
  if (!rels) return zaza::base::err("bad slide rels " + rels_path);
  // Ids need to be unique only within this slide's relationships. The search starts at 1000, so
  // the result is rId1000 unless that is taken.
  const std::string rid = fmt::format("rId{}", first_free_number(*rels, "Id=\"rId", 1000));
  // open_rels has made sure that the closing tag exists. The target is relative to the slide's
  // folder, so from ppt/slides it reaches ppt/media.
  rels->insert(rels->find("</Relationships>"), fmt::format("<Relationship Id=\"{}\" Type=\"{}\" Target=\"../media/image{}.{}\"/>",
                                                           rid, ox::kRelImage, n, ext));

  auto id = new_id(sx->xml);
  if (!id) return id.take_error();
  const std::string pic = fmt::format(
      "<p:pic><p:nvPicPr><p:cNvPr id=\"{0}\" name=\"Picture {0}\"/><p:cNvPicPr><a:picLocks noChangeAspect=\"1\"/>"
      "</p:cNvPicPr><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed=\"{1}\"/><a:stretch><a:fillRect/></a:stretch>"
      "</p:blipFill><p:spPr><a:xfrm><a:off x=\"838200\" y=\"1200000\"/><a:ext cx=\"{2}\" cy=\"{3}\"/></a:xfrm>"
      "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>",
      *id, rid, cx, cy);
  auto xml = with_element(sx->xml, pic);
  if (!xml) return xml.take_error();
  // The picture refers to its image through r:embed, and an undeclared prefix would make the slide
  // unreadable as XML. The text box and the table use no r: attribute and skip this step.
  declare_r(*xml);
  auto types = with_default(pptx::zip_text(*pkg, kContentTypes), ext);
  if (!types) return types.take_error();

  std::vector<NewPart> parts = {{sx->path, std::move(*xml)}, {rels_path, std::move(*rels)}};
  // When the extension was already declared, the content-types entry is left to be copied raw.
  if (types->second) parts.push_back({std::string(kContentTypes), std::move(types->first)});
  // The final `true` stores the image without compression.
  parts.push_back({media, std::string(image.begin(), image.end()), true});
  return rebuild(*pkg, {}, parts);
}

}  // namespace dadedi_zod::pptx_edit
