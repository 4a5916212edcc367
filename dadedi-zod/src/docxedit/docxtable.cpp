// The table structure editor; see docxtable.hpp.
#include "docxedit/docxtable.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "docxedit/docxstyles.hpp"
#include "docxedit/docxtblfmt.hpp"
#include "docxedit/insertions.hpp"
#include "docxedit/edit_request.hpp"
#include "zaza/base/ascii.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/text/casemap.hpp"

namespace dadedi_zod::docxtable {
namespace {

namespace ds = docxstyles;
namespace utf8 = zaza::base::utf8;
using docxtblfmt::attr;
using edit_request::Need;

// Changes the structure of one table, or creates a table, by cutting and joining the text of
// word/document.xml. table_struct_docx parses the request and sends the operations that create a
// table down their own paths. For the others it cuts the chosen table into start tag, content, end
// tag and row spans, and looks the operation up in kOps. Such an operation gets no package: it
// returns the XML that takes the table's place, which may be paragraphs instead of a table, and
// the caller splices it in. The functions outside the unnamed namespace take single cells apart
// and put them back together.
constexpr std::size_t npos = std::string_view::npos;
constexpr std::uint32_t kGridTwips = 9026;
// Counted in characters, not bytes, since table_style_id keeps letters of any script.
constexpr std::size_t kMaxStyleIdChars = 64;
// A table made from text is held to this much XML: the tabs of one paragraph and the number of
// paragraphs multiply into cells (every row has as many as the widest), and every cell repeats
// its paragraph's properties, so a small document could ask for gigabytes.
constexpr std::uint64_t kMaxFromTextBytes = 64ull << 20;
// What one cell costs beside its content (w:tc, w:tcPr with w:tcW, w:p).
constexpr std::uint64_t kCellXmlBytes = 80;
// The order in which with_child places a cell's children: tcPr has to come before the paragraphs
// and nested tables.
constexpr std::string_view kCellOrder[] = {"tcPr", "p", "tbl"};

// Direct children count and nothing deeper, so the rows of a table nested in a cell are not taken
// for rows of the outer table. The spans are relative to `content`.
std::vector<Span> named_spans(std::string_view content, std::string_view name) {
  std::vector<Span> out;
  for (const ds::Child& c : ds::children(content)) {
    if (c.name == name) out.push_back({c.start, c.end});
  }
  return out;
}

// `what` must hold at least one character; with an empty text the search position would not move
// on and the loop would not end.
std::size_t count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Rows of cell contents: each the XML that goes inside the one paragraph of a new cell.
using Rows = std::vector<std::vector<std::string>>;

std::string table_xml(const Rows& rows, bool header) {
  // The widest row sets the number of columns, and shorter rows are filled up with empty cells.
  // Starting at 1 keeps the division below valid when there are no rows or none has cells.
  std::size_t cols = 1;
  for (const auto& r : rows) cols = std::max(cols, r.size());
  // The width is shared evenly and the remainder dropped: five columns get 1805 twips each.
  const std::uint64_t w = kGridTwips / cols;
  std::string out = "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblBorders>";
  for (std::string_view side : ds::TBL_BORDERS_ORDER) {
    out += fmt::format("<w:{} w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>", side);
  }
  out += "</w:tblBorders></w:tblPr><w:tblGrid>";
  for (std::size_t c = 0; c < cols; ++c) out += fmt::format("<w:gridCol w:w=\"{}\"/>", w);
  out += "</w:tblGrid>";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    out += "<w:tr>";
    // A row marked this way is repeated at the top of each page the table runs onto.
    if (r == 0 && header) out += "<w:trPr><w:tblHeader/></w:trPr>";
    for (std::size_t c = 0; c < cols; ++c) {
      out += fmt::format("<w:tc><w:tcPr><w:tcW w:w=\"{}\" w:type=\"dxa\"/></w:tcPr><w:p>", w);
      // The content lands inside the paragraph opened above, so paragraph properties are allowed
      // just at its very front. A cell without content still keeps its paragraph, which the format
      // demands.
      if (c < rows[r].size()) out += rows[r][c];
      out += "</w:p></w:tc>";
    }
    out += "</w:tr>";
  }
  out += "</w:tbl>";
  return out;
}

// An empty text gives no run at all. The preserve attribute keeps blanks at either end of the text
// from being dropped.
std::string text_cell(std::string_view text, bool bold) {
  if (text.empty()) return {};
  return fmt::format("<w:r>{}<w:t xml:space=\"preserve\">{}</w:t></w:r>", bold ? "<w:rPr><w:b/></w:rPr>" : "", docx::xml_escape(text));
}

// An unknown kind is not an error and gets the plain two-column table. Row 0 holds the headings:
// it is made bold here, and `quick` has table_xml mark it as the header row.
Rows quick_rows(std::string_view kind) {
  std::vector<std::vector<std::string_view>> texts;
  if (kind == "budget") {
    texts = {{"STT", "Nội dung", "Số lượng", "Đơn giá", "Thành tiền"}, {"1", "", "", "", ""}, {"2", "", "", "", ""}, {"", "Tổng cộng", "", "", ""}};
  } else if (kind == "staff") {
    texts = {{"STT", "Họ và tên", "Chức vụ", "Đơn vị", "Ghi chú"}, {"1", "", "", "", ""}, {"2", "", "", "", ""}, {"3", "", "", "", ""}};
  } else if (kind == "schedule") {
    texts = {{"Thời gian", "Nội dung", "Chủ trì", "Thành phần", "Địa điểm"}, {"", "", "", "", ""}, {"", "", "", "", ""}};
  } else {
    texts = {{"Mục", "Nội dung"}, {"", ""}, {"", ""}};
  }
  Rows rows;
  for (std::size_t r = 0; r < texts.size(); ++r) {
    rows.emplace_back();
    for (std::string_view t : texts[r]) rows.back().push_back(text_cell(t, r == 0));
  }
  return rows;
}

// A paragraph's content cut at its tabs: its properties and one cell content per piece.
struct TabSplit {
  // The whole w:pPr element with its tags, ready to be put in front of a cell's content.
  std::string ppr;
  // Holds at least one entry: a paragraph without tabs, or an empty one, becomes a single cell.
  std::vector<std::string> cells;
};
TabSplit split_at_tabs(std::string_view content) {
  TabSplit out;
  out.cells.emplace_back();
  for (const ds::Child& c : ds::children(content)) {
    const std::string_view el = content.substr(c.start, c.end - c.start);
    if (c.name == "pPr") {
      out.ppr = std::string(el);
    } else if (c.name == "r" && el.find("<w:tab/>") != npos) {
      // A run that contains tabs is cut into several, each with the same start tag and run
      // properties. Bold "a", tab, "b" ends one cell with a bold "a" and starts the next with a
      // bold "b". Children other than runs stay whole, so a tab inside a hyperlink does not start
      // a new cell.
      const ds::Split run = ds::split_element(el);
      std::string rpr, rest;
      for (const ds::Child& k : ds::children(run.content)) {
        const std::string_view kid = std::string_view(run.content).substr(k.start, k.end - k.start);
        // The run properties are lifted out of the content because they have to be repeated in
        // front of every piece.
        if (k.name == "rPr" && rpr.empty()) rpr = std::string(kid);
        else rest += kid;
      }
      std::string_view pieces = rest;
      // The first piece continues the current cell, which may already hold earlier runs, and each
      // later piece opens a new one. Two tabs in a row therefore leave an empty cell: "a", tab,
      // tab, "b" gives three cells.
      for (bool first = true;; first = false) {
        const std::size_t tab = pieces.find("<w:tab/>");
        const std::string_view piece = pieces.substr(0, tab);
        if (!first) out.cells.emplace_back();
        if (!piece.empty()) out.cells.back() += run.start + rpr + std::string(piece) + run.end;
        if (tab == npos) break;
        // 8 is the length of the tab element's text.
        pieces.remove_prefix(tab + 8);
      }
    } else {
      out.cells.back() += el;
    }
  }
  return out;
}

// The style id of a table style request: letters and digits of any script, '-' and '_'.
std::string table_style_id(std::string_view kind) {
  // Unlike normalize_style_id this keeps letters of other scripts, so "Bảng 1" becomes "Bảng1".
  // Whole characters are copied, so the limit cannot cut one in half, and no character that needs
  // XML escaping gets through.
  std::string out;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < kind.size() && chars < kMaxStyleIdChars;) {
    const auto d = utf8::decode(kind, i);
    const UChar32 cp = static_cast<UChar32>(d.cp);
    const std::int8_t type = u_charType(cp);
    const bool keep = d.cp != utf8::kReplacement &&
                      (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) || type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER ||
                       type == U_OTHER_NUMBER || cp == '-' || cp == '_');
    if (keep) {
      out.append(kind.substr(i, d.len));
      ++chars;
    }
    i += d.len;
  }
  return out;
}

// The sort key of a row. Keys that read as numbers order before the others, by value (those
// that read as "nan" after them); the others by their lower-cased text. One total order, so the
// sort is well defined whatever the mix of keys.
struct SortKey {
  int rank = 2;  // 0 number, 1 not a number, 2 text
  // Compared for rank 0 alone. A NaN is stored as 0 under rank 1, because comparing with a NaN
  // would break the strict order the sort depends on.
  double value = 0;
  std::string text;
};
SortKey sort_key(std::string_view key) {
  SortKey k;
  std::string n;
  // Numbers are read with the dot as thousands separator and the comma as decimal sign: "1.234,5"
  // becomes 1234.5, and "3.14" is read as 314.
  for (char c : utf8::trim_space(key)) {
    if (c == '.') continue;
    n.push_back(c == ',' ? '.' : c);
  }
  if (auto v = zaza::base::parse_f64(n, {.allow_plus = true, .allow_special = true})) {
    k.rank = std::isnan(*v) ? 1 : 0;
    k.value = std::isnan(*v) ? 0 : *v;
  } else {
    k.text = zaza::text::to_lower(key);
  }
  return k;
}
bool key_less(const SortKey& a, const SortKey& b) {
  // Ranks are settled first, so numbers and texts are not compared with each other. Two keys of
  // rank 1 both have an empty text, come out equal and so keep their order.
  if (a.rank != b.rank) return a.rank < b.rank;
  if (a.rank == 0) return a.value < b.value;
  return a.text < b.text;
}

Result<std::string> sort_rows(const TableParts& t, const TableSpec& s) {
  const std::size_t h = s.header && !t.rows.empty() ? 1 : 0;
  // With nothing to sort the table is returned as it was. This also guarantees that the row at `h`
  // and the last row exist for the code below.
  if (t.rows.size() <= h) return t.start + t.content + t.end;
  struct Item {
    SortKey key;
    // A view into the table's content, which stays unchanged while the rows are sorted. The new
    // content is built in a separate string.
    std::string_view row;
  };
  std::vector<Item> items;
  for (std::size_t r = h; r < t.rows.size(); ++r) {
    const std::string_view row = slice(t.content, t.rows[r]);
    const ds::Split parts = ds::split_element(row);
    const std::vector<Span> cells = cells_of(parts.content);
    // `col` counts the cells of the row, not grid columns, so a cell that spans three columns
    // counts once. A row with too few cells is sorted by an empty key.
    const std::string key = s.col < cells.size() ? plain_text(slice(parts.content, cells[s.col])) : std::string();
    items.push_back({sort_key(key), row});
  }
  // Descending order swaps the arguments instead of negating the result. Negation would call equal
  // keys "less" both ways, which is no valid order; with the swap, equal rows keep their document
  // order.
  std::stable_sort(items.begin(), items.end(),
                   [&](const Item& a, const Item& b) { return s.desc ? key_less(b.key, a.key) : key_less(a.key, b.key); });
  // Everything ahead of the first sorted row, such as table properties, grid and header row, stays
  // in front, and what follows the last row stays behind.
  std::string content = t.content.substr(0, t.rows[h].start);
  for (const Item& i : items) content += i.row;
  content += t.content.substr(t.rows.back().end);
  return t.start + content + t.end;
}

Result<std::string> style_table(const TableParts& t, const TableSpec& s) {
  // For this operation `kind` carries the style id, while for "quick" it names a ready-made table.
  const std::string id = table_style_id(s.kind);
  if (id.empty()) return zaza::base::err("style id missing");
  std::string content = t.content;
  ds::with_child(content, "tblPr", kTblOrder, [&](std::string& pr) {
    ds::set_child(pr, "tblStyle", fmt::format("<w:tblStyle w:val=\"{}\"/>", id), ds::TBL_PR_ORDER);
    // Borders set on the table itself win over those of its style, so they are removed to let the
    // new style show.
    ds::set_child(pr, "tblBorders", "", ds::TBL_PR_ORDER);
  });
  return t.start + content + t.end;
}

// Each row becomes one paragraph, with a tab between cells and a blank between the paragraphs of
// one cell. A row with "a" in one cell and "b" and "c" as two paragraphs in the next gives a, tab,
// b, blank, c.
Result<std::string> table_to_text(const TableParts& t, const TableSpec&) {
  std::string out;
  for (const Span& r : t.rows) {
    const ds::Split row = ds::split_element(slice(t.content, r));
    std::string runs, ppr;
    const std::vector<Span> cells = cells_of(row.content);
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (c > 0) runs += "<w:r><w:tab/></w:r>";
      const std::vector<std::string> paras = cell_paras(slice(row.content, cells[c]));
      for (std::size_t j = 0; j < paras.size(); ++j) {
        const ds::Split p = ds::split_element(paras[j]);
        bool first_ppr = true;
        if (j > 0) runs += "<w:r><w:t xml:space=\"preserve\"> </w:t></w:r>";
        for (const ds::Child& k : ds::children(p.content)) {
          const std::string_view kid = std::string_view(p.content).substr(k.start, k.end - k.start);
          if (k.name == "pPr") {
            // The new paragraph can have a single set of properties, and it takes that of the
            // first paragraph in the row's first cell. The others are skipped, as they may not
            // stand among the runs.
            if (c == 0 && j == 0 && first_ppr) ppr = std::string(kid);
            first_ppr = false;
            continue;
          }
          runs += kid;
        }
      }
    }
    out += "<w:p>" + ppr + runs + "</w:p>";
  }
  return out;
}

using Op = Result<std::string> (*)(const TableParts&, const TableSpec&);
struct OpRow {
  std::string_view name;
  Op run;
};
// Operations that start from an existing table, found by exact name. One with the same signature
// needs nothing but a row here to be reachable. "delete" leaves an empty paragraph in the table's
// place, so that a cell whose last table is deleted still ends with a paragraph.
constexpr OpRow kOps[] = {
    {"sort", sort_rows},
    {"style", style_table},
    {"delete", [](const TableParts&, const TableSpec&) -> Result<std::string> { return std::string("<w:p/>"); }},
    {"totext", table_to_text},
    {"split", split_table},
    {"merge", merge_cells},
    {"unmerge", unmerge_cell},
    {"splitcol", split_cell_col},
    {"splitrow", split_cell_row},
};

Result<Bytes> with_document(ByteView package, const std::string& doc) {
  const std::vector<std::pair<std::string, Bytes>> parts{{"word/document.xml", Bytes(doc.begin(), doc.end())}};
  return docx::replace_zip_entries(package, parts);
}

Result<Bytes> quick(ByteView package, std::string doc, const TableSpec& s) {
  const std::vector<Span> paras = docx::scan_para_spans(doc);
  if (s.para >= paras.size()) return zaza::base::err("paragraph index out of range");
  const std::size_t at = paras[s.para].end;
  std::string table = table_xml(quick_rows(s.kind), true);
  // A cell must end with a paragraph, so a table placed last in one needs an empty paragraph after
  // it. The test has to come before the insertion, because `at` refers to the text as it was.
  if (docx::ends_cell_at(doc, at)) table += "<w:p/>";
  doc.insert(at, table);
  return with_document(package, doc);
}

Result<Bytes> from_text(ByteView package, const std::string& doc, const TableSpec& s) {
  const std::vector<Span> paras = docx::scan_para_spans(doc);
  // The two ends of the selection may come in either order.
  const std::uint64_t first = std::min(s.para, s.r1), last = std::max(s.para, s.r1);
  if (last >= paras.size()) return zaza::base::err("paragraph index out of range");
  const std::size_t from = paras[first].start, to = paras[last].end;
  const std::string_view before = std::string_view(doc).substr(0, from);
  // Refuses a range that contains a table or starts inside one. If more cells were opened than
  // closed ahead of the range, its first paragraph lies in an open cell. The two spellings of the
  // start tag, with and without attributes, keep w:tcPr and w:tcW out of the count.
  if (std::string_view(doc).substr(from, to - from).find("<w:tbl") != npos ||
      count(before, "<w:tc>") + count(before, "<w:tc ") > count(before, "</w:tc>")) {
    return zaza::base::err("convert text to table: select plain paragraphs outside a table");
  }
  // The first pass only cuts and measures. The large text is built after the limit below has been
  // checked.
  std::vector<TabSplit> cuts;
  std::uint64_t cols = 1, content = 0;
  for (std::uint64_t k = first; k <= last; ++k) {
    const ds::Split p = ds::split_element(slice(doc, paras[k]));
    TabSplit& cut = cuts.emplace_back(split_at_tabs(p.content));
    cols = std::max<std::uint64_t>(cols, cut.cells.size());
    for (const std::string& cell : cut.cells) content += cut.ppr.size() + cell.size();
  }
  // Padding cells count too, since table_xml fills each row up to the widest. 1000 paragraphs with
  // up to 500 pieces make 500,000 cells, or 40,000,000 bytes, and pass if their content is small;
  // with 1000 pieces it is 80,000,000 bytes, above the limit of 67,108,864.
  if (content + cuts.size() * cols * kCellXmlBytes > kMaxFromTextBytes) {
    return zaza::base::err(zaza::base::ErrorKind::limit, "convert text to table: too many cells");
  }
  Rows rows;
  for (TabSplit& cut : cuts) {
    // table_xml opens the paragraph itself, so the properties must be the first thing in the
    // cell's content. Padding cells get none, which matches the measurement above.
    for (std::string& cell : cut.cells) cell.insert(0, cut.ppr);
    rows.push_back(std::move(cut.cells));
  }
  // The empty paragraph keeps the new table apart from whatever follows; two tables in direct
  // succession would be shown as one.
  return with_document(package, std::string(before) + table_xml(rows, false) + "<w:p/>" + doc.substr(to));
}

}  // namespace

Result<TableSpec> TableSpec::read(const nlohmann::json& value) {
  // Just `op` is required. A missing index reads as 0, so a request without `ti` means the first
  // table. Whether an index exists in the document is checked later, by the code that uses it.
  edit_request::Record r(value, "struct TableSpec", {"op", "ti", "para", "rows", "cols", "row", "col", "r1", "c1", "desc", "header", "kind"});
  constexpr std::uint64_t u64 = std::numeric_limits<std::uint64_t>::max(), u32 = std::numeric_limits<std::uint32_t>::max();
  TableSpec s;
  s.op = r.text("op", Need::required).value_or("");
  for (auto [name, field] : {std::pair{"ti", &s.ti}, {"para", &s.para}, {"row", &s.row}, {"col", &s.col}, {"r1", &s.r1}, {"c1", &s.c1}}) {
    *field = r.uint(name, Need::defaulted, u64).value_or(0);
  }
  s.rows = static_cast<std::uint32_t>(r.uint("rows", Need::defaulted, u32).value_or(0));
  s.cols = static_cast<std::uint32_t>(r.uint("cols", Need::defaulted, u32).value_or(0));
  s.desc = r.boolean("desc", Need::defaulted).value_or(false);
  s.header = r.boolean("header", Need::defaulted).value_or(false);
  s.kind = r.text("kind", Need::defaulted).value_or("");
  if (r.error()) return *r.error();
  return s;
}

std::string plain_text(std::string_view xml) {
  std::string out;
  for (std::size_t at = xml.find("<w:t"); at != npos; at = xml.find("<w:t", at + 1)) {
    const std::size_t after = at + 4;
    // The searched text also begins w:tab, w:tbl and w:tc, so the next character must end the
    // name.
    if (after >= xml.size() || (xml[after] != '>' && xml[after] != ' ')) continue;
    const std::size_t gt = xml.find('>', at);
    if (gt == npos) break;
    // An empty text element has no end tag of its own. Without this check, the next end tag found
    // would belong to a later element, and the markup in between would be taken as text.
    if (xml[gt - 1] == '/') continue;
    const std::size_t close = xml.find("</w:t>", gt);
    if (close == npos) break;
    out += xml.substr(gt + 1, close - gt - 1);
    at = close;
  }
  out = ds::replace_all(out, "&amp;", "&");
  out = ds::replace_all(out, "&lt;", "<");
  return ds::replace_all(out, "&gt;", ">");
}

// Having no text is not enough to be empty: a paragraph that holds a picture or drawing has
// content that would be lost if it were dropped.
bool is_empty_para(std::string_view p) {
  return utf8::trim_space(plain_text(p)).empty() && p.find("<w:drawing") == npos && p.find("<w:pict") == npos;
}

// Returns copies of whole paragraphs, tags included, in the form that with_paras takes back.
std::vector<std::string> cell_paras(std::string_view tc) {
  const ds::Split cell = ds::split_element(tc);
  std::vector<std::string> out;
  for (const Span& p : named_spans(cell.content, "p")) out.emplace_back(slice(cell.content, p));
  return out;
}

std::string with_paras(std::string_view tc, const std::vector<std::string>& paras) {
  const ds::Split cell = ds::split_element(tc);
  std::string out = cell.start;
  if (const auto pr = named_spans(cell.content, "tcPr"); !pr.empty()) out += slice(cell.content, pr.front());
  // A cell without any paragraph is not valid, so an empty list still writes one. Of the old
  // content just the first tcPr is carried over.
  if (paras.empty()) out += "<w:p/>";
  for (const std::string& p : paras) out += p;
  return out + cell.end;
}

std::uint64_t grid_span(std::string_view tc) {
  const ds::Split cell = ds::split_element(tc);
  const std::string pr = ds::child_body(cell.content, "tcPr");
  for (const Span& g : named_spans(pr, "gridSpan")) {
    const auto v = attr(slice(pr, g), "w:val");
    const auto n = v ? zaza::base::parse_u64(*v) : std::nullopt;
    // The first gridSpan decides. A missing or unreadable value counts as 1, but a written 0 is
    // returned as 0, so a caller that divides by the span has to allow for it.
    return n ? *n : 1;
  }
  return 1;
}

std::optional<std::int64_t> cell_width(std::string_view tc, bool require_dxa) {
  const ds::Split cell = ds::split_element(tc);
  const std::string pr = ds::child_body(cell.content, "tcPr");
  const auto w = named_spans(pr, "tcW");
  if (w.empty()) return std::nullopt;
  const std::string_view el = slice(pr, w.front());
  // The two modes differ in unit and in failure. When twips are required, a width of another type
  // gives nullopt and a missing or unreadable number gives 0. Otherwise the number is returned
  // whatever its type, and an unreadable one gives nullopt. A width of 5000 with type "pct" is
  // thus nullopt in the first mode and 5000 in the second.
  if (require_dxa) {
    const auto type = attr(el, "w:type");
    if (type && *type != "dxa") return std::nullopt;
    const auto v = attr(el, "w:w");
    return v ? zaza::base::parse_i64(*v).value_or(0) : 0;
  }
  const auto v = attr(el, "w:w");
  return v ? zaza::base::parse_i64(*v) : std::nullopt;
}

std::string set_tcpr(std::string_view tc, std::string_view name, std::string_view xml) {
  const ds::Split cell = ds::split_element(tc);
  std::string content = cell.content;
  ds::with_child(content, "tcPr", kCellOrder, [&](std::string& pr) { ds::set_child(pr, name, xml, ds::TC_PR_ORDER); });
  return cell.start + content + cell.end;
}

std::vector<Span> rows_of(std::string_view content) { return named_spans(content, "tr"); }
std::vector<Span> cells_of(std::string_view row_content) { return named_spans(row_content, "tc"); }

Result<Bytes> table_struct_docx(ByteView package, std::string_view spec_text) {
  auto value = edit_request::parse(spec_text);
  if (!value) return zaza::base::err("bad table spec: " + value.error());
  auto spec = TableSpec::read(*value);
  if (!spec) return zaza::base::err("bad table spec: " + spec.error());
  const TableSpec& s = *spec;
  // Handled before document.xml is read, because insert_table_docx works on the package itself.
  if (s.op == "insert") return docx::insert_table_docx(package, s.para, s.rows, s.cols);

  auto doc = docx::zip_entry(package, "word/document.xml");
  if (!doc) return zaza::base::err("no document.xml");
  if (s.op == "quick") return quick(package, std::move(*doc), s);
  if (s.op == "fromtext") return from_text(package, *doc, s);

  const std::vector<docx::TblXml> tables = docx::scan_table_spans(*doc);
  if (s.ti >= tables.size()) return zaza::base::err("table index out of range");
  const docx::TblXml& tbl = tables[s.ti];
  // A table whose end tag never comes is cut short: there is no element to replace.
  if (tbl.end <= tbl.start) return zaza::base::err("table index out of range");
  const std::string_view element = slice(*doc, {tbl.start, tbl.end});
  const ds::Split split = ds::split_element(element);
  // The row spans are relative to the content stored beside them, not to the document.
  TableParts parts{split.start, split.content, split.end, rows_of(split.content)};
  const auto op = std::find_if(std::begin(kOps), std::end(kOps), [&](const OpRow& o) { return o.name == s.op; });
  if (op == std::end(kOps)) return zaza::base::err("unknown table op " + s.op);
  auto replacement = op->run(parts, s);
  if (!replacement) return replacement.take_error();
  // The table's offsets still hold because the document text has not been changed since the scan;
  // the replacement was built apart from it.
  return with_document(package, doc->substr(0, tbl.start) + *replacement + doc->substr(tbl.end));
}

}  // namespace dadedi_zod::docxtable
