// Typed input and recalculation; see sheet_edit.hpp.
#include <algorithm>
#include <cmath>
#include <memory>

#include "sheet_edit/sheet_edit.hpp"
#include "zaza/base/ascii.hpp"
#include "zaza/base/num.hpp"

namespace dadedi_zod::sheet_edit {

namespace {

// Columns of each sheet in the grid's coordinates; sheet k of the workbook (other than the one
// recalculated, which sits at 0) starts at (k + 1) * kSheetStride.
constexpr std::uint32_t kSheetStride = wb::kMaxCols;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::uint64_t key(std::uint32_t col, std::uint32_t row) { return (static_cast<std::uint64_t>(row) << 32) | col; }

GridCell grid_of(const wb::Workbook& book, const wb::Sheet& sh, const wb::CellValue& v) {
  GridCell g;
  g.text = book.plain(sh, v);
  if (v.kind == wb::ValueKind::Bool) g.kind = GridCell::Kind::Bool;
  else if (v.kind == wb::ValueKind::Error) g.kind = GridCell::Kind::Error;
  return g;
}

// The grid entry of a formula's result.
GridCell grid_of(const Value& v) {
  GridCell g;
  g.text = v.display();
  const Value& s = v.scalar();
  if (s.is_bool()) g.kind = GridCell::Kind::Bool;
  else if (s.is_error()) g.kind = GridCell::Kind::Error;
  return g;
}

// Stores a result as the cell's value, by its kind; true when the stored value changed.
bool store(wb::Workbook& book, wb::Sheet& sh, wb::Cell& c, const Value& result) {
  const Value& v = result.scalar();
  const wb::CellValue before = c.value;
  const std::string before_text = book.plain(sh, before);
  switch (v.kind()) {
    case Value::Kind::Num:
      if (!std::isfinite(v.number())) {
        sh.set_error(c, "#NUM!");
      } else {
        c.value = wb::CellValue{};
        c.value.kind = wb::ValueKind::Number;
        c.value.number = v.number();
      }
      break;
    case Value::Kind::Bool:
      c.value = wb::CellValue{};
      c.value.kind = wb::ValueKind::Bool;
      c.value.number = v.truth() ? 1 : 0;
      break;
    case Value::Kind::Text:
      if (before.kind == wb::ValueKind::Text && before_text == v.str()) return false;
      sh.set_text(c, v.str());
      break;
    case Value::Kind::Error:
      if (before.kind == wb::ValueKind::Error && before_text == v.error_text()) return false;
      sh.set_error(c, v.error_text());
      break;
    default:
      c.value = wb::CellValue{};
      break;
  }
  return before.kind != c.value.kind || book.plain(sh, c.value) != before_text;
}

struct Formula {
  std::uint32_t col, row;
  std::optional<calc::Expr> tree;  // none: blank formula
  bool unusable = false;          // cannot be read: its stored value is kept
};

}  // namespace

customfn::CustomFnRegistry& CUSTOM_FNS() {
  thread_local customfn::CustomFnRegistry registry;
  return registry;
}

void set_cell_input(wb::Workbook& book, wb::Sheet& sheet, wb::Cell& cell, std::string_view input) {
  sheet.edited = true;
  if (input.empty()) {
    cell.value = wb::CellValue{};
    sheet.clear_formula(cell);
  } else if (input.front() == '\'') {
    sheet.set_text(cell, std::string(input.substr(1)));
    sheet.clear_formula(cell);
  } else if (input.front() == '=') {
    sheet.set_formula(cell, std::string(input.substr(1)));
  } else {
    book.set_typed(sheet, cell, input);
    sheet.clear_formula(cell);
  }
}

// --- SheetGrid ---

SheetGrid::SheetGrid(const wb::Workbook& book, std::size_t sheet, const customfn::CustomFnRegistry* fns)
    : book_(book), sheet_(sheet), fns_(fns) {
  const wb::Sheet& sh = book.sheet(sheet);
  cols_ = sh.max_col;
  rows_ = sh.max_row;
  cells_.reserve(sh.cells.size());
  for (const wb::Cell& c : sh.cells) {
    if (c.value.kind == wb::ValueKind::Empty) continue;
    cells_.emplace(key(c.col - 1, c.row - 1), grid_of(book, sh, c.value));
  }
}

Value grid_value(const GridCell& g) {
  if (g.kind == GridCell::Kind::Bool) return Value::boolean(g.text == "TRUE");
  if (g.kind == GridCell::Kind::Error) return Value::error(g.text);
  std::string_view t = trim(g.text);
  if (t.empty()) return Value::empty();
  zaza::base::NumSyntax syn;
  syn.allow_special = true;
  if (auto n = zaza::base::parse_f64(t, syn)) return Value::num(*n);
  return Value::text(std::string(t));
}

Value SheetGrid::cell(std::uint32_t col, std::uint32_t row) const {
  if (col < kSheetStride) {
    if (col >= cols_ || row >= rows_) return Value::empty();
    auto it = cells_.find(key(col, row));
    return it == cells_.end() ? Value::empty() : grid_value(it->second);
  }
  // Another sheet: its stored values, read the same way.
  const std::size_t k = col / kSheetStride - 1;
  if (k >= book_.sheet_count() || !book_.is_loaded(k)) return Value::error("#REF!");
  const wb::Sheet& sh = book_.sheet(k);
  const wb::Cell* c = sh.cell(col % kSheetStride + 1, row + 1);
  if (!c || c->value.kind == wb::ValueKind::Empty) return Value::empty();
  return grid_value(grid_of(book_, sh, c->value));
}

std::optional<Value> SheetGrid::custom_fn(std::string_view name, std::span<const Value> args) const {
  if (!fns_) return std::nullopt;
  return fns_->call(name, args);
}

std::optional<calc::Pos> SheetGrid::extent() const {
  // Other sheets sit beyond the own sheet's columns, so only rows can be cut.
  std::uint32_t rows = rows_;
  for (std::size_t k = 0; k < book_.sheet_count(); ++k) {
    if (book_.is_loaded(k)) rows = std::max(rows, book_.sheet(k).max_row);
  }
  const std::uint64_t cols = static_cast<std::uint64_t>(book_.sheet_count() + 1) * kSheetStride;
  return calc::Pos{static_cast<std::uint32_t>(std::min<std::uint64_t>(cols, UINT32_MAX)), rows};
}

std::optional<std::uint32_t> SheetGrid::sheet_base(std::string_view name) const {
  for (std::size_t k = 0; k < book_.sheet_count(); ++k) {
    if (!zaza::base::ascii_iequals(book_.sheet_name(k), name)) continue;
    if (k == sheet_) return 0;
    if (!book_.is_loaded(k) || (k + 1) > UINT32_MAX / kSheetStride - 1) return std::nullopt;
    return static_cast<std::uint32_t>((k + 1) * kSheetStride);
  }
  return std::nullopt;
}

const GridCell* SheetGrid::at(std::uint32_t col, std::uint32_t row) const {
  auto it = cells_.find(key(col, row));
  return it == cells_.end() ? nullptr : &it->second;
}

void SheetGrid::set(std::uint32_t col, std::uint32_t row, GridCell v) {
  cols_ = std::max(cols_, col + 1);
  rows_ = std::max(rows_, row + 1);
  if (v.text.empty() && v.kind == GridCell::Kind::Text) cells_.erase(key(col, row));
  else cells_[key(col, row)] = std::move(v);
}

// --- recalculation ---

bool recalc_sheet(wb::Workbook& book, std::size_t index) {
  if (!book.is_loaded(index)) return false;
  wb::Sheet& sh = book.sheet_mut(index);
  if (sh.max_row == 0 || sh.max_col == 0) return false;
  const customfn::CustomFnRegistry& fns = CUSTOM_FNS();
  SheetGrid grid(book, index, fns.empty() ? nullptr : &fns);

  std::vector<Formula> list;
  for (const wb::Cell& c : sh.cells) {
    auto f = sh.formula_of(c);
    if (!f) continue;
    Formula item{c.col, c.row, std::nullopt, false};
    std::string_view text = *f;
    if (!text.empty() && text.front() == '=') text.remove_prefix(1);
    if (!trim(text).empty()) {
      auto toks = calc::tokenize(text);
      if (!toks) {
        item.unusable = true;
      } else {
        calc::Parser p(std::move(*toks));
        auto tree = p.parse_expr(0);
        if (!tree || !p.at_end()) {
          item.unusable = true;
        } else {
          calc::place_sheets(*tree, grid);
          item.tree = std::move(*tree);
        }
      }
    }
    list.push_back(std::move(item));
  }
  if (list.empty()) return false;

  auto evaluate = [&](const Formula& f) {
    calc::HERE = calc::Pos{f.col - 1, f.row - 1};
    Value v = f.tree ? calc::eval_expr(*f.tree, grid) : Value::empty();
    calc::HERE.reset();
    return v;
  };
  // A formula the engine cannot read or whose function or name it does not know keeps the
  // value stored for it (values of the web client's own functions among them).
  auto kept = [](const Value& v) { return v.scalar().is_error() && v.scalar().error_text() == "#NAME?"; };

  const std::size_t bound = std::min<std::size_t>(list.size(), 64) + 2;
  std::vector<std::optional<Value>> results(list.size());
  bool changed = true;
  for (std::size_t pass = 0; pass < bound && changed; ++pass) {
    changed = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const Formula& f = list[i];
      if (f.unusable) continue;
      Value v = evaluate(f);
      if (kept(v)) continue;
      GridCell g = grid_of(v);
      const GridCell* cur = grid.at(f.col - 1, f.row - 1);
      const bool same = cur ? *cur == g : (g.text.empty() && g.kind == GridCell::Kind::Text);
      if (!same) {
        grid.set(f.col - 1, f.row - 1, g);
        changed = true;
      }
      results[i] = std::move(v);
    }
  }
  // A sheet whose values all stay as they were is not marked for rewriting.
  const bool was_edited = sh.edited;
  bool stored = false;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!results[i]) continue;
    wb::Cell& c = sh.cell_mut(list[i].col, list[i].row);
    stored = store(book, sh, c, *results[i]) || stored;
  }
  // Spilling: array results fill the free cells below and to the right of their formula.
  std::vector<std::pair<std::uint64_t, bool>> formula_at;
  formula_at.reserve(list.size());
  for (const Formula& f : list) formula_at.emplace_back(key(f.col, f.row), true);
  std::sort(formula_at.begin(), formula_at.end());
  auto is_formula = [&](std::uint32_t col, std::uint32_t row) {
    return std::binary_search(formula_at.begin(), formula_at.end(), std::pair{key(col, row), true});
  };
  for (const Formula& f : list) {
    if (f.unusable || !f.tree) continue;
    Value v = evaluate(f);
    if (!v.is_array()) continue;
    const auto& rows = v.rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      for (std::size_t j = 0; j < rows[i].size(); ++j) {
        if (i == 0 && j == 0) continue;
        const std::uint64_t col = f.col + j, row = f.row + i;
        if (col > wb::kMaxCols || row > wb::kMaxRows) continue;
        const auto c32 = static_cast<std::uint32_t>(col), r32 = static_cast<std::uint32_t>(row);
        if (is_formula(c32, r32)) continue;
        if (const GridCell* g = grid.at(c32 - 1, r32 - 1); g && !g->text.empty()) continue;
        wb::Cell& target = sh.cell_mut(c32, r32);
        sh.clear_formula(target);
        stored = store(book, sh, target, rows[i][j]) || stored;
      }
    }
  }
  if (!stored) sh.edited = was_edited;
  return stored;
}

void recalc_book(wb::Workbook& book, std::size_t index) {
  bool changed = recalc_sheet(book, index);
  auto crosses = [&](std::size_t k) {
    if (!book.is_loaded(k)) return false;
    const wb::Sheet& sh = book.sheet(k);
    for (const wb::Cell& c : sh.cells) {
      if (auto f = sh.formula_of(c); f && f->find('!') != std::string_view::npos) return true;
    }
    return false;
  };
  std::vector<std::size_t> linked;
  for (std::size_t k = 0; k < book.sheet_count(); ++k) if (crosses(k)) linked.push_back(k);
  for (int round = 0; round < 4 && changed && !linked.empty(); ++round) {
    changed = false;
    for (std::size_t k : linked) changed = recalc_sheet(book, k) || changed;
  }
}

}  // namespace dadedi_zod::sheet_edit
