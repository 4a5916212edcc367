// The spreadsheet session routes; see xlsx_session.hpp.
#include "httpd/xlsx_session.hpp"

#include <algorithm>
#include <exception>
#include <map>

#include <fmt/format.h>

#include "docx/package.hpp"
#include "httpd/heap_trim.hpp"
#include "layout/fonts.hpp"
#include "output/raster.hpp"
#include "sheet/sheet.hpp"
#include "sheet_edit/sheet_edit.hpp"
#include "sheet_overlays/sheet_overlays.hpp"
#include "zaza/base/ascii.hpp"
#include "zaza/base/json_num.hpp"
#include "zaza/base/json_str.hpp"
#include "zaza/base/num.hpp"

namespace zaza_vezuzo {

// What tiles and notices read of a sheet's part, by sheet index.
struct XlsxParts {
  struct Sheet {
    std::vector<dadedi_zod::sheet::IconRule> icons;
    bool sparklines = false;  // the part holds sparkline groups
    bool newer_cf = false;    // rules kept only in the extension list of newer files
  };
  std::map<std::uint64_t, Sheet> sheets;
};

}  // namespace zaza_vezuzo

namespace zaza_vezuzo::httpd::xlsx {
namespace {

namespace wb = zaza::workbook;
namespace sheet = dadedi_zod::sheet;
namespace se = dadedi_zod::sheet_edit;

// Bounds of "/xlsx-to-csv" uploads.
constexpr std::size_t kMaxCsvUpload = 31457280;
// The largest package whose every sheet is read as it opens, about 250,000 cells of numbers and
// texts, read in a few tenths of a second at most; the sheets of a larger one are read when an
// edit or a tile needs them.
constexpr std::size_t kEagerSheetsBytes = 1u << 20;

// A workbook that cannot be opened is answered 500 whatever the reason, as the opening contract
// says; a sheet of the open session that cannot be loaded later is answered by its kind.
Resp read_failed(std::string_view why) { return error_json(500, "đọc xlsx: " + std::string(why)); }

// What the recalculation on opening left as the file stored it, said to the user; empty when it
// computed every formula (or the file's values were kept as they are).
std::string calc_notice(const XlsxSession& x, std::uint64_t index) {
  const se::CalcReport* r = x.calc ? x.calc->report(index) : nullptr;
  if (!r) return {};
  std::vector<std::string> parts;
  if (r->kept) {
    parts.push_back(fmt::format("{} ô công thức mà bản này chưa tính được (dùng hàm hoặc tên chưa hỗ trợ), nên ô giữ giá trị "
                                "lưu trong tệp", r->kept));
  }
  if (std::string bound = bound_notice(*r, "khi mở", "lưu trong tệp"); !bound.empty()) parts.push_back(std::move(bound));
  if (parts.empty()) return {};
  std::string text = "Trang tính này có ";
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? "; " : "") + parts[i];
  return text + ".";
}

// What tiles and notices read of a sheet's part, read once for the bytes in `work`: the part of a
// long sheet is tens of megabytes inflated.
const XlsxParts::Sheet& parts_of(const XlsxSession& x, std::uint64_t index) {
  namespace ov = dadedi_zod::sheet_overlays;
  if (!x.parts) x.parts = std::make_shared<XlsxParts>();
  auto it = x.parts->sheets.find(index);
  if (it != x.parts->sheets.end()) return it->second;
  XlsxParts::Sheet p;
  if (auto path = ov::sheet_path_for_idx(view(x.work), index)) {
    if (const auto xml = dadedi_zod::docx::zip_entry(view(x.work), *path)) {
      p.newer_cf = xml->find("<x14:conditionalFormatting") != std::string::npos;
      p.sparklines = xml->find("sparklineGroup") != std::string::npos;
      if (xml->find("<conditionalFormatting") != std::string::npos) p.icons = ov::iconsets_for(view(x.work), index);
    }
  }
  return x.parts->sheets.emplace(index, std::move(p)).first->second;
}

// What the grid of this build does not show, said to the user; empty when nothing is left out.
std::string missing_notice(const XlsxSession& x, std::uint64_t index) {
  namespace ov = dadedi_zod::sheet_overlays;
  const wb::Sheet& sh = x.book->sheet(index);
  std::vector<std::string_view> parts;
  if (sh.drawing) {
    // Charts, shapes and text boxes are drawn; pictures are not decoded.
    if (auto rel = ov::drawing_rel(view(x.work), index)) {
      const std::string_view folder = std::string_view(rel->first).substr(0, rel->first.rfind('/'));
      const auto drawing = ov::drawing_part(view(x.work), ov::resolve_rel(folder, rel->second));
      if (drawing && drawing->find("<xdr:pic>") != std::string::npos) parts.push_back("hình ảnh");
    }
  }
  // Rules kept only in the extension list of newer files (their data bars and icon sets).
  if (parts_of(x, index).newer_cf) parts.push_back("định dạng có điều kiện kiểu mới (thanh dữ liệu, bộ biểu tượng)");
  std::string text;
  if (!parts.empty()) {
    text = "Trang tính này có ";
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i) text += i + 1 == parts.size() ? " và " : ", ";
      text += parts[i];
    }
    text += " — bản này chưa hiển thị được.";
  }
  if (std::string calc = calc_notice(x, index); !calc.empty()) text += (text.empty() ? "" : " ") + calc;
  if (x.book->texts_cut()) {
    if (!text.empty()) text += ' ';
    text += "Bảng tính có ô dài quá 32.767 ký tự: phần sau đó không được đọc, và bảng tính chỉ xem được, không sửa "
            "được.";
  }
  return text;
}

// `,"notice":…` when the sheet holds something the grid does not show as the file means it.
std::string notice_member(const XlsxSession& x, std::uint64_t index) {
  if (!x.book || !x.book->is_loaded(index)) return {};
  std::string notice = missing_notice(x, index);
  if (notice.empty()) return {};
  std::string out = ",\"notice\":";
  zaza::base::append_json_str(out, notice);
  return out;
}

// The payload that opens a workbook and answers "/state"; a "notice" member follows the extent
// when the active sheet holds something the grid does not show.
std::string payload(const AppState& s, std::string_view extent) {
  std::string out = "{\"format\":\"xlsx\",\"name\":";
  zaza::base::append_json_str(out, s.name);
  out += ",\"viewOnly\":true,\"editable\":";
  out += s.xlsx && s.xlsx->book && s.xlsx->book->texts_cut() ? "false" : "true";
  out += ",\"virtual\":true,\"tool\":\"sheet (dadedi-zod, native)\","
         "\"pageCount\":0,\"dims\":[],\"v\":";
  out += std::to_string(s.version);
  out += ",\"geom\":[],\"baseText\":[],\"curText\":[],\"ops\":[],\"replayMatch\":true,\"extent\":";
  out += extent;
  if (s.xlsx) out += notice_member(*s.xlsx, s.xlsx->active_sheet);
  out += '}';
  return out;
}

// The sheet a route works on: the "sheet" parameter taken as unsigned (a negative one is past the
// end) and limited to the last sheet, else the active sheet.
std::uint64_t choose_sheet(const XlsxSession& x, std::string_view query) {
  std::uint64_t index = x.active_sheet;
  if (auto n = qnum(query, "sheet")) index = static_cast<std::uint64_t>(*n);
  const std::uint64_t last = x.sheet_count == 0 ? 0 : x.sheet_count - 1;
  return std::min(index, last);
}

// The colour rule of the cell-style answer: "#RRGGBB" or null.
std::string color_json(const wb::Workbook& book, const std::optional<wb::Color>& c) {
  if (!c) return "null";
  auto argb = book.argb(*c);
  if (!argb) return "null";
  std::string_view s = *argb;
  if (s.size() == 8) s.remove_prefix(2);
  else if (s.size() != 6) return "null";
  for (char ch : s) {
    if (zaza::base::hex_digit(ch) < 0) return "null";
  }
  return "\"#" + std::string(s) + "\"";
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The text that, typed back into the cell, gives the same cell: the formula with "=", the stored
// value in its plain form (numbers in shortest round-trip form, so the number format is no part of
// it), and text that would read as something else behind an apostrophe.
std::string input_text(const wb::Workbook& book, const wb::Sheet& sh, const wb::Cell& cell) {
  if (auto f = sh.formula_of(cell)) return "=" + std::string(*f);
  if (cell.value.kind == wb::ValueKind::Number) {
    // The shortest form that reads back as this very number; typed input holds 15 significant
    // digits, so a number with more comes back rounded to them, as spreadsheets show it.
    const double n = cell.value.number;
    std::string shortest = zaza::base::fmt_shortest(n);
    const wb::Guess g = wb::Workbook::guess(shortest);
    if (g.value.kind == wb::ValueKind::Number && g.value.number == n && g.format.empty()) return shortest;
    return fmt::format("{:.15g}", n);
  }
  std::string plain = book.plain(sh, cell.value);
  if (cell.value.kind != wb::ValueKind::Text || plain.empty()) return plain;
  if (plain.front() == '\'' || plain.front() == '=' || wb::Workbook::guess(plain).value.kind != wb::ValueKind::Text) {
    return "'" + plain;
  }
  return plain;
}

struct Picked {
  std::uint64_t index = 0;
  const wb::Sheet* sheet = nullptr;
};

// Chooses and loads the sheet; an unreadable sheet is answered here.
std::optional<Resp> pick(XlsxSession& x, std::string_view query, Picked& out) {
  out.index = choose_sheet(x, query);
  if (auto st = load_sheet(x, out.index); !st) return load_failed(st);
  out.sheet = &x.book->sheet(out.index);
  return std::nullopt;
}

// r and c of the cell routes: both integers of at least 1.
std::optional<std::pair<std::uint32_t, std::uint32_t>> cell_arg(std::string_view query) {
  auto r = qnum(query, "r"), c = qnum(query, "c");
  if (!r || !c || *r < 1 || *c < 1 || *r > UINT32_MAX || *c > UINT32_MAX) return std::nullopt;
  return std::pair{static_cast<std::uint32_t>(*c), static_cast<std::uint32_t>(*r)};
}

Resp tile(XlsxSession& x, std::string_view query) {
  const TrimOnExit trim(kTrimFreeBytes);
  auto r0 = qnum(query, "r0"), c0 = qnum(query, "c0"), r1 = qnum(query, "r1"), c1 = qnum(query, "c1");
  if (!r0 || !c0 || !r1 || !c1 || *r0 < 1 || *c0 < 1 || *r1 < 1 || *c1 < 1) return Resp::text(400, "bad range");
  // One request may not ask for more than a bounded raster: reversed or oversized ranges are
  // refused before anything is rendered.
  if (*r1 < *r0 || *c1 < *c0 || *r1 - *r0 >= sheet::kMaxTileCells || *c1 - *c0 >= sheet::kMaxTileCells ||
      *r1 > UINT32_MAX || *c1 > UINT32_MAX) {
    return Resp::text(400, "bad range");
  }
  // The raster's size in thousandths of the 300-dpi size: the grid asks for its tiles at the
  // device pixels it shows them in; without it they come at 300 dpi.
  std::uint32_t scale = 1000;
  if (auto s = qnum(query, "s")) {
    if (*s < sheet::kMinTileScale || *s > sheet::kMaxTileScale) return Resp::text(400, "bad scale");
    scale = static_cast<std::uint32_t>(*s);
  }
  Picked p;
  if (auto bad = pick(x, query, p)) return std::move(*bad);
  const auto mode = sheet::SheetMode::tile(static_cast<std::uint32_t>(*r0), static_cast<std::uint32_t>(*c0),
                                           static_cast<std::uint32_t>(*r1), static_cast<std::uint32_t>(*c1), scale, true);
  // The overlays come from the package as it stands now (the work file carries the edits).
  namespace ov = dadedi_zod::sheet_overlays;
  const auto drawings = ov::drawings_for(view(x.work), p.index);
  // A chart's values on a sheet not opened yet would be missing (files need not cache them).
  for (const std::string& name : ov::chart_source_sheets(view(x.work), p.index)) {
    for (std::size_t i = 0; i < x.book->sheet_count(); ++i) {
      if (x.book->sheet_name(i) == name && !x.book->is_loaded(i)) (void)load_sheet(x, i);
    }
  }
  const auto charts = ov::sheet_charts(view(x.work), p.index, *x.book);
  const XlsxParts::Sheet& parts = parts_of(x, p.index);
  std::vector<sheet::SheetSpark> sparks;
  if (parts.sparklines) sparks = ov::sheet_sparklines(view(x.work), p.index, *x.book);
  sheet::SheetOutput out = sheet::render_sheet(*x.book, p.index, mode, drawings, charts, parts.icons, sparks);
  if (out.tile_vals) {
    x.tile_vals[fmt::format("{}-{}-{}-{}-{}", p.index, *r0, *c0, *r1, *c1)] = std::move(*out.tile_vals);
  } else {
    return Resp::text(400, "bad range");  // the raster would be too large
  }
  if (!out.tile_png) return Resp::text(500, "tile render failed");
  return Resp(200, "image/png", std::move(out.tile_png->png));
}

Resp tile_vals(XlsxSession& x, std::string_view query) {
  auto r0 = qnum(query, "r0"), c0 = qnum(query, "c0"), r1 = qnum(query, "r1"), c1 = qnum(query, "c1");
  if (!r0 || !c0 || !r1 || !c1) return Resp::json(200, "{\"vals\":[]}");
  // The index is validated like every other route's, so the key space stays that of the tiles.
  const std::uint64_t index = choose_sheet(x, query);
  auto it = x.tile_vals.find(fmt::format("{}-{}-{}-{}-{}", index, *r0, *c0, *r1, *c1));
  if (it == x.tile_vals.end()) return Resp::json(200, "{\"rendered\":false,\"vals\":[]}");
  return Resp::json(200, "{\"rendered\":true," + it->second.substr(1));
}

Resp cell_route(XlsxSession& x, std::string_view path, std::string_view query) {
  auto rc = cell_arg(query);
  if (!rc) return Resp::json(400, "{\"error\":\"bad r/c\"}");
  Picked p;
  if (auto bad = pick(x, query, p)) return std::move(*bad);
  const wb::Workbook& book = *x.book;
  const wb::Sheet& sh = *p.sheet;
  const wb::Cell* cell = sh.cell(rc->first, rc->second);
  if (path == "/xlsx-cell") {
    const std::string value = cell ? input_text(book, sh, *cell) : std::string();
    return Resp::json(200, "{\"ok\":true,\"value\":" + zaza::base::json_str(value) + "}");
  }
  if (path == "/xlsx-cellfmt") {
    std::string code;
    if (cell) code = std::string(book.style(cell->style).numfmt_code);
    return Resp::json(200, "{\"ok\":true,\"code\":" + zaza::base::json_str(code) + "}");
  }
  // "/xlsx-cellstyle"
  wb::Style st = cell ? book.style(cell->style) : wb::Style{};
  std::string size = "11", bold = "false", italic = "false", color = "null", fill = "null";
  if (st.font) {
    size = zaza::base::json_num(st.font->size.value_or(0));
    bold = st.font->bold ? "true" : "false";
    italic = st.font->italic ? "true" : "false";
    color = color_json(book, st.font->color);
  }
  if (st.fill && st.fill->pattern) fill = color_json(book, st.fill->pattern->fg);
  std::string halign = st.alignment ? st.alignment->horizontal : std::string();
  if (halign != "right" && halign != "left" && halign != "center") {
    // General: where the grid draws the value, by its kind.
    constexpr const char* kGeneral[] = {"left", "center", "right"};
    halign = cell ? kGeneral[static_cast<int>(sheet::general_align(cell->value))] : "left";
  }
  std::string valign = st.alignment ? st.alignment->vertical : std::string();
  if (valign != "top" && valign != "center") valign = "bottom";
  return Resp::json(200, fmt::format("{{\"ok\":true,\"size\":{},\"bold\":{},\"italic\":{},\"color\":{},\"fill\":{},"
                                     "\"halign\":\"{}\",\"valign\":\"{}\"}}",
                                     size, bold, italic, color, fill, halign, valign));
}

Resp sheet_route(AppState& s, std::string_view query) {
  XlsxSession& x = *s.xlsx;
  auto n = qnum(query, "sheet");
  if (!n || *n < 0 || static_cast<std::uint64_t>(*n) >= x.sheet_count) return Resp::json(400, "{\"error\":\"bad sheet index\"}");
  const std::uint64_t index = static_cast<std::uint64_t>(*n);
  if (auto st = load_sheet(x, index); !st) return load_failed(st);
  x.active_sheet = index;
  const std::string extent = extent_of(*x.book, x.upload, index);
  ++s.version;
  return Resp::json(200, fmt::format("{{\"ok\":true,\"sheet\":{},\"v\":{},\"extent\":{}{}}}", index, s.version, extent,
                                     notice_member(x, index)));
}

Resp snapshot(XlsxSession& x, std::string_view query) {
  Picked p;
  if (auto bad = pick(x, query, p)) return std::move(*bad);
  const wb::Sheet& sh = *p.sheet;
  // An optional range (r0, c0, r1, c1) limits the answer; then the input texts come along too, so
  // that a command reads the cells it rewrites in one request.
  std::uint64_t r0 = 1, c0 = 1, r1 = UINT64_MAX, c1 = UINT64_MAX;
  const bool ranged = qnum(query, "r0") && qnum(query, "c0") && qnum(query, "r1") && qnum(query, "c1");
  if (ranged) {
    r0 = static_cast<std::uint64_t>(std::max<std::int64_t>(1, *qnum(query, "r0")));
    c0 = static_cast<std::uint64_t>(std::max<std::int64_t>(1, *qnum(query, "c0")));
    r1 = static_cast<std::uint64_t>(std::max<std::int64_t>(0, *qnum(query, "r1")));
    c1 = static_cast<std::uint64_t>(std::max<std::int64_t>(0, *qnum(query, "c1")));
  }
  std::string formulas, values, inputs, nums;
  for (const wb::Cell& c : sh.cells) {
    if (c.row < r0 || c.row > r1 || c.col < c0 || c.col > c1) continue;
    if (auto f = sh.formula_of(c)) {
      if (!formulas.empty()) formulas += ',';
      formulas += fmt::format("[{},{},", c.col, c.row);
      zaza::base::append_json_str(formulas, "=" + std::string(*f));
      formulas += ']';
    }
    const std::string text = x.book->formatted(sh, c);
    if (!trim(text).empty()) {
      if (!values.empty()) values += ',';
      values += fmt::format("[{},{},", c.col, c.row);
      zaza::base::append_json_str(values, text);
      values += ']';
    }
    if (ranged && c.value.kind == wb::ValueKind::Number) {
      if (!nums.empty()) nums += ',';
      nums += fmt::format("[{},{},{}]", c.col, c.row, zaza::base::fmt_shortest(c.value.number));
    }
    if (ranged) {
      const std::string in = input_text(*x.book, sh, c);
      if (!in.empty()) {
        if (!inputs.empty()) inputs += ',';
        inputs += fmt::format("[{},{},", c.col, c.row);
        zaza::base::append_json_str(inputs, in);
        inputs += ']';
      }
    }
  }
  std::string out = "{\"ok\":true,\"formulas\":[" + formulas + "],\"values\":[" + values + "]";
  if (ranged) out += ",\"inputs\":[" + inputs + "],\"numbers\":[" + nums + "]";
  return Resp::json(200, out + "}");
}

Resp get(const Request& req, Session& session) {
  auto s = session.lock();
  if (!s->xlsx || !s->xlsx->book) return Resp::json(409, "{\"error\":\"no xlsx\"}");
  XlsxSession& x = *s->xlsx;
  const std::string_view path = req.path, query = req.query;
  if (path == "/xlsx-tile") return tile(x, query);
  if (path == "/xlsx-tile-vals") return tile_vals(x, query);
  if (path == "/xlsx-cell" || path == "/xlsx-cellfmt" || path == "/xlsx-cellstyle") return cell_route(x, path, query);
  if (path == "/xlsx-sheet") return sheet_route(*s, query);
  if (path == "/xlsx-snapshot") return snapshot(x, query);
  return Resp::text(404, "not found");
}

Resp to_csv(const Request& req, Session&) {
  if (req.body.empty() || req.body.size() > kMaxCsvUpload) return error_json(400, "empty or too large");
  // A reader fault on a damaged upload is contained here: the process and the session go on.
  try {
    auto csv = sheet::xlsx_to_csv(req.body);
    if (!csv) return error_json(422, "không đọc được bảng tính");
    return Resp(200, "text/csv; charset=utf-8", Bytes(csv->begin(), csv->end()));
  } catch (const std::exception&) {
    return error_json(422, "không đọc được bảng tính");
  }
}

}  // namespace

std::string bound_notice(const se::CalcReport& r, std::string_view when, std::string_view kept) {
  std::vector<std::string> parts;
  if (r.unreached) {
    parts.push_back(fmt::format("quá nhiều công thức để tính {}: đã dừng ở giới hạn, {} ô giữ giá trị {}", when, r.unreached, kept));
  }
  if (r.circular && !r.settled) {
    parts.push_back(fmt::format("{} ô phụ thuộc vào tham chiếu vòng: đã dừng tính sau {} lượt", r.circular, r.passes));
  }
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? "; " : "") + parts[i];
  return text;
}

Resp load_failed(const zaza::base::Status& st) { return engine_error("đọc xlsx: ", st); }

zaza::base::Status load_sheet(XlsxSession& x, std::uint64_t index) {
  if (auto st = x.book->load_sheet(index); !st) return st;
  if (!x.calc) x.calc = std::make_shared<se::OpenCalc>();
  if (!x.recalc) x.recalc = se::new_recalc_cache();
  x.calc->settle(*x.book, index, x.recalc.get());
  return {};
}

std::string extent_of(const wb::Workbook& book, const Bytes& bytes, std::uint64_t index) {
  // Drawings and charts of the package join the used range.
  namespace ov = dadedi_zod::sheet_overlays;
  const auto drawings = ov::drawings_for(view(bytes), index);
  const auto charts = ov::sheet_charts(view(bytes), index, book);
  sheet::SheetOutput out = sheet::render_sheet(book, index, sheet::SheetMode{}, drawings, charts, {}, {});
  return out.layout_json ? *out.layout_json : "{}";
}

void set_work(XlsxSession& x, Bytes bytes) {
  x.work = std::move(bytes);
  x.parts.reset();
}

std::optional<std::string> save_book(XlsxSession& x) {
  auto bytes = x.book->write();
  if (!bytes) return "write: " + bytes.error();
  set_work(x, std::move(*bytes));
  x.unwritten = false;
  return std::nullopt;
}

std::optional<std::string> write_pending(XlsxSession& x) {
  if (!x.unwritten || !x.book) return std::nullopt;
  return save_book(x);
}

Resp render(Session& session, std::string name, Bytes bytes) {
  const TrimOnExit trim(kTrimFreeBytes);
  // Reading and measuring need nothing of the session, so they happen before the lock; a
  // workbook that cannot be read leaves the open session as it was.
  auto book = wb::Workbook::read(view(bytes));
  if (!book) return read_failed(book.error());
  if (book->sheet_count() == 0) return error_json(500, "bảng tính không có trang nào");
  if (auto st = book->load_sheet(0); !st) return read_failed(st.error());
  auto shared = std::make_shared<wb::Workbook>(std::move(*book));
  auto calc = std::make_shared<se::OpenCalc>();
  // The formulas parsed to recalculate on opening stay parsed for the edits.
  auto recalc = se::new_recalc_cache();
  calc->settle(*shared, 0, recalc.get());
  // An edit reads every sheet (a formula may name any of them): a package of a size read quickly
  // has its other sheets read and settled here, with the rest of the open, so that its first edit
  // pays for its change alone. A larger one does not keep its first tile waiting for them.
  if (bytes.size() <= kEagerSheetsBytes) {
    for (std::size_t i = 1; i < shared->sheet_count(); ++i) {
      if (shared->load_sheet(i)) calc->settle(*shared, i, recalc.get());
    }
  }
  const std::string extent = extent_of(*shared, bytes, 0);
  // The fonts the first tile draws with are found here, with the rest of the open: a process's
  // first use reads the system's font folders.
  (void)dadedi_zod::font_context();

  auto s = session.lock();
  ++s->version;
  s->name = std::move(name);
  s->kind = "xlsx";
  s->doc_bytes = bytes;
  s->source_bytes.reset();
  s->pptx.reset();
  clear_document_view(*s);
  XlsxSession x;
  x.work = bytes;
  x.upload = std::move(bytes);
  x.sheet_count = shared->sheet_count();
  x.book = std::move(shared);
  x.calc = std::move(calc);
  x.recalc = std::move(recalc);
  s->xlsx = std::move(x);
  return Resp::json(200, payload(*s, extent));
}

Resp state(AppState& s) {
  XlsxSession& x = *s.xlsx;
  if (!x.book) return Resp::json(409, "{\"error\":\"no xlsx\"}");
  if (auto st = load_sheet(x, x.active_sheet); !st) return load_failed(st);
  return Resp::json(200, payload(s, extent_of(*x.book, x.upload, x.active_sheet)));
}

Resp pdf(const Bytes& upload) {
  const TrimOnExit trim;
  auto book = wb::Workbook::read(view(upload));
  if (!book) return read_failed(book.error());
  if (book->sheet_count() == 0) return error_json(500, "bảng tính không có trang nào");
  for (std::size_t i = 0; i < book->sheet_count(); ++i) {
    if (auto st = book->load_sheet(i); !st) return read_failed(st.error());
  }
  se::OpenCalc calc;
  calc.settle(*book, 0);
  sheet::SheetMode mode;
  mode.tag = sheet::SheetMode::Pdf;
  namespace ov = dadedi_zod::sheet_overlays;
  const auto drawings = ov::drawings_for(view(upload), 0);
  const auto charts = ov::sheet_charts(view(upload), 0, *book);
  const auto icons = ov::iconsets_for(view(upload), 0);
  const auto sparks = ov::sheet_sparklines(view(upload), 0, *book);
  sheet::SheetOutput out = sheet::render_sheet(*book, 0, mode, drawings, charts, icons, sparks);
  if (!out.pdf || out.pdf->empty()) return error_json(500, "pdf failed");
  return Resp(200, "application/pdf", std::move(*out.pdf));
}

OtherSessions sessions(OtherSessions base) {
  base.xlsx_render = render;
  base.xlsx_state = state;
  base.xlsx_download = [](AppState& s) -> std::optional<Bytes> {
    if (!s.xlsx) return std::nullopt;
    if (write_pending(*s.xlsx)) return std::nullopt;
    return s.xlsx->work;
  };
  return base;
}

void install_routes(Router& router) {
  (void)router.set("GET", "/xlsx-", get);
  (void)router.set("POST", "/xlsx-to-csv", to_csv);
}

}  // namespace zaza_vezuzo::httpd::xlsx
