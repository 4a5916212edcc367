// The administrative forms, label sheets and envelopes; see vntemplates.hpp. The XML is written
// in output order with two builders, `p` (paragraph) and `r` (run), so the code reads like the
// document: every form is Times New Roman with direct sizes, since the blank package has no styles.
#include "vntemplates/vntemplates.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "docx/wml_names.hpp"
#include "docx/package.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/utf8.hpp"

namespace dadedi_zod::vntemplates {
namespace {

using std::string;
using std::string_view;

// Dotted placeholders: U+2026 repeated.
string dots(int n) {
  string s;
  for (int i = 0; i < n; ++i) s += "…";
  return s;
}

struct Form {
  string_view id;
  string_view title;  // empty for the official letter, which has an addressee line instead
  string_view abbreviation;
};
constexpr std::array<Form, 6> kForms = {{
    {"congvan", "", "…"},
    {"quyetdinh", "QUYẾT ĐỊNH", "QĐ"},
    {"totrinh", "TỜ TRÌNH", "TTr"},
    {"baocao", "BÁO CÁO", "BC"},
    {"thongbao", "THÔNG BÁO", "TB"},
    {"giaymoi", "GIẤY MỜI", "GM"},
}};

struct Style {
  bool bold = false, italic = false, underline = false;
};
constexpr Style kPlain{};
constexpr Style kBold{true, false, false};
constexpr Style kItalic{false, true, false};

// A run; size in points (written in half-points).
string r(string_view text, unsigned points, Style st = kPlain) {
  const string half = std::to_string(points * 2);
  string out = R"(<w:r><w:rPr><w:rFonts w:ascii="Times New Roman" w:hAnsi="Times New Roman" w:cs="Times New Roman"/>)";
  if (st.bold) out += "<w:b/>";
  if (st.italic) out += "<w:i/>";
  if (st.underline) out += R"(<w:u w:val="single"/>)";
  out += R"(<w:sz w:val=")" + half + R"("/><w:szCs w:val=")" + half + R"("/></w:rPr><w:t xml:space="preserve">)";
  out += docx::xml_escape(text);
  out += "</w:t></w:r>";
  return out;
}

// A paragraph; before and after in points, the first-line indent in twips.
string p(string_view align, unsigned before, unsigned after, unsigned first_line, string_view runs) {
  string out = R"(<w:p><w:pPr><w:spacing w:before=")" + std::to_string(before * 20) + R"(" w:after=")" +
               std::to_string(after * 20) + R"(" w:line="276" w:lineRule="auto"/>)";
  if (first_line != 0) out += R"(<w:ind w:firstLine=")" + std::to_string(first_line) + R"("/>)";
  out += R"(<w:jc w:val=")" + string(align) + R"("/></w:pPr>)";
  out += runs;
  out += "</w:p>";
  return out;
}

// A centred one-run paragraph, the common case of the header and signature blocks.
string c(string_view text, unsigned points, Style st = kPlain, unsigned before = 0, unsigned after = 0) {
  return p("center", before, after, 0, r(text, points, st));
}

string frame(string_view body, string_view section) {
  string out = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
  out += "\n<w:document xmlns:w=\"";
  out += docx::wml::kNsMain;
  out += "\" xmlns:r=\"";
  out += docx::wml::kNsR;
  out += "\"><w:body>";
  out += body;
  out += section;
  out += "</w:body></w:document>";
  return out;
}

constexpr string_view kNoBorders =
    R"(<w:tblBorders><w:top w:val="none"/><w:left w:val="none"/><w:bottom w:val="none"/><w:right w:val="none"/>)"
    R"(<w:insideH w:val="none"/><w:insideV w:val="none"/></w:tblBorders>)";

// A borderless two-cell table of fixed layout (the header and signature blocks of a form).
string two_cell_table(unsigned left_w, string_view left, unsigned right_w, string_view right) {
  auto cell = [](unsigned w, string_view paras) {
    return R"(<w:tc><w:tcPr><w:tcW w:w=")" + std::to_string(w) + R"(" w:type="dxa"/></w:tcPr>)" + string(paras) + "</w:tc>";
  };
  string out = R"(<w:tbl><w:tblPr><w:tblW w:w="9640" w:type="dxa"/>)";
  out += kNoBorders;
  out += R"(<w:tblLayout w:type="fixed"/></w:tblPr><w:tblGrid><w:gridCol w:w=")" + std::to_string(left_w) +
         R"("/><w:gridCol w:w=")" + std::to_string(right_w) + R"("/></w:tblGrid><w:tr>)";
  out += cell(left_w, left);
  out += cell(right_w, right);
  out += "</w:tr></w:tbl>";
  return out;
}

// Backslash followed by "n" is how the web client sends a line break inside one "|" field.
string line_breaks(string_view s) {
  string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
      out.push_back('\n');
      ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The lines of an address or label: split at line feeds, trimmed, empty ones dropped.
std::vector<string> address_lines(string_view text) {
  std::vector<string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t lf = text.find('\n', start);
    string_view line = text.substr(start, lf == string_view::npos ? string_view::npos : lf - start);
    if (lf != string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    line = zaza::base::utf8::trim_space(line);
    if (!line.empty()) lines.emplace_back(line);
    if (lf == string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

// An unsigned 32-bit decimal with an optional "+", else the default.
std::uint32_t field_u32(const std::vector<string_view>& parts, std::size_t i, std::uint32_t fallback) {
  if (i >= parts.size()) return fallback;
  auto v = zaza::base::parse_u64(parts[i], true);
  return v && *v <= 0xFFFFFFFFu ? static_cast<std::uint32_t>(*v) : fallback;
}

string field_text(const std::vector<string_view>& parts, std::size_t i) {
  return i < parts.size() ? line_breaks(parts[i]) : string();
}

constexpr string_view kA4FormSection =
    R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1134" w:right="850" w:bottom="1134" )"
    R"(w:left="1701" w:header="720" w:footer="720" w:gutter="0"/></w:sectPr>)";

}  // namespace

string labels_document_xml(string_view text, std::uint32_t cols, std::uint32_t rows) {
  cols = std::clamp<std::uint32_t>(cols, 1, 4);
  rows = std::clamp<std::uint32_t>(rows, 1, 14);
  const std::uint32_t w = 11306 / cols;
  const std::uint32_t h = 15438 / rows;

  string label;
  for (const string& line : address_lines(text)) {
    label += R"(<w:p><w:pPr><w:spacing w:before="0" w:after="0"/><w:ind w:left="113"/></w:pPr>)";
    label += r(line, 12);
    label += "</w:p>";
  }
  if (label.empty()) label = "<w:p/>";

  string body = R"(<w:tbl><w:tblPr><w:tblW w:w=")" + std::to_string(cols * w) + R"(" w:type="dxa"/>)";
  body += kNoBorders;
  body += R"(<w:tblLayout w:type="fixed"/></w:tblPr><w:tblGrid>)";
  for (std::uint32_t i = 0; i < cols; ++i) body += R"(<w:gridCol w:w=")" + std::to_string(w) + R"("/>)";
  body += "</w:tblGrid>";
  const string cell =
      R"(<w:tc><w:tcPr><w:tcW w:w=")" + std::to_string(w) + R"(" w:type="dxa"/><w:vAlign w:val="center"/></w:tcPr>)" +
      label + "</w:tc>";
  for (std::uint32_t row = 0; row < rows; ++row) {
    body += R"(<w:tr><w:trPr><w:cantSplit/><w:trHeight w:val=")" + std::to_string(h) +
            R"(" w:hRule="exact"/></w:trPr>)";
    for (std::uint32_t col = 0; col < cols; ++col) body += cell;
    body += "</w:tr>";
  }
  // The table fills the page; the paragraph that must follow it is one point high so that it
  // does not push a blank second page.
  body += R"(</w:tbl><w:p><w:pPr><w:spacing w:before="0" w:after="0" w:line="20" w:lineRule="exact"/></w:pPr></w:p>)";
  return frame(body, R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="600" w:right="300" )"
                     R"(w:bottom="600" w:left="300" w:header="0" w:footer="0" w:gutter="0"/></w:sectPr>)");
}

string envelope_document_xml(string_view to, string_view from) {
  auto block = [](string_view text, unsigned half_points, unsigned indent, unsigned first_before) {
    string out;
    const std::vector<string> lines = address_lines(text);
    for (std::size_t k = 0; k < lines.size(); ++k) {
      out += R"(<w:p><w:pPr><w:spacing w:before=")" + std::to_string(k == 0 ? first_before : 0) +
             R"(" w:after="0" w:line="276" w:lineRule="auto"/><w:ind w:left=")" + std::to_string(indent) +
             R"("/></w:pPr>)";
      out += r(lines[k], half_points / 2);
      out += "</w:p>";
    }
    return out;
  };
  string sender = block(from, 22, 0, 0);
  if (sender.empty()) sender = "<w:p/>";
  const string recipient = block(to, 28, 5670, 1440);
  return frame(sender + recipient,
               R"(<w:sectPr><w:pgSz w:w="12474" w:h="6237" w:orient="landscape"/><w:pgMar w:top="567" )"
               R"(w:right="567" w:bottom="567" w:left="567" w:header="0" w:footer="0" w:gutter="0"/></w:sectPr>)");
}

std::optional<string> template_document_xml(string_view id) {
  auto form = std::find_if(kForms.begin(), kForms.end(), [&](const Form& f) { return f.id == id; });
  if (form == kForms.end()) return std::nullopt;
  const bool letter = form->id == "congvan";
  const string ten = dots(10);

  string left = c("TÊN CQ, TC CHỦ QUẢN", 13) + c("TÊN CƠ QUAN, TỔ CHỨC", 13, kBold) + c("―――――", 11) +
                c("Số: …/" + string(form->abbreviation) + "-…", 13, kPlain, 6);
  if (letter) left += c("V/v " + ten, 12);
  const string right = c("CỘNG HÒA XÃ HỘI CHỦ NGHĨA VIỆT NAM", 13, kBold) +
                       c("Độc lập - Tự do - Hạnh phúc", 14, Style{true, false, true}) +
                       c("……, ngày … tháng … năm 20…", 14, kItalic, 12);
  string body = two_cell_table(3685, left, 5955, right);

  if (letter) {
    body += c("Kính gửi: " + ten, 14, kPlain, 6, 6);
  } else {
    body += c(form->title, 14, kBold, 18);
    body += c("Về việc " + ten, 14, kBold, 0, 6);
    body += c("―――――", 11, kPlain, 0, 12);
  }

  auto text_para = [](string_view runs) { return p("both", 6, 0, 567, runs); };
  if (form->id == "quyetdinh") {
    body += c("THẨM QUYỀN BAN HÀNH", 14, kBold, 6, 6);
    body += text_para(r("Căn cứ " + ten + ";", 14));
    body += text_para(r("Theo đề nghị của " + ten + ".", 14));
    body += c("QUYẾT ĐỊNH:", 14, kBold, 12, 6);
    body += text_para(r("Điều 1. ", 14, kBold) + r(ten, 14));
    body += text_para(r("Điều 2. ", 14, kBold) + r(ten, 14));
    body += text_para(r("Điều 3. ", 14, kBold) + r("Quyết định này có hiệu lực kể từ ngày ký " + ten + "./.", 14));
  } else {
    body += text_para(r(dots(43), 14));
    body += text_para(r(dots(43), 14));
    body += text_para(r(dots(43) + "./.", 14));
  }

  body += p("left", 12, 0, 0, "");

  const string recipients = p("left", 0, 0, 0, r("Nơi nhận:", 12, Style{true, true, false})) +
                            p("left", 0, 0, 0, r("- Như trên;", 11)) + p("left", 0, 0, 0, r("- ……;", 11)) +
                            p("left", 0, 0, 0, r("- Lưu: VT, ….", 11));
  const string signer = c("QUYỀN HẠN, CHỨC VỤ CỦA NGƯỜI KÝ", 13, kBold) +
                        c("(Chữ ký của người có thẩm quyền, dấu/chữ ký số của cơ quan, tổ chức)", 14, kItalic) +
                        c("Họ và tên", 14, kBold, 60);
  body += two_cell_table(4536, recipients, 5104, signer);
  return frame(body, kA4FormSection);
}

zaza::base::Result<std::vector<std::uint8_t>> template_docx(std::span<const std::uint8_t> blank, string_view id) {
  std::vector<string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t bar = id.find('|', start);
    parts.push_back(id.substr(start, bar == string_view::npos ? string_view::npos : bar - start));
    if (bar == string_view::npos) break;
    start = bar + 1;
  }
  string xml;
  if (parts[0] == "labels") {
    xml = labels_document_xml(field_text(parts, 1), field_u32(parts, 2, 3), field_u32(parts, 3, 8));
  } else if (parts[0] == "envelope") {
    xml = envelope_document_xml(field_text(parts, 1), field_text(parts, 2));
  } else if (auto form = template_document_xml(id)) {
    xml = std::move(*form);
  } else {
    return zaza::base::errf("unknown template {}", id);
  }
  const std::vector<std::pair<string, docx::Bytes>> entries{{"word/document.xml", docx::Bytes(xml.begin(), xml.end())}};
  return docx::replace_zip_entries(blank, entries);
}

}  // namespace dadedi_zod::vntemplates
