// The edit routes of the spreadsheet session; see xlsx_edit_routes.hpp.
#include "httpd/xlsx_edit_routes.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <fmt/format.h>

#include "httpd/heap_trim.hpp"
#include "httpd/xlsx_session.hpp"
#include "sheet_edit/sheet_edit.hpp"
#include "zaza/base/json_str.hpp"
#include "zaza/base/num.hpp"
#include "zaza/xml/escape.hpp"

namespace zaza_vezuzo::httpd::xlsx {
namespace {

namespace wb = zaza::workbook;
namespace se = dadedi_zod::sheet_edit;
using nlohmann::json;

// The most entries one list request stores, and the longest text one cell takes (what other
// spreadsheets allow); longer inputs are refused rather than cut.
constexpr std::size_t kMaxEntries = 20000;
constexpr std::size_t kMaxCellText = 32767;
constexpr std::size_t kMaxSpec = 4096;
// The most cells one format request covers.
constexpr std::uint64_t kMaxFmtCells = 200000;

// A workbook whose long texts were cut when read would be saved cut: it is shown, not edited.
constexpr std::string_view kCutNoEdit =
    "bảng tính có ô dài quá 32.767 ký tự đã bị cắt khi mở, nên không sửa được (lưu lại sẽ làm mất phần bị cắt)";

constexpr std::string_view kBadSheetName =
    "tên trang tính không hợp lệ: từ 1 đến 31 ký tự, không có : \\ / ? * [ ] hay ký tự điều khiển, không bắt đầu "
    "hay kết thúc bằng dấu '";

// A JSON integer member that fits a signed 64-bit number.
std::optional<std::int64_t> int_member(const JsonArgs& a, std::string_view name) {
  const json* m = a.member(name);
  if (!m || !m->is_number_integer()) return std::nullopt;
  if (m->is_number_unsigned()) {
    auto u = m->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  return m->get<std::int64_t>();
}

std::optional<std::string> text_member(const JsonArgs& a, std::string_view name) {
  const json* m = a.member(name);
  if (!m || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

// A column and a row inside the grid.
std::optional<std::pair<std::uint32_t, std::uint32_t>> cell_of(std::optional<std::int64_t> c, std::optional<std::int64_t> r) {
  if (!c || !r || *c < 1 || *r < 1 || *c > wb::kMaxCols || *r > wb::kMaxRows) return std::nullopt;
  return std::pair{static_cast<std::uint32_t>(*c), static_cast<std::uint32_t>(*r)};
}

// c and r of a list entry: non-negative integers, not 0, inside the grid.
std::optional<std::pair<std::uint32_t, std::uint32_t>> entry_cell(const json& e) {
  auto num = [&](const char* k) -> std::optional<std::int64_t> {
    auto it = e.find(k);
    if (it == e.end() || !it->is_number_integer()) return std::nullopt;
    if (it->is_number_unsigned()) {
      auto u = it->get<std::uint64_t>();
      return u > wb::kMaxRows ? std::nullopt : std::optional<std::int64_t>(static_cast<std::int64_t>(u));
    }
    return it->get<std::int64_t>();
  };
  return cell_of(num("c"), num("r"));
}

std::string entry_text(const json& e, const char* k) {
  auto it = e.find(k);
  return it != e.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::uint64_t choose_sheet(const XlsxSession& x, const JsonArgs& a) {
  std::uint64_t index = x.active_sheet;
  if (auto n = int_member(a, "sheet")) index = static_cast<std::uint64_t>(*n);
  const std::uint64_t last = x.sheet_count == 0 ? 0 : x.sheet_count - 1;
  return std::min(index, last);
}

Resp write_error(const std::string& text) { return Resp::json(500, "{\"error\":" + zaza::base::json_str(text) + "}"); }

// Loads the chosen sheet, and every other one that can be read: formulas may name any of them
// (a sheet that cannot be read leaves the formulas naming it with their stored values).
std::optional<Resp> load_all(XlsxSession& x, std::uint64_t index) {
  if (auto st = load_sheet(x, index); !st) return load_failed(st);
  for (std::size_t i = 0; i < x.book->sheet_count(); ++i) (void)load_sheet(x, i);
  if (x.book->texts_cut()) return error_json(409, kCutNoEdit);
  return std::nullopt;
}

// The end of the cell routes: make the sheet active, answer with its extent. Cell edits leave
// the work file to be written when it is read; a move of rows or columns writes it now.
Resp finish(AppState& s, std::uint64_t index, bool write_now = false, const se::CalcReport* report = nullptr) {
  XlsxSession& x = *s.xlsx;
  // A change may move or recalculate cells anywhere: no kept display text stays true.
  x.tile_vals.clear();
  if (write_now) {
    if (auto e = save_book(x)) return write_error(*e);
  } else {
    x.unwritten = true;
  }
  x.active_sheet = index;
  if (auto st = load_sheet(x, index); !st) return load_failed(st);
  const std::string extent = extent_of(*x.book, x.upload, index);
  ++s.version;
  // A recalculation stopped by a bound is said, with how many cells keep their former values.
  std::string notice;
  if (report) {
    if (std::string text = bound_notice(*report, "sau thay đổi", "cũ"); !text.empty()) {
      notice = ",\"notice\":";
      if (text[0] == 'q') text[0] = 'Q';
      zaza::base::append_json_str(notice, text + ".");
    }
  }
  return Resp::json(200, fmt::format("{{\"ok\":true,\"v\":{},\"extent\":{}{}}}", s.version, extent, notice));
}

se::RecalcCache* recalc_cache(XlsxSession& x) {
  if (!x.recalc) x.recalc = se::new_recalc_cache();
  return x.recalc.get();
}

Resp setcell(AppState& s, const JsonArgs& a) {
  XlsxSession& x = *s.xlsx;
  auto rc = cell_of(int_member(a, "c"), int_member(a, "r"));
  std::string input;
  // The window sends the members as query parameters, where "007" would read as the number 7 and
  // "[1]" as a list: the text as typed is taken, so a cell holds the same there as in a browser.
  if (auto typed = a.from_query() ? a.text("value") : std::nullopt) {
    input = std::move(*typed);
  } else if (const json* v = a.member("value")) {
    if (v->is_string()) input = v->get<std::string>();
    else if (v->is_number_integer() || v->is_number_unsigned()) input = v->dump();
    else if (v->is_number_float()) input = zaza::base::fmt_shortest(v->get<double>());
  }
  if (!rc || input.size() > kMaxCellText) return Resp::json(400, "{\"error\":\"need {c,r,value}\"}");
  // What the file cannot hold is not kept in the model either, so the grid shows what is saved.
  input = zaza::xml::xml_safe(input);
  const std::uint64_t index = choose_sheet(x, a);
  if (auto bad = load_all(x, index)) return std::move(*bad);
  wb::Sheet& sh = x.book->sheet_mut(index);
  se::set_cell_input(*x.book, sh, sh.cell_mut(rc->first, rc->second), input);
  const se::CellAt changed[] = {{static_cast<std::uint32_t>(index), rc->first, rc->second}};
  const se::CalcReport report = se::recalc_changed(*x.book, index, changed, {}, recalc_cache(x));
  return finish(s, index, false, &report);
}

Resp setcells(AppState& s, const JsonArgs& a, bool custom) {
  XlsxSession& x = *s.xlsx;
  const json* cells = a.member("cells");
  if (!cells || !cells->is_array()) return Resp::json(400, "{\"error\":\"need {cells}\"}");
  const std::uint64_t index = choose_sheet(x, a);
  if (auto bad = load_all(x, index)) return std::move(*bad);
  wb::Sheet& sh = x.book->sheet_mut(index);
  // A list longer than one request stores is refused whole rather than cut short.
  if (cells->size() > kMaxEntries) return Resp::json(413, "{\"error\":\"quá nhiều ô trong một lần ghi\"}");
  std::vector<se::CellAt> changed;
  for (const json& e : *cells) {
    if (!e.is_object()) continue;
    auto rc = entry_cell(e);
    if (!rc) continue;
    const std::string v = zaza::xml::xml_safe(entry_text(e, "v"));
    if (v.size() > kMaxCellText) continue;
    changed.push_back({static_cast<std::uint32_t>(index), rc->first, rc->second});
    if (!custom) {
      se::set_cell_input(*x.book, sh, sh.cell_mut(rc->first, rc->second), v);
      continue;
    }
    std::string f = zaza::xml::xml_safe(entry_text(e, "f"));
    if (f.empty() || f.size() > kMaxCellText) continue;
    if (f.front() == '=') f.erase(0, 1);
    wb::Cell& c = sh.cell_mut(rc->first, rc->second);
    sh.set_formula(c, std::move(f));
    // A function's number comes in the shortest form that reads back as itself, often with more
    // digits than typing keeps as a number: it is that number, not a text.
    if (auto n = zaza::base::parse_f64(v); n && std::isfinite(*n) && zaza::base::fmt_shortest(*n) == v) {
      sh.edited = true;
      c.value = wb::CellValue{};
      c.value.kind = wb::ValueKind::Number;
      c.value.number = *n;
      continue;
    }
    x.book->set_typed(sh, c, v);
  }
  const se::CalcReport report = se::recalc_changed(*x.book, index, changed, {}, recalc_cache(x));
  return finish(s, index, false, &report);
}

// Creates the missing cells of a range in one merge: one insertion per cell would move the cells
// after it each time.
void add_range_cells(wb::Sheet& sh, std::uint32_t c0, std::uint32_t r0, std::uint32_t c1, std::uint32_t r1) {
  std::vector<wb::Cell> fresh;
  for (std::uint32_t r = r0; r <= r1; ++r) {
    const std::span<const wb::Cell> row = sh.row_cells(r);
    std::size_t i = 0;
    for (std::uint32_t c = c0; c <= c1; ++c) {
      while (i < row.size() && row[i].col < c) ++i;
      if (i < row.size() && row[i].col == c) continue;
      wb::Cell cell;
      cell.col = c;
      cell.row = r;
      fresh.push_back(cell);
    }
  }
  if (fresh.empty()) return;
  const std::size_t mid = sh.cells.size();
  sh.cells.insert(sh.cells.end(), fresh.begin(), fresh.end());
  std::inplace_merge(sh.cells.begin(), sh.cells.begin() + static_cast<std::ptrdiff_t>(mid), sh.cells.end(),
                     [](const wb::Cell& a, const wb::Cell& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
  sh.max_col = std::max(sh.max_col, c1);
  sh.max_row = std::max(sh.max_row, r1);
  sh.edited = true;
}

constexpr std::string_view kFmtKeys[] = {"bold", "italic", "underline", "strike", "color", "fill",
                                         "wrap", "align", "valign", "numfmt", "border"};

Resp setfmt(AppState& s, const JsonArgs& a) {
  XlsxSession& x = *s.xlsx;
  auto rc = cell_of(int_member(a, "c"), int_member(a, "r"));
  if (!rc) return Resp::json(400, "{\"error\":\"need {c,r,fmt}\"}");
  std::string spec;
  if (auto fmt = text_member(a, "fmt")) {
    // A format code with a character XML cannot hold could not be written to the file.
    if (fmt->size() > kMaxSpec || !zaza::xml::is_xml_safe(*fmt)) return Resp::json(400, "{\"error\":\"bad fmt\"}");
    std::size_t i = 0;
    for (;;) {
      std::size_t bar = fmt->find('|', i);
      std::string_view piece = std::string_view(*fmt).substr(i, bar == std::string::npos ? std::string::npos : bar - i);
      std::string_view key = piece.substr(0, piece.find(':'));
      if (std::find(std::begin(kFmtKeys), std::end(kFmtKeys), key) == std::end(kFmtKeys)) {
        return Resp::json(400, "{\"error\":\"bad fmt\"}");
      }
      if (bar == std::string::npos) break;
      i = bar + 1;
    }
    spec = *fmt;
  } else if (auto al = text_member(a, "align"); al && (*al == "left" || *al == "center" || *al == "right")) {
    spec = "align:" + *al;
  } else if (const json* b = a.member("bold"); b && (b->is_boolean() || (b->is_string() && (*b == "true" || *b == "false")))) {
    const bool on = b->is_boolean() ? b->get<bool>() : *b == "true";
    spec = on ? "bold:1" : "bold:0";
  } else {
    return Resp::json(400, "{\"error\":\"need fmt|align|bold\"}");
  }
  // Optional far corner (c1, r1): the whole range is formatted and the package rewritten once.
  auto far = rc;
  if (a.member("c1") || a.member("r1")) {
    far = cell_of(int_member(a, "c1"), int_member(a, "r1"));
    if (!far || far->first < rc->first || far->second < rc->second) return Resp::json(400, "{\"error\":\"bad range\"}");
    if (std::uint64_t(far->first - rc->first + 1) * (far->second - rc->second + 1) > kMaxFmtCells) {
      return Resp::json(413, "{\"error\":\"vùng quá lớn để định dạng một lần\"}");
    }
  }
  const std::uint64_t index = choose_sheet(x, a);
  if (auto st = load_sheet(x, index); !st) return load_failed(st);
  if (x.book->texts_cut()) return error_json(409, kCutNoEdit);
  if (auto e = write_pending(x)) return write_error(*e);
  wb::Sheet& sh = x.book->sheet_mut(index);
  add_range_cells(sh, rc->first, rc->second, far->first, far->second);
  std::vector<se::FmtCell> cells;
  // Cells that shared a format share the derived one: a range adds a format per distinct format
  // it covers, not one per cell.
  std::unordered_map<std::uint32_t, std::uint32_t> derived;
  for (std::uint32_t r = rc->second; r <= far->second; ++r) {
    for (std::uint32_t c = rc->first; c <= far->first; ++c) {
      wb::Cell& cell = sh.cell_mut(c, r);
      if (auto it = derived.find(cell.style); it != derived.end()) {
        cell.style = it->second;
      } else {
        const std::uint32_t base = cell.style;
        se::apply_cell_spec(*x.book, cell, spec);
        derived.emplace(base, cell.style);
      }
      cells.push_back(se::FmtCell{c, r, spec});
    }
  }
  auto out = se::save_xlsx_fmt(x.work, index, std::span<const se::FmtCell>(cells.data(), cells.size()));
  if (!out) return Resp::json(500, "{\"error\":\"setfmt failed\"}");
  set_work(x, std::move(*out));
  x.tile_vals.clear();
  ++s.version;
  return Resp::json(200, fmt::format("{{\"ok\":true,\"v\":{}}}", s.version));
}

Resp merge(AppState& s, const JsonArgs& a) {
  XlsxSession& x = *s.xlsx;
  auto p0 = cell_of(int_member(a, "c0"), int_member(a, "r0"));
  auto p1 = cell_of(int_member(a, "c1"), int_member(a, "r1"));
  if (!p0 || !p1) return Resp::json(400, "{\"error\":\"need {r0,c0,r1,c1}\"}");
  // Corners given in any order make the same range, written top-left first.
  const std::string range = se::a1_ref(std::min(p0->first, p1->first), std::min(p0->second, p1->second)) + ":" +
                            se::a1_ref(std::max(p0->first, p1->first), std::max(p0->second, p1->second));
  const std::uint64_t index = choose_sheet(x, a);
  if (auto st = load_sheet(x, index); !st) return load_failed(st);
  if (auto e = write_pending(x)) return write_error(*e);
  if (auto st = x.book->add_merge(index, range); !st) return Resp::json(500, "{\"error\":\"merge failed\"}");
  auto out = se::add_merge_xml(x.work, index, range);
  if (!out) return Resp::json(500, "{\"error\":\"merge failed\"}");
  set_work(x, std::move(*out));
  x.tile_vals.clear();
  ++s.version;
  return Resp::json(200, fmt::format("{{\"ok\":true,\"v\":{}}}", s.version));
}

Resp rowcol(AppState& s, const JsonArgs& a) {
  XlsxSession& x = *s.xlsx;
  auto op = text_member(a, "op");
  auto i = int_member(a, "i");
  const bool known = op && (*op == "insrow" || *op == "delrow" || *op == "inscol" || *op == "delcol");
  const bool rows = known && op->ends_with("row");
  if (!known || !i || *i < 1 || *i > (rows ? wb::kMaxRows : wb::kMaxCols)) return Resp::json(400, "{\"error\":\"need {op,i}\"}");
  std::uint32_t count = 1;
  if (auto n = int_member(a, "n"); n && *n >= 1) count = static_cast<std::uint32_t>(std::min<std::int64_t>(*n, wb::kMaxRows));
  const std::uint64_t index = choose_sheet(x, a);
  if (auto bad = load_all(x, index)) return std::move(*bad);
  const std::string name = x.book->sheet_name(index);
  if (auto st = x.book->move_cells(name, rows, static_cast<std::uint32_t>(*i), count, op->starts_with("ins")); !st) {
    return engine_error("write: ", st);
  }
  se::recalc_book(*x.book, index);
  return finish(s, index, true);
}

Resp sheetop(AppState& s, const JsonArgs& a) {
  XlsxSession& x = *s.xlsx;
  auto op = text_member(a, "op");
  if (!op || *op != "add") return Resp::json(400, "{\"error\":\"need op=add\"}");
  std::string name;
  if (auto n = text_member(a, "name"); n && !n->empty()) name = *n;
  else name = "Trang tính" + std::to_string(x.sheet_count + 1);
  if (auto st = x.book->add_sheet(name); !st) {
    if (st.error() == "sheet name taken") return error_json(409, "đã có trang tính tên này");
    if (st.error_kind() == zaza::base::ErrorKind::malformed) return error_json(400, kBadSheetName);
    return engine_error("add-sheet: ", st);
  }
  if (auto e = save_book(x)) return Resp::json(500, "{\"error\":\"save failed\"}");
  x.sheet_count = x.book->sheet_count();
  x.active_sheet = x.sheet_count - 1;
  if (auto st = load_sheet(x, x.active_sheet); !st) return load_failed(st);
  const std::string extent = extent_of(*x.book, x.upload, x.active_sheet);
  ++s.version;
  return Resp::json(200, fmt::format("{{\"ok\":true,\"v\":{},\"index\":{},\"extent\":{}}}", s.version, x.active_sheet, extent));
}

Resp post(const Request& req, Session& session) {
  const TrimOnExit trim(kTrimFreeBytes);
  const JsonArgs args = JsonArgs::from(req);
  auto s = session.lock();
  if (s->kind != "xlsx" || !s->xlsx || !s->xlsx->book) return Resp::json(409, "{\"error\":\"no xlsx loaded\"}");
  if (s->xlsx->book->texts_cut()) return error_json(409, kCutNoEdit);
  const std::string_view path = req.path;
  if (path == "/setcell") return setcell(*s, args);
  if (path == "/xlsx-setcells") return setcells(*s, args, false);
  if (path == "/xlsx-customfn") return setcells(*s, args, true);
  if (path == "/xlsx-setfmt") return setfmt(*s, args);
  if (path == "/xlsx-merge") return merge(*s, args);
  if (path == "/xlsx-rowcol") return rowcol(*s, args);
  if (path == "/xlsx-sheetop") return sheetop(*s, args);
  return Resp::text(404, "not found");
}

}  // namespace

void install_edit_routes(Router& router) { (void)router.set("POST", "/xlsx-", post); }

}  // namespace zaza_vezuzo::httpd::xlsx
