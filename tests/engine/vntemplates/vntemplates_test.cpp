// New documents from templates: the main document of each administrative form, label sheet and
// envelope, compared with the text the forms are defined by, and the ids template_docx accepts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docx/package.hpp"
#include "vntemplates/vntemplates.hpp"
#include "zaza/zip/zip.hpp"

namespace vt = dadedi_zod::vntemplates;

namespace {

// The forms' definition, transcribed: a paragraph is its alignment, spacing before and after in
// points, first-line indent in twips and its runs; a run its text, size in points and styles.
struct Run {
  std::string text;
  unsigned pt;
  bool b = false, i = false, u = false;
};
struct Para {
  std::string align;
  unsigned before = 0, after = 0, indent = 0;
  std::vector<Run> runs;
};

std::string run(const Run& r) {
  const std::string sz = std::to_string(r.pt * 2);
  return std::string(R"(<w:r><w:rPr><w:rFonts w:ascii="Times New Roman" w:hAnsi="Times New Roman" w:cs="Times New Roman"/>)") +
         (r.b ? "<w:b/>" : "") + (r.i ? "<w:i/>" : "") + (r.u ? R"(<w:u w:val="single"/>)" : "") + R"(<w:sz w:val=")" +
         sz + R"("/><w:szCs w:val=")" + sz + R"("/></w:rPr><w:t xml:space="preserve">)" + r.text + "</w:t></w:r>";
}

std::string paras(const std::vector<Para>& list) {
  std::string out;
  for (const Para& p : list) {
    out += R"(<w:p><w:pPr><w:spacing w:before=")" + std::to_string(p.before * 20) + R"(" w:after=")" +
           std::to_string(p.after * 20) + R"(" w:line="276" w:lineRule="auto"/>)";
    if (p.indent) out += R"(<w:ind w:firstLine=")" + std::to_string(p.indent) + R"("/>)";
    out += R"(<w:jc w:val=")" + p.align + R"("/></w:pPr>)";
    for (const Run& r : p.runs) out += run(r);
    out += "</w:p>";
  }
  return out;
}

const std::string kBorders =
    R"(<w:tblBorders><w:top w:val="none"/><w:left w:val="none"/><w:bottom w:val="none"/><w:right w:val="none"/>)"
    R"(<w:insideH w:val="none"/><w:insideV w:val="none"/></w:tblBorders>)";

std::string table(unsigned lw, const std::vector<Para>& left, unsigned rw, const std::vector<Para>& right) {
  return R"(<w:tbl><w:tblPr><w:tblW w:w="9640" w:type="dxa"/>)" + kBorders +
         R"(<w:tblLayout w:type="fixed"/></w:tblPr><w:tblGrid><w:gridCol w:w=")" + std::to_string(lw) +
         R"("/><w:gridCol w:w=")" + std::to_string(rw) + R"("/></w:tblGrid><w:tr><w:tc><w:tcPr><w:tcW w:w=")" +
         std::to_string(lw) + R"(" w:type="dxa"/></w:tcPr>)" + paras(left) + R"(</w:tc><w:tc><w:tcPr><w:tcW w:w=")" +
         std::to_string(rw) + R"(" w:type="dxa"/></w:tcPr>)" + paras(right) + "</w:tc></w:tr></w:tbl>";
}

const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><w:body>)";
const std::string kTail = "</w:body></w:document>";

std::string ell(int n) {
  std::string s;
  while (n--) s += "…";
  return s;
}

std::string expected_form(const std::string& id, const std::string& title, const std::string& abbr) {
  const bool letter = id == "congvan";
  std::vector<Para> left = {{"center", 0, 0, 0, {{"TÊN CQ, TC CHỦ QUẢN", 13}}},
                            {"center", 0, 0, 0, {{"TÊN CƠ QUAN, TỔ CHỨC", 13, true}}},
                            {"center", 0, 0, 0, {{"―――――", 11}}},
                            {"center", 6, 0, 0, {{"Số: …/" + abbr + "-…", 13}}}};
  if (letter) left.push_back({"center", 0, 0, 0, {{"V/v …………………………", 12}}});
  const std::vector<Para> right = {{"center", 0, 0, 0, {{"CỘNG HÒA XÃ HỘI CHỦ NGHĨA VIỆT NAM", 13, true}}},
                                   {"center", 0, 0, 0, {{"Độc lập - Tự do - Hạnh phúc", 14, true, false, true}}},
                                   {"center", 12, 0, 0, {{"……, ngày … tháng … năm 20…", 14, false, true}}}};
  std::vector<Para> middle;
  if (letter) {
    middle.push_back({"center", 6, 6, 0, {{"Kính gửi: …………………………", 14}}});
  } else {
    middle.push_back({"center", 18, 0, 0, {{title, 14, true}}});
    middle.push_back({"center", 0, 6, 0, {{"Về việc …………………………", 14, true}}});
    middle.push_back({"center", 0, 12, 0, {{"―――――", 11}}});
  }
  if (id == "quyetdinh") {
    middle.push_back({"center", 6, 6, 0, {{"THẨM QUYỀN BAN HÀNH", 14, true}}});
    middle.push_back({"both", 6, 0, 567, {{"Căn cứ …………………………;", 14}}});
    middle.push_back({"both", 6, 0, 567, {{"Theo đề nghị của ………………………….", 14}}});
    middle.push_back({"center", 12, 6, 0, {{"QUYẾT ĐỊNH:", 14, true}}});
    middle.push_back({"both", 6, 0, 567, {{"Điều 1. ", 14, true}, {"…………………………", 14}}});
    middle.push_back({"both", 6, 0, 567, {{"Điều 2. ", 14, true}, {"…………………………", 14}}});
    middle.push_back({"both", 6, 0, 567,
                      {{"Điều 3. ", 14, true}, {"Quyết định này có hiệu lực kể từ ngày ký …………………………./.", 14}}});
  } else {
    middle.push_back({"both", 6, 0, 567, {{ell(43), 14}}});
    middle.push_back({"both", 6, 0, 567, {{ell(43), 14}}});
    middle.push_back({"both", 6, 0, 567, {{ell(43) + "./.", 14}}});
  }
  middle.push_back({"left", 12, 0, 0, {}});
  const std::vector<Para> sign_left = {{"left", 0, 0, 0, {{"Nơi nhận:", 12, true, true}}},
                                       {"left", 0, 0, 0, {{"- Như trên;", 11}}},
                                       {"left", 0, 0, 0, {{"- ……;", 11}}},
                                       {"left", 0, 0, 0, {{"- Lưu: VT, ….", 11}}}};
  const std::vector<Para> sign_right = {
      {"center", 0, 0, 0, {{"QUYỀN HẠN, CHỨC VỤ CỦA NGƯỜI KÝ", 13, true}}},
      {"center", 0, 0, 0, {{"(Chữ ký của người có thẩm quyền, dấu/chữ ký số của cơ quan, tổ chức)", 14, false, true}}},
      {"center", 60, 0, 0, {{"Họ và tên", 14, true}}}};
  return kHead + table(3685, left, 5955, right) + paras(middle) + table(4536, sign_left, 5104, sign_right) +
         R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1134" w:right="850" w:bottom="1134" )"
         R"(w:left="1701" w:header="720" w:footer="720" w:gutter="0"/></w:sectPr>)" + kTail;
}

std::size_t count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// The smallest package with a main document, standing in for the embedded blank document.
std::vector<std::uint8_t> blank() {
  zaza::zip::Writer w;
  EXPECT_TRUE(w.add("[Content_Types].xml", std::string_view("<Types/>"), zaza::zip::Method::Deflated).ok());
  EXPECT_TRUE(w.add("word/document.xml", std::string_view("<old/>"), zaza::zip::Method::Deflated).ok());
  return std::move(w.finish()).value();
}

}  // namespace

TEST(VnTemplates, FormsEqualTheirDefinition) {
  struct Case { std::string id, title, abbr; };
  const std::vector<Case> cases = {{"congvan", "", "…"},           {"quyetdinh", "QUYẾT ĐỊNH", "QĐ"},
                                   {"totrinh", "TỜ TRÌNH", "TTr"},  {"baocao", "BÁO CÁO", "BC"},
                                   {"thongbao", "THÔNG BÁO", "TB"}, {"giaymoi", "GIẤY MỜI", "GM"}};
  for (const auto& c : cases) {
    auto xml = vt::template_document_xml(c.id);
    ASSERT_TRUE(xml) << c.id;
    EXPECT_EQ(*xml, expected_form(c.id, c.title, c.abbr)) << c.id;
  }
  for (const char* id : {"CongVan", "quyetdinh|x", "", "labels", "congvan "}) {
    EXPECT_FALSE(vt::template_document_xml(id)) << id;
  }
}

TEST(VnTemplates, LabelSheets) {
  struct Case { std::uint32_t cols, rows, w, h; };
  for (const Case c : {Case{0, 20, 11306, 1102}, Case{3, 8, 3768, 1929}, Case{9, 0, 2826, 15438}}) {
    const std::string xml = vt::labels_document_xml("", c.cols, c.rows);
    const std::uint32_t cols = c.cols == 0 ? 1 : std::min<std::uint32_t>(c.cols, 4);
    const std::uint32_t rows = c.rows == 0 ? 1 : std::min<std::uint32_t>(c.rows, 14);
    EXPECT_EQ(count(xml, R"(<w:gridCol w:w=")" + std::to_string(c.w) + R"("/>)"), cols) << c.cols;
    EXPECT_EQ(count(xml, R"(<w:trHeight w:val=")" + std::to_string(c.h) + R"(" w:hRule="exact"/>)"), rows) << c.rows;
    EXPECT_EQ(count(xml, "<w:tc>"), cols * rows);
    EXPECT_NE(xml.find(R"(<w:tblW w:w=")" + std::to_string(cols * c.w) + R"(" w:type="dxa"/>)"), std::string::npos);
    EXPECT_EQ(count(xml, R"(<w:vAlign w:val="center"/></w:tcPr><w:p/></w:tc>)"), cols * rows);
  }
  // The whole document of a small sheet, as defined.
  const std::string label = R"(<w:p><w:pPr><w:spacing w:before="0" w:after="0"/><w:ind w:left="113"/></w:pPr>)" +
                            run({"A &amp; &lt;B&gt;", 12}) + "</w:p>" +
                            R"(<w:p><w:pPr><w:spacing w:before="0" w:after="0"/><w:ind w:left="113"/></w:pPr>)" +
                            run({"Hà Nội", 12}) + "</w:p>";
  const std::string cell = R"(<w:tc><w:tcPr><w:tcW w:w="5653" w:type="dxa"/><w:vAlign w:val="center"/></w:tcPr>)" +
                           label + "</w:tc>";
  const std::string row = R"(<w:tr><w:trPr><w:cantSplit/><w:trHeight w:val="15438" w:hRule="exact"/></w:trPr>)" +
                          cell + cell + "</w:tr>";
  EXPECT_EQ(vt::labels_document_xml(" A & <B> \r\n\n  \nHà Nội\n", 2, 1),
            kHead + R"(<w:tbl><w:tblPr><w:tblW w:w="11306" w:type="dxa"/>)" + kBorders +
                R"(<w:tblLayout w:type="fixed"/></w:tblPr><w:tblGrid><w:gridCol w:w="5653"/><w:gridCol w:w="5653"/>)"
                R"(</w:tblGrid>)" + row +
                R"(</w:tbl><w:p><w:pPr><w:spacing w:before="0" w:after="0" w:line="20" w:lineRule="exact"/></w:pPr></w:p>)"
                R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="600" w:right="300" w:bottom="600" )"
                R"(w:left="300" w:header="0" w:footer="0" w:gutter="0"/></w:sectPr>)" + kTail);
}

TEST(VnTemplates, Envelopes) {
  auto line = [](const std::string& text, unsigned before, unsigned indent, unsigned pt) {
    return R"(<w:p><w:pPr><w:spacing w:before=")" + std::to_string(before) +
           R"(" w:after="0" w:line="276" w:lineRule="auto"/><w:ind w:left=")" + std::to_string(indent) +
           R"("/></w:pPr>)" + run({text, pt}) + "</w:p>";
  };
  const std::string sect =
      R"(<w:sectPr><w:pgSz w:w="12474" w:h="6237" w:orient="landscape"/><w:pgMar w:top="567" w:right="567" )"
      R"(w:bottom="567" w:left="567" w:header="0" w:footer="0" w:gutter="0"/></w:sectPr>)";
  EXPECT_EQ(vt::envelope_document_xml("Ông A\nSố 1\nHà Nội", " "),
            kHead + "<w:p/>" + line("Ông A", 1440, 5670, 14) + line("Số 1", 0, 5670, 14) + line("Hà Nội", 0, 5670, 14) +
                sect + kTail);
  EXPECT_EQ(vt::envelope_document_xml("", "Công ty B\nQuận 1"),
            kHead + line("Công ty B", 0, 0, 11) + line("Quận 1", 0, 0, 11) + sect + kTail);
}

TEST(VnTemplates, TemplateIds) {
  const auto base = blank();
  auto doc = [&](const std::string& id) -> std::string {
    auto pkg = vt::template_docx(base, id);
    if (!pkg) return "error: " + pkg.error();
    auto xml = dadedi_zod::docx::zip_entry(*pkg, "word/document.xml");
    EXPECT_TRUE(dadedi_zod::docx::zip_entry(*pkg, "[Content_Types].xml")) << "other parts are kept";
    return xml.value_or("missing");
  };
  EXPECT_EQ(doc("giaymoi"), *vt::template_document_xml("giaymoi"));
  EXPECT_EQ(doc("labels|A\\nB|2|5"), vt::labels_document_xml("A\nB", 2, 5));
  EXPECT_EQ(doc("labels|A|+4|x"), vt::labels_document_xml("A", 4, 8));   // a bad count falls back
  EXPECT_EQ(doc("labels"), vt::labels_document_xml("", 3, 8));
  EXPECT_EQ(doc("labels|A|99999999999|-1"), vt::labels_document_xml("A", 3, 8));
  EXPECT_EQ(doc("envelope|To\\nStreet|From"), vt::envelope_document_xml("To\nStreet", "From"));
  EXPECT_EQ(doc("envelope"), vt::envelope_document_xml("", ""));
  EXPECT_EQ(doc("CongVan"), "error: unknown template CongVan");
  EXPECT_EQ(doc("quyetdinh|x"), "error: unknown template quyetdinh|x");
  EXPECT_EQ(doc("Labels|A"), "error: unknown template Labels|A");
  auto bad = vt::template_docx(std::vector<std::uint8_t>{'n', 'o'}, "congvan");
  EXPECT_FALSE(bad.ok());
}
