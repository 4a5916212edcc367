// zaza-blankdocs <folder>: writes the blank documents that new documents start from, blank.docx
// (A4, one empty paragraph, no styles: every format of a document made from it is direct),
// blank.xlsx (one empty sheet) and blank.pptx (one empty 16:9 title slide). The packages are
// written by our ZIP writer with fixed timestamps, so the same sources give the same bytes.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "docx/ooxml.hpp"
#include "zaza/zip/zip.hpp"

namespace {

namespace ox = dadedi_zod::ooxml;
using Part = std::pair<std::string, std::string>;

// An XML declaration is legal only as the very first bytes of a part, so each builder puts this
// string before anything else.
constexpr std::string_view kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Copies a view into a string, because the builders join text with + and the constants they use
// are views, which do not join with a std::string that way.
std::string s(std::string_view v) { return std::string(v); }

// Part names here start with a slash, unlike the entry names given to the ZIP writer. The
// relationship parts need no entry, as the Default for the rels extension covers them. Any other
// part left out of the list falls back to plain application/xml, and a reader could no longer tell
// its kind. Names and types are inserted without escaping, so they must hold no XML special
// characters.
std::string content_types(const std::vector<std::pair<std::string, std::string_view>>& overrides) {
  std::string out = s(kDecl) + "<Types xmlns=\"" + s(ox::kContentTypesNs) +
                    "\"><Default Extension=\"rels\" ContentType=\"" + s(ox::kRelsType) +
                    "\"/><Default Extension=\"xml\" ContentType=\"application/xml\"/>";
  for (const auto& [part, type] : overrides) out += "<Override PartName=\"" + part + "\" ContentType=\"" + s(type) + "\"/>";
  return out + "</Types>";
}

// Relationships numbered rId1, rId2, ... in the order given: {type, target}.
std::string rels(const std::vector<std::pair<std::string_view, std::string>>& list) {
  std::string out = s(kDecl) + "<Relationships xmlns=\"" + s(dadedi_zod::docx::wml::kNsPackageRels) + "\">";
  for (std::size_t i = 0; i < list.size(); ++i) {
    // The Id comes from the position, so the first entry is rId1 and the second rId2. The parts
    // hard-code these ids in their r:id attributes, so inserting or reordering entries means
    // changing those too. A target is relative to the folder of the part that owns the
    // relationships, and is not escaped.
    out += "<Relationship Id=\"rId" + std::to_string(i + 1) + "\" Type=\"" + s(list[i].first) + "\" Target=\"" +
           list[i].second + "\"/>";
  }
  return out + "</Relationships>";
}

// Page sizes and margins are in twentieths of a point, 1440 to the inch: 11906 by 16838 is 210 by
// 297 mm, and the margins are 20 mm at top and bottom, 30 mm on the left and 15 mm on the right.
// The sectPr has to stay the last child of the body. The document part refers to no other part, so
// it has no rels part of its own.
std::vector<Part> blank_docx() {
  return {
      {"[Content_Types].xml", content_types({{"/word/document.xml", dadedi_zod::docx::wml::kCtDocumentMain}})},
      {"_rels/.rels", rels({{ox::kRelOfficeDocument, "word/document.xml"}})},
      {"word/document.xml",
       s(kDecl) + "<w:document xmlns:w=\"" + s(dadedi_zod::docx::wml::kNsMain) + "\" xmlns:r=\"" + s(dadedi_zod::docx::wml::kNsR) +
           "\"><w:body><w:p/><w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1134\" "
           "w:right=\"850\" w:bottom=\"1134\" w:left=\"1701\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/>"
           "</w:sectPr></w:body></w:document>"},
  };
}

std::vector<Part> blank_xlsx() {
  const std::string sml = s(ox::kSheetMainNs);
  // The sheet element's rId1 is the first entry of the workbook's rels, so the worksheet must stay
  // ahead of the styles there. In the styles, the xf records point by zero-based index into the
  // fonts, fills and borders, so each list needs its entry 0, and each count must match its list.
  // The fills none and gray125 are the two that spreadsheet programs expect in the first two
  // places.
  return {
      {"[Content_Types].xml", content_types({{"/xl/workbook.xml", ox::kWorkbookType},
                                             {"/xl/worksheets/sheet1.xml", ox::kWorksheetType},
                                             {"/xl/styles.xml", ox::kSheetStylesType}})},
      {"_rels/.rels", rels({{ox::kRelOfficeDocument, "xl/workbook.xml"}})},
      {"xl/workbook.xml", s(kDecl) + "<workbook xmlns=\"" + sml + "\" xmlns:r=\"" + s(dadedi_zod::docx::wml::kNsR) +
                              "\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels", rels({{ox::kRelWorksheet, "worksheets/sheet1.xml"}, {ox::kRelStyles, "styles.xml"}})},
      {"xl/worksheets/sheet1.xml", s(kDecl) + "<worksheet xmlns=\"" + sml + "\"><sheetData/></worksheet>"},
      {"xl/styles.xml",
       s(kDecl) + "<styleSheet xmlns=\"" + sml +
           "\"><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
           "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
           "patternType=\"gray125\"/></fill></fills><borders count=\"1\"><border><left/><right/><top/><bottom/>"
           "<diagonal/></border></borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
           "borderId=\"0\"/></cellStyleXfs><cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
           "borderId=\"0\" xfId=\"0\"/></cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" "
           "builtinId=\"0\"/></cellStyles></styleSheet>"},
  };
}

// The namespaces every PresentationML part here declares.
std::string pml_ns() {
  // Returns bare attributes with no space before them and no closing bracket after, so the caller
  // supplies both and may add attributes of its own, as the layout does with type and preserve.
  return "xmlns:a=\"" + s(ox::kDrawingMainNs) + "\" xmlns:r=\"" + s(dadedi_zod::docx::wml::kNsR) + "\" xmlns:p=\"" +
         s(ox::kPresentationMainNs) + "\"";
}

// The root group that opens each shape tree. It takes shape id 1, and ids must be unique within a
// slide, which is why the placeholders start at 2.
constexpr std::string_view kGroupProps =
    "<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm>"
    "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/><a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"0\" cy=\"0\"/>"
    "</a:xfrm></p:grpSpPr>";

// A title or subtitle placeholder at a fixed place, empty, with its text size in hundredths of a point.
std::string placeholder(int id, std::string_view name, std::string_view type, long x, long y, long cx, long cy,
                        int size) {
  // Places and sizes are in EMU, 914400 to the inch, so an x of 1524000 is about 1.67 inches. The
  // paragraph has no run to carry a text size, so the size sits in endParaRPr, which must come
  // last in the paragraph; 4400 there means 44 points. The name and type are inserted unescaped.
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"" + s(name) +
         "\"/><p:cNvSpPr><a:spLocks noGrp=\"1\"/></p:cNvSpPr><p:nvPr><p:ph type=\"" + s(type) +
         "\"/></p:nvPr></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
         "\"/><a:ext cx=\"" + std::to_string(cx) + "\" cy=\"" + std::to_string(cy) +
         "\"/></a:xfrm></p:spPr><p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:pPr algn=\"ctr\"/><a:endParaRPr "
         "lang=\"vi-VN\" sz=\"" + std::to_string(size) + "\"/></a:p></p:txBody></p:sp>";
}

// The layout and the slide both take their shapes from here, so their placeholders agree in type
// and place. Both boxes are centred: 1524000 + 9144000 leaves 1524000 of the 12192000 slide width
// on the right. The title ends at 1122363 + 2387600 = 3509963, just above the subtitle's 3602038.
std::string title_shapes() {
  // 16:9 at 13.333 x 7.5 inches; the usual title slide places.
  return placeholder(2, "Title 1", "ctrTitle", 1524000, 1122363, 9144000, 2387600, 4400) +
         placeholder(3, "Subtitle 2", "subTitle", 1524000, 3602038, 9144000, 1655762, 2400);
}

std::string theme() {
  // Wraps a fixed RGB colour in the element of its slot: dk1 with 000000 gives an a:dk1 element
  // holding an srgbClr of 000000.
  auto sys = [](std::string_view slot, std::string_view rgb) {
    return "<a:" + s(slot) + "><a:srgbClr val=\"" + s(rgb) + "\"/></a:" + s(slot) + ">";
  };
  // The schema fixes both the set of twelve slots and their order, so a colour may be changed here
  // but not moved or dropped.
  std::string colors = "<a:clrScheme name=\"zaza\">" + sys("dk1", "000000") + sys("lt1", "FFFFFF") +
                       sys("dk2", "1F2937") + sys("lt2", "F3F4F6") + sys("accent1", "2563EB") +
                       sys("accent2", "DC2626") + sys("accent3", "16A34A") + sys("accent4", "D97706") +
                       sys("accent5", "7C3AED") + sys("accent6", "0891B2") + sys("hlink", "1D4ED8") +
                       sys("folHlink", "6D28D9") + "</a:clrScheme>";
  const std::string fonts =
      "<a:fontScheme name=\"zaza\"><a:majorFont><a:latin typeface=\"Calibri\"/><a:ea typeface=\"\"/><a:cs "
      "typeface=\"\"/></a:majorFont><a:minorFont><a:latin typeface=\"Calibri\"/><a:ea typeface=\"\"/><a:cs "
      "typeface=\"\"/></a:minorFont></a:fontScheme>";
  // phClr stands for the colour that the shape using the style supplies, so these entries fix no
  // colour themselves.
  const std::string fill = "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>";
  // The width is in EMU, 12700 to the point, so 9525 is 0.75 point.
  const std::string line = "<a:ln w=\"9525\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln>";
  const std::string effect = "<a:effectStyle><a:effectLst/></a:effectStyle>";
  // Each of the four lists must have at least three entries, so the same plain one is repeated
  // three times.
  const std::string formats = "<a:fmtScheme name=\"zaza\"><a:fillStyleLst>" + fill + fill + fill +
                              "</a:fillStyleLst><a:lnStyleLst>" + line + line + line +
                              "</a:lnStyleLst><a:effectStyleLst>" + effect + effect + effect +
                              "</a:effectStyleLst><a:bgFillStyleLst>" + fill + fill + fill +
                              "</a:bgFillStyleLst></a:fmtScheme>";
  // The schema wants the colours, then the fonts, then the formats.
  return s(kDecl) + "<a:theme xmlns:a=\"" + s(ox::kDrawingMainNs) + "\" name=\"zaza\"><a:themeElements>" + colors +
         fonts + formats + "</a:themeElements></a:theme>";
}

std::vector<Part> blank_pptx() {
  const std::string ns = pml_ns();
  // Ties the names that shapes use to the theme's slots: bg1 gives lt1, which is FFFFFF in the
  // theme, and tx1 gives dk1, which is 000000. The layout and the slide carry masterClrMapping, so
  // this one map serves them as well.
  const std::string clr_map =
      "<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" accent2=\"accent2\" "
      "accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" "
      "folHlink=\"folHlink\"/>";
  // The parts are linked from presentation to master and slide, from slide to layout, and between
  // master and layout in both directions. Master and layout ids share one range that starts at
  // 2147483648 and must differ from each other, hence 2147483649 for the layout; slide ids start
  // at 256. A part added here needs its content type and a relationship that leads to it.
  return {
      {"[Content_Types].xml", content_types({{"/ppt/presentation.xml", ox::kPresentationType},
                                             {"/ppt/slides/slide1.xml", ox::kSlideType},
                                             {"/ppt/slideMasters/slideMaster1.xml", ox::kSlideMasterType},
                                             {"/ppt/slideLayouts/slideLayout1.xml", ox::kSlideLayoutType},
                                             {"/ppt/theme/theme1.xml", ox::kThemeType}})},
      {"_rels/.rels", rels({{ox::kRelOfficeDocument, "ppt/presentation.xml"}})},
      {"ppt/presentation.xml",
       s(kDecl) + "<p:presentation " + ns +
           "><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst><p:sldIdLst>"
           "<p:sldId id=\"256\" r:id=\"rId2\"/></p:sldIdLst><p:sldSz cx=\"12192000\" cy=\"6858000\"/><p:notesSz "
           "cx=\"6858000\" cy=\"9144000\"/></p:presentation>"},
      {"ppt/_rels/presentation.xml.rels",
       rels({{ox::kRelSlideMaster, "slideMasters/slideMaster1.xml"}, {ox::kRelSlide, "slides/slide1.xml"},
             {ox::kRelTheme, "theme/theme1.xml"}})},
      {"ppt/slideMasters/slideMaster1.xml",
       s(kDecl) + "<p:sldMaster " + ns + "><p:cSld><p:bg><p:bgRef idx=\"1001\"><a:schemeClr val=\"bg1\"/></p:bgRef>"
           "</p:bg><p:spTree>" + s(kGroupProps) + "</p:spTree></p:cSld>" + clr_map +
           "<p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/></p:sldLayoutIdLst></p:sldMaster>"},
      {"ppt/slideMasters/_rels/slideMaster1.xml.rels",
       rels({{ox::kRelSlideLayout, "../slideLayouts/slideLayout1.xml"}, {ox::kRelTheme, "../theme/theme1.xml"}})},
      {"ppt/slideLayouts/slideLayout1.xml",
       s(kDecl) + "<p:sldLayout " + ns + " type=\"title\" preserve=\"1\"><p:cSld name=\"Title Slide\"><p:spTree>" +
           s(kGroupProps) + title_shapes() +
           "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>"},
      {"ppt/slideLayouts/_rels/slideLayout1.xml.rels", rels({{ox::kRelSlideMaster, "../slideMasters/slideMaster1.xml"}})},
      {"ppt/slides/slide1.xml",
       s(kDecl) + "<p:sld " + ns + "><p:cSld><p:spTree>" + s(kGroupProps) + title_shapes() +
           "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>"},
      {"ppt/slides/_rels/slide1.xml.rels", rels({{ox::kRelSlideLayout, "../slideLayouts/slideLayout1.xml"}})},
      {"ppt/theme/theme1.xml", theme()},
  };
}

// Builds the whole package in memory before touching the disk, so a failure in the ZIP writer
// leaves an existing file at the path as it was. Errors are printed here, and the caller gets only
// true or false.
bool write_package(const std::filesystem::path& path, const std::vector<Part>& parts) {
  zaza::zip::Writer w;
  for (const auto& [name, xml] : parts) {
    if (auto st = w.add(name, xml, zaza::zip::Method::Deflated); !st) {
      std::fprintf(stderr, "zaza-blankdocs: %s: %s\n", name.c_str(), st.error().c_str());
      return false;
    }
  }
  auto bytes = w.finish();
  if (!bytes) {
    std::fprintf(stderr, "zaza-blankdocs: %s\n", bytes.error().c_str());
    return false;
  }
  // Written beside and renamed, so an interrupted build never leaves half a package to embed.
  const std::filesystem::path tmp = path.string() + ".tmp";
  {
    // The enclosing block ends the stream's life, so the file is closed before the rename; Windows
    // may refuse to rename a file that is still open.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    if (!out.good()) {
      std::fprintf(stderr, "zaza-blankdocs: cannot write %s\n", tmp.c_str());
      return false;
    }
  }
  std::error_code ec;
  // The temporary name lies in the same folder, so the rename stays within one file system, and it
  // replaces a file already at the path.
  std::filesystem::rename(tmp, path, ec);
  if (ec) std::fprintf(stderr, "zaza-blankdocs: cannot write %s: %s\n", path.c_str(), ec.message().c_str());
  return !ec;
}

}  // namespace

// Exits with 0 when all three documents are written, 1 when one fails and 2 for a wrong number of
// arguments, so a build step can tell the cases apart.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zaza-blankdocs <folder>\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  // A folder that already exists is not an error. Should creating it fail, nothing is printed at
  // this point; opening the first temporary file then fails and write_package reports that.
  std::filesystem::create_directories(dir, ec);
  // The && stops at the first failure: later documents are not attempted, while those already
  // written stay in place.
  const bool ok = write_package(dir / "blank.docx", blank_docx()) && write_package(dir / "blank.xlsx", blank_xlsx()) &&
                  write_package(dir / "blank.pptx", blank_pptx());
  return ok ? 0 : 1;
}
