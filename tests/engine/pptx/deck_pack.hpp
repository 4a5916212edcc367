// Small PPTX packages built in memory for the presentation reader's suites: a master, a layout
// and a theme around the slides a test gives, each part replaceable.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "zaza/zip/zip.hpp"

namespace deck_pack {

// The map hands over the parts sorted by name, so the order in which a test added them does not
// affect the package.
inline std::vector<std::uint8_t> zip(const std::map<std::string, std::string>& parts) {
  zaza::zip::Writer w;
  for (const auto& [name, text] : parts) (void)w.add(name, text, zaza::zip::Method::Deflated);
  return *w.finish();
}

inline const std::string kRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
// The trailing slash matters: the kind is appended directly to make the full relationship type.
inline const std::string kRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
inline const std::string kNs =
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";

// Takes pairs of id and target and derives the type from the target's path.
inline std::string rels(const std::vector<std::pair<std::string, std::string>>& targets) {
  std::string out = "<?xml version=\"1.0\"?><Relationships xmlns=\"" + kRelNs + "\">";
  for (const auto& [id, t] : targets) {
    // The first match wins and the search covers the whole path, so
    // "../notesSlides/notesSlide1.xml" is a notesSlide and anything unmatched is a slide. A slide
    // file with "chart" or "media" in its name would get the wrong type.
    std::string kind = t.find("slideLayout") != std::string::npos   ? "slideLayout"
                       : t.find("slideMaster") != std::string::npos ? "slideMaster"
                       : t.find("theme") != std::string::npos       ? "theme"
                       : t.find("notesSlide") != std::string::npos  ? "notesSlide"
                       : t.find("media") != std::string::npos       ? "image"
                       : t.find("chart") != std::string::npos       ? "chart"
                                                                    : "slide";
    out += "<Relationship Id=\"" + id + "\" Type=\"" + kRelType + kind + "\" Target=\"" + t + "\"/>";
  }
  return out + "</Relationships>";
}

// The suites check against these values: accent2 as ED7D31, and "Calibri Light" and "Calibri" as
// the heading and body fonts. Changing one here changes expected results there.
inline std::string theme(const std::string& accent1 = "4472C4") {
  return "<a:theme " + kNs + " name=\"T\"><a:themeElements><a:clrScheme name=\"S\">"
         "<a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1><a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1>"
         "<a:dk2><a:srgbClr val=\"44546A\"/></a:dk2><a:lt2><a:srgbClr val=\"E7E6E6\"/></a:lt2>"
         "<a:accent1><a:srgbClr val=\"" + accent1 + "\"/></a:accent1><a:accent2><a:srgbClr val=\"ED7D31\"/></a:accent2>"
         "<a:accent3><a:srgbClr val=\"A5A5A5\"/></a:accent3><a:accent4><a:srgbClr val=\"FFC000\"/></a:accent4>"
         "<a:accent5><a:srgbClr val=\"5B9BD5\"/></a:accent5><a:accent6><a:srgbClr val=\"70AD47\"/></a:accent6>"
         "<a:hlink><a:srgbClr val=\"0563C1\"/></a:hlink><a:folHlink><a:srgbClr val=\"954F72\"/></a:folHlink>"
         "</a:clrScheme><a:fontScheme name=\"F\"><a:majorFont><a:latin typeface=\"Calibri Light\"/></a:majorFont>"
         "<a:minorFont><a:latin typeface=\"Calibri\"/></a:minorFont></a:fontScheme></a:themeElements></a:theme>";
}

// Callers cut and insert by position: the result must begin with the 8 characters "<p:cSld>", and
// the 12 of "<p:grpSpPr/>" must stand right before the shapes.
inline std::string sp_tree(const std::string& shapes) {
  return "<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
         "<p:grpSpPr/>" + shapes + "</p:spTree></p:cSld>";
}

// The value of attrs is glued to the namespace declarations, so it has to begin with a space, as
// in " showMasterSp=\"0\"".
inline std::string slide(const std::string& shapes, const std::string& before_tree = "", const std::string& attrs = "") {
  // A background belongs inside cSld ahead of the shape tree. So with before_tree the opening tag
  // is written first, and substr(8) drops the one sp_tree brings along.
  return "<p:sld " + kNs + attrs + ">" +
         (before_tree.empty() ? sp_tree(shapes)
                              : "<p:cSld>" + before_tree + sp_tree(shapes).substr(8)) +
         "</p:sld>";
}

// A text shape at (x, y, cx, cy) EMU with one paragraph of text.
inline std::string text_shape(const std::string& text, long x = 914400, long y = 914400, long cx = 2743200,
                              long cy = 914400, const std::string& sp_pr_extra = "", const std::string& ph = "") {
  // A negative cx leaves out the whole xfrm, whatever the other three numbers are, which lets a
  // placeholder inherit its position. The text is inserted as XML and must be escaped by the
  // caller.
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"t\"/><p:cNvSpPr/><p:nvPr>" + ph + "</p:nvPr></p:nvSpPr><p:spPr>" +
         (cx >= 0 ? "<a:xfrm><a:off x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"/><a:ext cx=\"" +
                        std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\"/></a:xfrm>"
                  : std::string()) +
         sp_pr_extra + "</p:spPr><p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang=\"en-US\"/><a:t>" + text +
         "</a:t></a:r></a:p></p:txBody></p:sp>";
}

// Holds the package as a map of part names to text. Tests may replace or erase entries up to the
// moment bytes() zips them, and the map stays usable afterwards.
struct Deck {
  std::map<std::string, std::string> parts;
  std::vector<std::string> order;  // slide file names in presentation order

  // Sets up the chain that each added slide hangs on: its layout leads to the master and the
  // master to the theme, each step through a relationship part.
  Deck() {
    parts["ppt/theme/theme1.xml"] = theme();
    parts["ppt/slideMasters/slideMaster1.xml"] =
        "<p:sldMaster " + kNs + ">" + sp_tree("") +
        "<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" accent2=\"accent2\" "
        "accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" "
        "folHlink=\"folHlink\"/><p:txStyles><p:titleStyle/><p:bodyStyle/><p:otherStyle/></p:txStyles></p:sldMaster>";
    parts["ppt/slideMasters/_rels/slideMaster1.xml.rels"] = rels({{"rId1", "../theme/theme1.xml"}});
    parts["ppt/slideLayouts/slideLayout1.xml"] = "<p:sldLayout " + kNs + ">" + sp_tree("") + "</p:sldLayout>";
    parts["ppt/slideLayouts/_rels/slideLayout1.xml.rels"] = rels({{"rId1", "../slideMasters/slideMaster1.xml"}});
  }
  // Adds ppt/slides/<file> with the layout relationship and any extra ones.
  Deck& add(const std::string& file, const std::string& xml,
            std::vector<std::pair<std::string, std::string>> extra_rels = {}) {
    parts["ppt/slides/" + file] = xml;
    // The id rIdL is taken by the layout, so extra relationships need other ids.
    extra_rels.insert(extra_rels.begin(), {"rIdL", "../slideLayouts/slideLayout1.xml"});
    parts["ppt/slides/_rels/" + file + ".rels"] = rels(extra_rels);
    // Adding the same file name twice replaces the part but lists the slide twice.
    order.push_back(file);
    return *this;
  }
  // Writes presentation.xml and its relationships into parts before zipping, over whatever a test
  // put there. Without the list the relationships to the slides remain, but nothing states their
  // order.
  std::vector<std::uint8_t> bytes(const std::string& size = "<p:sldSz cx=\"12192000\" cy=\"6858000\"/>",
                                  bool with_list = true) {
    std::string list, prels;
    std::vector<std::pair<std::string, std::string>> r;
    for (std::size_t i = 0; i < order.size(); ++i) {
      // The first slide gets id 256 and rS0, and the matching relationship below leads from rS0 to
      // its file.
      list += "<p:sldId id=\"" + std::to_string(256 + i) + "\" r:id=\"rS" + std::to_string(i) + "\"/>";
      r.push_back({"rS" + std::to_string(i), "slides/" + order[i]});
    }
    parts["ppt/presentation.xml"] = "<p:presentation " + kNs + ">" +
                                    (with_list ? "<p:sldIdLst>" + list + "</p:sldIdLst>" : std::string()) + size +
                                    "</p:presentation>";
    parts["ppt/_rels/presentation.xml.rels"] = rels(r);
    return zip(parts);
  }
};

}  // namespace deck_pack
