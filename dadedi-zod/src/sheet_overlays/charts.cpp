// Charts drawn on a sheet: the drawing's chart anchors, each chart part read into the chart
// model, and series values replaced by the workbook's current cells where the reference resolves.
#include <algorithm>

#include "calc/calc_fns.hpp"
#include "docx/package.hpp"
#include "sheet_overlays/sheet_overlays.hpp"
#include "zaza/base/num.hpp"

namespace dadedi_zod::sheet_overlays {

namespace wb = zaza::workbook;

namespace {

// A chart range of more cells than this keeps the values cached in the chart part.
constexpr std::uint64_t kMaxRangeCells = 100000;
// A drawing with more chart anchors than this draws the first ones.
constexpr std::size_t kMaxCharts = 256;

// The folder comes without its final slash, which resolve_rel adds. The fallback serves a path
// that has no folder.
std::string folder_of(std::string_view path, std::string_view fallback) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == npos ? fallback : path.substr(0, slash));
}

// The content of the first element of that name: after the first '>' following "<name" up to
// the next "</name>".
std::optional<std::string_view> content_of(std::string_view text, std::string_view name) {
  const std::size_t at = text.find("<" + std::string(name));
  if (at == npos) return std::nullopt;
  const std::size_t gt = text.find('>', at);
  if (gt == npos) return std::nullopt;
  const std::size_t end = text.find("</" + std::string(name) + ">", gt + 1);
  if (end == npos) return std::nullopt;
  // The result is a view into text, so it must not outlive the string the caller searched.
  return text.substr(gt + 1, end - gt - 1);
}

// One side of a cell reference: letters then an unsigned row; "$" removed.
std::optional<std::pair<std::uint32_t, std::uint32_t>> ref_side(std::string_view side) {
  // Dollar signs only mark a reference as absolute and do not change the cell, so $B$7 and B7 read
  // alike.
  std::string s;
  for (char ch : side) if (ch != '$') s += ch;
  std::size_t i = 0;
  std::uint64_t col = 0;
  while (i < s.size() && !(s[i] >= '0' && s[i] <= '9')) {
    // Setting this bit turns capital letters into small ones, so both are accepted; the range test
    // after it rejects everything that is not a letter.
    const char ch = static_cast<char>(s[i] | 0x20);
    if (ch < 'a' || ch > 'z') return std::nullopt;
    // Letters are digits in base 26 with A as 1: AB is 1 * 26 + 2 = 28. Column and row are
    // therefore both counted from 1.
    col = col * 26 + static_cast<std::uint64_t>(ch - 'a' + 1);
    // Checked after each letter and not once at the end, so a long run of letters is refused
    // before the number could overflow.
    if (col > wb::kMaxCols) return std::nullopt;
    ++i;
  }
  // Both halves are required: whole-column and whole-row references such as A:A or 1:1 give
  // nothing, and the chart then keeps its cached values.
  if (i == 0 || i == s.size()) return std::nullopt;
  auto row = zaza::base::parse_u64(std::string_view(s).substr(i), false);
  if (!row || *row == 0 || *row > UINT32_MAX) return std::nullopt;
  return std::pair{static_cast<std::uint32_t>(col), static_cast<std::uint32_t>(*row)};
}

}  // namespace

// Gives one entry per series found, in order, with an empty one where a series has no reference.
// sheet_charts pairs the entries with the parsed series by index, so leaving the empty ones out
// would shift values to the wrong series.
std::vector<std::optional<std::string>> chart_series_val_refs(std::string_view xml) {
  std::vector<std::optional<std::string>> out;
  std::size_t at = 0;
  while ((at = xml.find("<c:ser", at)) != npos) {
    std::size_t end = xml.find("</c:ser>", at);
    end = end == npos ? xml.size() : end + 8;
    const std::string_view ser = xml.substr(at, end - at);
    at = std::max(end, at + 1);
    auto val = content_of(ser, "c:val");
    // Scatter and bubble charts keep their values in yVal and have no val element.
    if (!val) val = content_of(ser, "c:yVal");
    std::optional<std::string> ref;
    if (val) {
      if (auto f = content_of(*val, "c:f")) ref = std::string(calc::trim_ws(*f));
    }
    out.push_back(std::move(ref));
  }
  return out;
}

// Nothing means that the reference could not be read from the workbook and the caller should keep
// what it has. A reference must name its sheet, as a chart part has no sheet of its own to fall
// back on.
std::optional<std::vector<std::string>> resolve_chart_texts(const wb::Workbook& book, std::string_view ref) {
  ref = calc::trim_ws(ref);
  // This check also guards the use of the name below: split_sheet_ref gives a name whenever there
  // is a '!'.
  if (ref.rfind('!') == npos) return std::nullopt;
  auto [name, cells] = split_sheet_ref(ref);
  std::optional<std::size_t> index;
  for (std::size_t i = 0; i < book.sheet_count(); ++i) {
    if (book.sheet_name(i) == *name) {
      index = i;
      break;
    }
  }
  // A sheet the session has not loaded keeps the cached values.
  if (!index || !book.is_loaded(*index)) return std::nullopt;
  const std::size_t colon = cells.find(':');
  auto a = ref_side(std::string_view(cells).substr(0, colon));
  // A reference without a colon is a single cell, treated as a range whose two corners are the
  // same.
  auto b = colon == std::string::npos ? a : ref_side(std::string_view(cells).substr(colon + 1));
  if (!a || !b) return std::nullopt;
  // Corners may come in either order; B5:A1 is read as A1:B5.
  const std::uint32_t c0 = std::min(a->first, b->first), c1 = std::max(a->first, b->first);
  const std::uint32_t r0 = std::min(a->second, b->second), r1 = std::max(a->second, b->second);
  // The product is taken in 64 bits. A1:B50000 has 2 * 50000 = 100000 cells and is still read; one
  // more row makes 100002 and is refused.
  if (static_cast<std::uint64_t>(c1 - c0 + 1) * (r1 - r0 + 1) > kMaxRangeCells) return std::nullopt;
  const wb::Sheet& sh = book.sheet(*index);
  std::vector<std::string> out;
  // Row by row, left to right within a row. A cell that does not exist adds an empty text, so the
  // result has exactly one entry per cell of the range.
  for (std::uint32_t r = r0; r <= r1; ++r) {
    for (std::uint32_t c = c0; c <= c1; ++c) {
      const wb::Cell* cell = sh.cell(c, r);
      out.push_back(cell ? book.plain(sh, cell->value) : std::string());
    }
  }
  return out;
}

std::optional<std::vector<double>> resolve_chart_range(const wb::Workbook& book, std::string_view ref) {
  auto texts = resolve_chart_texts(book, ref);
  if (!texts) return std::nullopt;
  std::vector<double> out;
  out.reserve(texts->size());
  // Blank cells and text that is no number become 0 and are not dropped: sheet_charts compares the
  // length with the cached values, and each value has to keep its place.
  for (const std::string& t : *texts) out.push_back(calc::read_number(calc::trim_ws(t)).value_or(0));
  return out;
}

// Goes through the relationships of the drawing, not through its anchors, so a chart part that is
// related but not anchored contributes its sheets as well. Names come once each, in order of first
// use, with their quoting removed.
std::vector<std::string> chart_source_sheets(Bytes package, std::uint64_t sheet) {
  std::vector<std::string> out;
  auto rel = drawing_rel(package, sheet);
  if (!rel) return out;
  const std::string dpath = resolve_rel(folder_of(rel->first, "xl/worksheets"), rel->second);
  const std::string drels = docx::zip_entry(package, rels_of(dpath)).value_or("");
  const std::string dfolder = folder_of(dpath, "xl/drawings");
  std::size_t charts = 0;
  // The limit counts the relationship tags looked at, whatever their type, because the increment
  // also runs after a continue. The blank in the search text skips the enclosing Relationships
  // element.
  for (std::size_t at = 0; (at = drels.find("<Relationship ", at)) != npos && charts < kMaxCharts; ++charts) {
    const std::size_t gt = drels.find('>', at);
    const std::string_view tag = std::string_view(drels).substr(at, gt == npos ? npos : gt - at);
    // Moved on before the checks, so that a skipped relationship is not found again.
    at = gt == npos ? drels.size() : gt;
    if (tag.find("relationships/chart\"") == npos) continue;
    auto target = xml_attr(tag, "Target");
    if (!target) continue;
    auto xml = chart_part(package, resolve_rel(dfolder, *target));
    if (!xml) continue;
    // Takes each formula in the part without asking for its role, which covers values and
    // categories and also series names that refer to cells.
    for (std::size_t f = 0; (f = xml->find("<c:f>", f)) != npos;) {
      f += 5;
      const std::size_t end = xml->find("</c:f>", f);
      if (end == npos) break;
      auto name = split_sheet_ref(std::string_view(*xml).substr(f, end - f)).first;
      // Formulas without a sheet name add nothing, in line with resolve_chart_texts, which refuses
      // them.
      if (name && std::find(out.begin(), out.end(), *name) == out.end()) out.push_back(std::move(*name));
      f = end;
    }
  }
  return out;
}

// Follows each anchor to its chart: the r:id in the anchor, the drawing's relationship with that
// id, then the chart part. If a link is missing or the part does not parse, that chart alone is
// left out.
std::vector<sheet::SheetChart> sheet_charts(Bytes package, std::uint64_t sheet, const wb::Workbook& book) {
  std::vector<sheet::SheetChart> out;
  auto rel = drawing_rel(package, sheet);
  if (!rel) return out;
  const std::string dpath = resolve_rel(folder_of(rel->first, "xl/worksheets"), rel->second);
  auto drawing = drawing_part(package, dpath);
  if (!drawing) return out;
  const std::string drels = docx::zip_entry(package, rels_of(dpath)).value_or("");
  const std::string dfolder = folder_of(dpath, "xl/drawings");
  const chartml::ChartTheme theme = chartml::chart_theme(docx::zip_entry(package, "xl/theme/theme1.xml").value_or(""));
  const std::string_view d = *drawing;
  // Two passes over the same text, so the charts come out with the two-cell anchors first and not
  // in document order.
  for (auto [open, close] : {std::pair<std::string_view, std::string_view>{"<xdr:twoCellAnchor", "</xdr:twoCellAnchor>"},
                             {"<xdr:oneCellAnchor", "</xdr:oneCellAnchor>"}}) {
    std::size_t at = 0;
    // The limit counts charts produced, over both passes; anchors of pictures and shapes do not
    // use it up.
    while ((at = d.find(open, at)) != npos && out.size() < kMaxCharts) {
      std::size_t end = d.find(close, at);
      end = end == npos ? d.size() : end + close.size();
      const std::string_view a = d.substr(at, end - at);
      at = std::max(end, at + 1);
      const std::size_t ch = a.find("<c:chart ");
      if (ch == npos) continue;
      std::size_t ch_end = a.find("/>", ch);
      const std::string_view el = a.substr(ch, ch_end == npos ? npos : ch_end - ch);
      const std::size_t rid = el.find("r:id=\"");
      if (rid == npos) continue;
      std::string_view id = el.substr(rid + 6);
      if (std::size_t q = id.find('"'); q != npos) id = id.substr(0, q);
      // The id is wrapped in its quotes for an exact match, since rel_target looks for plain text.
      auto t = rel_target(drels, "Id=\"" + std::string(id) + "\"");
      if (!t) continue;
      auto chart_xml = chart_part(package, resolve_rel(dfolder, *t));
      if (!chart_xml) continue;
      auto spec = chartml::parse_chart(*chart_xml, theme);
      if (!spec) continue;
      const auto refs = chart_series_val_refs(*chart_xml);
      // Stops at the shorter list, so a difference between what the parser and the scanner count
      // as a series cannot run past either end.
      for (std::size_t i = 0; i < spec->series.size() && i < refs.size(); ++i) {
        if (!refs[i]) continue;
        auto values = resolve_chart_range(book, *refs[i]);
        // A chart written without cached values (openpyxl writes none) takes the cells' values whole.
        const std::size_t cached = spec->series[i].values.size();
        // Current values replace cached ones only when their number is equal: with 4 cached values
        // and a range of 6 cells the 4 stay, and the series keeps the number of points the chart
        // part gave it.
        if (values && !values->empty() && (cached == 0 || values->size() == cached)) {
          spec->series[i].values = std::move(*values);
        }
      }
      // Nor categories: those of the first series' range, else numbered as spreadsheets show them.
      if (spec->categories.empty() && !spec->series.empty() && !spec->series[0].values.empty()) {
        // Counted after the loop above, because a series without cached values only gets its
        // length there.
        const std::size_t n = spec->series[0].values.size();
        std::optional<std::vector<std::string>> cats;
        if (auto ser = content_of(*chart_xml, "c:ser")) {
          if (auto cat = content_of(*ser, "c:cat")) {
            if (auto f = content_of(*cat, "c:f")) cats = resolve_chart_texts(book, *f);
          }
        }
        // Labels are taken only if there is one for each value; otherwise the points are numbered,
        // 1, 2, 3 for three values.
        if (cats && cats->size() == n) {
          spec->categories = std::move(*cats);
        } else {
          for (std::size_t k = 1; k <= n; ++k) spec->categories.push_back(std::to_string(k));
        }
      }
      // Eight columns by fifteen rows are the default for an anchor with neither an end marker nor
      // a size.
      auto anchor = cell_anchor(a, 8, 15);
      if (!anchor) continue;
      sheet::SheetChart sc;
      sc.spec = std::move(*spec);
      sc.anchor = *anchor;
      out.push_back(std::move(sc));
    }
  }
  return out;
}

}  // namespace dadedi_zod::sheet_overlays
