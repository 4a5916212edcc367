// Recalculation in the order of dependencies; see sheet_edit.hpp.
//
// Formulas are computed on demand: a formula that reads a cell whose formula is not computed yet
// computes that one first, so each formula is evaluated once whatever order the sheet lists them
// in, and references through ranges, defined names, OFFSET and other sheets need no graph built
// beforehand. A formula met again while it is being computed closes a circle: it answers its
// current value, and the formulas on and behind the circle are computed again in further passes
// until they settle or the pass bound is reached. A chain of formulas waiting on one another is
// bounded in depth, because each link is a nest of calls on the stack: past the bound the formula
// asked for is computed on its own first, and the chain is then taken up again.
#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

#include "sheet_edit/sheet_edit.hpp"
#include "zaza/base/ascii.hpp"
#include "zaza/base/clock.hpp"
#include "zaza/base/env.hpp"
#include "zaza/base/num.hpp"

namespace dadedi_zod::sheet_edit {

namespace {

// Columns of sheet k answer at (k + 1) * kStride; columns below kStride are the sheet of the
// formula being computed, as unqualified references name it.
constexpr std::uint32_t kStride = wb::kMaxCols;
constexpr std::uint32_t kNone = UINT32_MAX;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// How formulas read a stored value: booleans and errors as themselves; a text as the number it
// writes when typing it would give that number (" 42 " is 42, but "00123" and a 16-digit code stay
// text, as typing keeps them), else as the text exactly as stored, white space and all, so that
// LEN, MID and the other text functions see what the cell shows.
Value stored_value(const wb::Workbook& book, const wb::Sheet& sh, const wb::CellValue& v) {
  switch (v.kind) {
    case wb::ValueKind::Number: return Value::num(v.number);
    case wb::ValueKind::Bool: return Value::boolean(v.number != 0);
    case wb::ValueKind::Error: return Value::error(book.plain(sh, v));
    case wb::ValueKind::Text: {
      const wb::RichText* rich = book.rich_of(sh, v);
      if (!rich || rich->text.empty()) return Value::empty();
      std::string_view t = trim(rich->text);
      zaza::base::NumSyntax syn;
      syn.allow_special = true;
      if (auto n = t.empty() ? std::nullopt : zaza::base::parse_f64(t, syn)) {
        if (!std::isfinite(*n) || wb::Workbook::guess(t).value.kind == wb::ValueKind::Number) return Value::num(*n);
      }
      return Value::text(rich->text);
    }
    case wb::ValueKind::Empty: break;
  }
  return Value::empty();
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

bool has_formula(const wb::Sheet& sh) {
  return std::any_of(sh.cells.begin(), sh.cells.end(), [](const wb::Cell& c) { return c.formula != wb::kNoFormula; });
}

// A formula whose result the file does not hold, or a package that asks for recalculation.
bool needs_recalc(const wb::Workbook& book, const wb::Sheet& sh) {
  if (book.full_calc_on_load()) return has_formula(sh);
  return std::any_of(sh.cells.begin(), sh.cells.end(), [](const wb::Cell& c) {
    return c.formula != wb::kNoFormula && c.value.kind == wb::ValueKind::Empty;
  });
}

// Formulas whose values may follow from another sheet: they name one, or a defined name.
bool reads_elsewhere(const wb::Workbook& book, const wb::Sheet& sh) {
  const bool names = !book.defined_names().empty();
  return std::any_of(sh.cells.begin(), sh.cells.end(), [&](const wb::Cell& c) {
    auto f = sh.formula_of(c);
    return f && (names || f->find('!') != std::string_view::npos);
  });
}

// The serial day of "2024-01-15" or of a day number, as ZAZA_TODAY gives today in tests.
std::optional<double> day_of(std::string_view text) {
  if (auto n = zaza::base::parse_f64(text); n && std::isfinite(*n) && std::fabs(*n) < 3e6) return std::floor(*n);
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto y = zaza::base::parse_u64(text.substr(0, 4), false), m = zaza::base::parse_u64(text.substr(5, 2), false),
       d = zaza::base::parse_u64(text.substr(8, 2), false);
  if (!y || !m || !d || *m < 1 || *m > 12 || *d < 1 || *d > 31) return std::nullopt;
  return calc::excel_serial(static_cast<std::int64_t>(*y), static_cast<std::int64_t>(*m), static_cast<std::int64_t>(*d));
}

class Engine {
 public:
  Engine(wb::Workbook& book, const CalcLimits& limits) : book_(book), limits_(limits), res_(*this) {
    sheets_.resize(book.sheet_count());
    for (std::size_t k = 0; k < book.sheet_count(); ++k) {
      sheet_index_.emplace(zaza::base::ascii_upper(book.sheet_name(k)), static_cast<std::uint32_t>(k));
    }
    const customfn::CustomFnRegistry& fns = CUSTOM_FNS();
    fns_ = fns.empty() ? nullptr : &fns;
    read_names();
  }

  // Called when a read reaches a sheet for the first time in this recalculation (loaded first
  // when it was not); it may take the sheet's formulas in.
  std::function<void(std::size_t)> first_touch;

  // Makes the formulas of a loaded sheet part of this recalculation (once).
  void take(std::size_t k) {
    if (k >= sheets_.size() || sheets_[k].taken || !book_.is_loaded(k)) return;
    SheetState& s = sheets_[k];
    s.taken = true;
    s.touched = true;
    const wb::Sheet& sh = book_.sheet(k);
    s.node_at.assign(sh.cells.size(), kNone);
    for (std::size_t i = 0; i < sh.cells.size(); ++i) {
      const wb::Cell& c = sh.cells[i];
      if (c.formula == wb::kNoFormula || !sh.formula_of(c)) continue;
      s.node_at[i] = static_cast<std::uint32_t>(nodes_.size());
      Node n;
      n.sheet = static_cast<std::uint32_t>(k);
      n.cell = static_cast<std::uint32_t>(i);
      n.value = stored_value(book_, sh, c.value);
      nodes_.push_back(std::move(n));
    }
  }
  bool empty() const { return nodes_.empty(); }

  // Leaves to be computed only the formulas that read a changed cell, directly, through a range
  // or a name, or through other formulas that do, and those that read the clock or chance or
  // choose their cells while computing (and what reads them); the others keep their values.
  // False when that cannot be told here (a formula that may spill an array over other cells,
  // functions added by the user, a range index past its bound): then every formula is computed.
  bool only_after(std::span<const CellAt> changed) {
    if (fns_) return false;
    struct RangeDep {
      std::uint32_t sheet, c0, r0, c1, r1, node;
    };
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cell_deps;
    std::vector<RangeDep> range_deps;
    std::vector<std::uint32_t> dirty;
    std::vector<std::uint8_t> is_dirty(nodes_.size(), 0);
    auto cell_key = [](std::uint64_t sheet, std::uint64_t col, std::uint64_t row) { return (sheet << 52) | (col << 24) | row; };
    auto mark = [&](std::uint32_t n) {
      if (is_dirty[n]) return;
      is_dirty[n] = 1;
      dirty.push_back(n);
    };
    for (std::uint32_t n = 0; n < nodes_.size(); ++n) {
      auto tree = tree_of(nodes_[n]);
      if (!tree) continue;  // kept as stored whatever it reads
      const std::uint32_t own = nodes_[n].sheet;
      current_ = own;
      bool always = false, spills = false;
      std::function<void(const calc::Expr&)> walk = [&](const calc::Expr& e) {
        using K = calc::Expr::Kind;
        auto sheet_col = [&](std::uint32_t col) -> std::pair<std::uint32_t, std::uint32_t> {
          return col >= kStride ? std::pair{col / kStride - 1, col % kStride} : std::pair{own, col};
        };
        auto add_range = [&](calc::Pos a, calc::Pos b) {
          const auto [sa, ca] = sheet_col(a.first);
          const auto [sb, cb] = sheet_col(b.first);
          if (sa != sb) {
            always = true;  // a range across sheets: read as changed whenever anything is
            return;
          }
          range_deps.push_back({sa, std::min(ca, cb), std::min(a.second, b.second), std::max(ca, cb), std::max(a.second, b.second), n});
        };
        switch (e.kind) {
          case K::Ref: {
            const auto [sh, col] = sheet_col(e.a.first);
            if (col < wb::kMaxCols && e.a.second < wb::kMaxRows) cell_deps[cell_key(sh, col, e.a.second)].push_back(n);
            break;
          }
          case K::Range: add_range(e.a, e.b); break;
          case K::Name:
            if (auto range = name(e.text)) add_range(range->first, range->second);
            break;
          case K::Call:
            if (e.text == "NOW" || e.text == "TODAY" || e.text == "RAND" || e.text == "OFFSET") always = true;
            if (e.text == "FILTER" || e.text == "UNIQUE" || e.text == "SORT" || e.text == "QUERY") spills = true;
            break;
          default: break;
        }
        for (const calc::Expr& x : e.args) walk(x);
      };
      walk(*tree);
      current_ = 0;
      if (spills) return false;
      if (always) mark(n);
    }
    // The changed cells, and the cells of formulas found to change, in turn: whatever reads one
    // of them changes too.
    std::vector<std::uint64_t> cells;
    for (const CellAt& c : changed) {
      if (c.sheet >= sheets_.size() || c.col == 0 || c.row == 0 || c.col > wb::kMaxCols || c.row > wb::kMaxRows) continue;
      cells.push_back(cell_key(c.sheet, c.col - 1, c.row - 1));
      if (!sheets_[c.sheet].taken) continue;
      // A cell given a formula is computed itself.
      const wb::Sheet& sh = book_.sheet(c.sheet);
      if (const wb::Cell* cell = sh.cell(c.col, c.row)) {
        const std::size_t i = static_cast<std::size_t>(cell - sh.cells.data());
        if (i < sheets_[c.sheet].node_at.size() && sheets_[c.sheet].node_at[i] != kNone) mark(sheets_[c.sheet].node_at[i]);
      }
    }
    std::size_t seen = 0;
    // Ranges are tested against each changed cell; past this many tests the whole book is cheaper.
    std::uint64_t budget = 50'000'000;
    for (std::size_t i = 0; i < cells.size() || seen < dirty.size();) {
      if (seen < dirty.size()) {
        const Node& d = nodes_[dirty[seen++]];
        const wb::Cell& c = book_.sheet(d.sheet).cells[d.cell];
        cells.push_back(cell_key(d.sheet, c.col - 1, c.row - 1));
        continue;
      }
      const std::uint64_t k = cells[i++];
      if (auto it = cell_deps.find(k); it != cell_deps.end()) {
        for (std::uint32_t n : it->second) mark(n);
      }
      const std::uint32_t sheet = static_cast<std::uint32_t>(k >> 52), col = static_cast<std::uint32_t>((k >> 24) & 0xFFFFFFF),
                          row = static_cast<std::uint32_t>(k & 0xFFFFFF);
      if (range_deps.size() > budget) return false;
      budget -= range_deps.size();
      for (const RangeDep& r : range_deps) {
        if (r.sheet == sheet && col >= r.c0 && col <= r.c1 && row >= r.r0 && row <= r.r1) mark(r.node);
      }
    }
    for (std::uint32_t n = 0; n < nodes_.size(); ++n) {
      if (is_dirty[n]) continue;
      nodes_[n].clean = true;
      nodes_[n].st = St::Done;
    }
    return true;
  }
  bool taken(std::size_t k) const { return k < sheets_.size() && sheets_[k].taken; }
  // Whether finish wrote or cleared values of spills: formulas that read them read the old ones.
  bool spill_changed() const { return spill_changed_; }

  void run() {
    pass_ = 1;
    // Sheets taken while this runs append their formulas; the loop reaches them too.
    for (std::uint32_t i = 0; i < nodes_.size() && !stop_; ++i) drive(i);
    std::vector<std::uint32_t> circle;
    for (std::uint32_t i = 0; i < nodes_.size(); ++i) {
      if (nodes_[i].tainted && !nodes_[i].kept) circle.push_back(i);
    }
    if (circle.empty()) return;
    // The bound of passes in formula order: one more than the formulas need to settle a chain
    // of up to 64, so a circle that does not settle stops after a bounded number.
    const std::uint32_t bound = static_cast<std::uint32_t>(std::min<std::size_t>(nodes_.size(), 64) + 2);
    bool changed = true;
    while (changed && pass_ < bound && !stop_) {
      ++pass_;
      changed_ = false;
      for (std::uint32_t i : circle) nodes_[i].st = St::Fresh;
      for (std::uint32_t i : circle) drive(i);
      changed = changed_;
    }
    settled_ = !changed;
  }

  // Stores the computed values and spills array results; what was done, sheet by sheet.
  std::vector<CalcReport> finish(bool& changed) {
    std::vector<CalcReport> out(sheets_.size());
    std::vector<bool> was_edited(sheets_.size()), stored(sheets_.size());
    for (std::size_t k = 0; k < sheets_.size(); ++k) {
      if (!sheets_[k].taken) continue;
      was_edited[k] = book_.sheet(k).edited;
      out[k].passes = pass_;
    }
    for (const Node& n : nodes_) {
      if (n.clean) continue;
      CalcReport& r = out[n.sheet];
      if (n.tainted) ++r.circular;
      // A sheet whose values still moved in the last pass has not settled.
      if (!settled_ && n.moved == pass_) r.settled = false;
      if (n.kept) {
        ++r.kept;
      } else if (!n.computed) {
        ++r.unreached;
      } else {
        ++r.computed;
        wb::Sheet& sh = book_.sheet_mut(n.sheet);
        if (store(book_, sh, sh.cells[n.cell], n.value)) stored[n.sheet] = true;
      }
    }
    // Spilling: an array result fills the cells below and to the right of its formula that are
    // free (empty, or holding what a spill put there). What a formula spilled before is cleared
    // first, so that a result that changed or shrank leaves no old values behind; so is the spill
    // of a formula typed over. A spill creates cells and so moves the indices of the cells after
    // it: every anchor is taken before the first spill, and nothing indexes the cells after this
    // point.
    struct Anchor {
      const Node* node;
      std::uint32_t col, row;
    };
    std::vector<Anchor> anchors;
    for (const Node& n : nodes_) {
      if (!n.computed || n.kept) continue;
      const wb::Cell& c = book_.sheet(n.sheet).cells[n.cell];
      anchors.push_back({&n, c.col, c.row});
    }
    spill_changed_ = false;
    for (std::size_t k = 0; k < sheets_.size(); ++k) {
      if (!sheets_[k].taken) continue;
      wb::Sheet& sh = book_.sheet_mut(k);
      std::erase_if(sh.spills, [&](const wb::SpillArea& a) {
        const wb::Cell* c = sh.cell(a.col, a.row);
        if (c && c->formula != wb::kNoFormula) return false;
        if (clear_spill(sh, a)) stored[k] = spill_changed_ = true;
        return true;
      });
    }
    for (const Anchor& a : anchors) {
      const Node& n = *a.node;
      wb::Sheet& sh = book_.sheet_mut(n.sheet);
      auto old = std::find_if(sh.spills.begin(), sh.spills.end(), [&](const wb::SpillArea& s) { return s.col == a.col && s.row == a.row; });
      if (old != sh.spills.end()) {
        if (clear_spill(sh, *old)) stored[n.sheet] = spill_changed_ = true;
        sh.spills.erase(old);
      }
      if (!n.value.is_array()) continue;
      const std::uint32_t fcol = a.col, frow = a.row;
      const auto& rows = n.value.rows();
      wb::SpillArea area{fcol, frow, 0, static_cast<std::uint32_t>(std::min<std::size_t>(rows.size(), wb::kMaxRows))};
      for (std::size_t i = 0; i < rows.size(); ++i) {
        area.cols = static_cast<std::uint32_t>(std::max<std::size_t>(area.cols, std::min<std::size_t>(rows[i].size(), wb::kMaxCols)));
        for (std::size_t j = 0; j < rows[i].size(); ++j) {
          if (i == 0 && j == 0) continue;
          const std::uint64_t col = fcol + j, row = frow + i;
          if (col > wb::kMaxCols || row > wb::kMaxRows) continue;
          const auto c32 = static_cast<std::uint32_t>(col), r32 = static_cast<std::uint32_t>(row);
          if (const wb::Cell* t = sh.cell(c32, r32);
              t && (t->formula != wb::kNoFormula || (!t->value.spilled && !book_.plain(sh, t->value).empty()))) {
            continue;
          }
          wb::Cell& target = sh.cell_mut(c32, r32);
          sh.clear_formula(target);
          if (store(book_, sh, target, rows[i][j])) stored[n.sheet] = spill_changed_ = true;
          target.value.spilled = true;
        }
      }
      if (area.rows > 1 || area.cols > 1) sh.spills.push_back(area);
    }
    changed = false;
    for (std::size_t k = 0; k < sheets_.size(); ++k) {
      if (!sheets_[k].taken) continue;
      // A sheet whose values all stay as they were is not marked for rewriting.
      if (stored[k]) {
        book_.sheet_mut(k).edited = true;
        changed = true;
      } else {
        book_.sheet_mut(k).edited = was_edited[k];
      }
    }
    return out;
  }

 private:
  enum class St : std::uint8_t { Fresh, Busy, Done };
  struct Node {
    std::uint32_t sheet = 0, cell = 0;  // the sheet, the index of its cell in the sheet's cells
    St st = St::Fresh;
    bool pending = false;   // waiting on the work list for a deeper formula to be computed
    bool computed = false;  // its value is computed (else it is the stored one)
    bool kept = false;      // cannot be computed here: keeps the stored value
    bool tainted = false;   // on or behind a circular reference
    bool clean = false;     // reads nothing that changed: keeps its value, not computed
    std::uint32_t moved = 0;  // the last pass that changed its value
    Value value;            // the current value: the stored one until computed
  };
  struct SheetState {
    bool touched = false, taken = false;
    std::vector<std::uint32_t> node_at;  // by index of the sheet's cells: its node or kNone
  };
  struct NameRef {
    std::optional<std::uint32_t> local;  // the sheet the name belongs to; none: the workbook
    calc::Corners range;
  };

  // Empties the cells a spill filled (those still marked as its); true when one held a value.
  bool clear_spill(wb::Sheet& sh, const wb::SpillArea& a) {
    bool cleared = false;
    const std::uint64_t last_row = std::min<std::uint64_t>(std::uint64_t(a.row) + a.rows - 1, sh.max_row);
    const std::uint64_t last_col = std::uint64_t(a.col) + a.cols - 1;
    for (std::uint64_t r = a.row; r <= last_row; ++r) {
      for (const wb::Cell& c : sh.row_cells(static_cast<std::uint32_t>(r))) {
        if (c.col < a.col || c.col > last_col || !c.value.spilled || c.formula != wb::kNoFormula) continue;
        wb::Cell& m = sh.cells[static_cast<std::size_t>(&c - sh.cells.data())];
        if (!book_.plain(sh, m.value).empty()) cleared = true;
        m.value = wb::CellValue{};
      }
    }
    return cleared;
  }

  // The engine's view for the formula engine; everything it asks comes back here.
  class Res : public calc::Resolver {
   public:
    explicit Res(Engine& e) : e_(e) {}
    Value cell(std::uint32_t col, std::uint32_t row) const override { return e_.read(col, row); }
    std::optional<calc::Corners> name(std::string_view name) const override { return e_.name(name); }
    std::optional<Value> custom_fn(std::string_view name, std::span<const Value> args) const override {
      if (!e_.fns_) return std::nullopt;
      return e_.fns_->call(name, args);
    }
    std::optional<calc::Pos> extent() const override { return e_.extent(); }
    std::optional<std::uint32_t> sheet_base(std::string_view sheet) const override { return e_.sheet_base(sheet); }
    std::optional<double> now() const override { return e_.now(); }
    std::optional<double> random() const override { return e_.random(); }

   private:
    Engine& e_;
  };

  wb::Workbook& book_;
  CalcLimits limits_;
  Res res_;
  const customfn::CustomFnRegistry* fns_ = nullptr;
  std::vector<SheetState> sheets_;
  std::vector<Node> nodes_;
  std::unordered_map<std::string, std::vector<NameRef>> names_;
  std::unordered_map<std::string, std::uint32_t> sheet_index_;  // by name in ASCII upper case
  std::size_t current_ = 0;     // the sheet of the formula being computed
  std::uint32_t nesting_ = 0;   // expression depth of the formulas being computed
  std::uint64_t evals_ = 0, reads_ = 0;
  std::uint32_t pass_ = 0;
  bool settled_ = true, changed_ = false;
  bool spill_changed_ = false;  // the last finish wrote or cleared spilled values
  bool taint_ = false;          // the formula being computed read a circle
  bool abort_ = false;          // a chain grew too deep: unwinding to the work list
  bool stop_ = false;           // a bound is reached
  std::uint32_t deep_ = kNone;  // the formula the chain stopped at
  std::optional<std::optional<double>> now_;
  std::optional<std::mt19937_64> rng_;

  // Defined names that give a range: "Sheet1!$A$1:$B$9", "'My sheet'!$C$3", or a range of the
  // sheet a formula stands on. Constants, formulas and unions are not ranges: they stay unknown.
  void read_names() {
    for (const wb::DefinedName& dn : book_.defined_names()) {
      std::string_view ref = trim(dn.ref);
      if (!ref.empty() && ref.front() == '=') ref.remove_prefix(1);
      if (ref.find(',') != std::string_view::npos) continue;
      std::uint32_t base = 0;
      if (std::size_t bang = ref.rfind('!'); bang != std::string_view::npos) {
        std::string sheet;
        std::string_view s = ref.substr(0, bang);
        if (s.size() >= 2 && s.front() == '\'' && s.back() == '\'') {
          s = s.substr(1, s.size() - 2);
          for (std::size_t i = 0; i < s.size(); ++i) {
            sheet += s[i];
            if (s[i] == '\'' && i + 1 < s.size() && s[i + 1] == '\'') ++i;
          }
        } else {
          sheet = std::string(s);
        }
        auto b = sheet_base(sheet);
        if (!b) continue;
        base = *b;
      }
      auto range = calc::parse_addr(ref);
      if (!range || range->first.first >= kStride || range->second.first >= kStride) continue;
      range->first.first += base;
      range->second.first += base;
      names_[zaza::base::ascii_upper(dn.name)].push_back(NameRef{dn.local_sheet, *range});
    }
  }

  std::optional<calc::Corners> name(std::string_view text) const {
    auto it = names_.find(zaza::base::ascii_upper(text));
    if (it == names_.end()) return std::nullopt;
    const NameRef* global = nullptr;
    for (const NameRef& n : it->second) {
      if (n.local && *n.local == current_) return n.range;
      if (!n.local && !global) global = &n;
    }
    if (!global) return std::nullopt;
    return global->range;
  }

  std::optional<std::uint32_t> sheet_base(std::string_view sheet) const {
    auto it = sheet_index_.find(zaza::base::ascii_upper(sheet));
    if (it == sheet_index_.end()) return std::nullopt;
    return (it->second + 1) * kStride;
  }

  // Other sheets sit beyond the columns of the formula's own, so only rows can be cut.
  std::optional<calc::Pos> extent() const {
    std::uint32_t rows = 0;
    for (std::size_t k = 0; k < book_.sheet_count(); ++k) {
      if (book_.is_loaded(k)) rows = std::max(rows, book_.sheet(k).max_row);
    }
    const std::uint64_t cols = static_cast<std::uint64_t>(book_.sheet_count() + 1) * kStride;
    return calc::Pos{static_cast<std::uint32_t>(std::min<std::uint64_t>(cols, UINT32_MAX)), rows};
  }

  // One clock reading for the whole recalculation, so every TODAY agrees.
  std::optional<double> now() {
    if (!now_) {
      std::optional<double> t;
      if (auto fixed = zaza::base::env_text("ZAZA_TODAY")) {
        t = day_of(*fixed);
      } else if (auto lt = zaza::base::local_now()) {
        t = calc::excel_serial(lt->year, lt->month, lt->day) + (lt->hour * 3600.0 + lt->minute * 60.0 + lt->second) / 86400.0;
      }
      if (t && book_.date1904()) *t -= 1462;
      now_ = t;
    }
    return *now_;
  }

  std::optional<double> random() {
    if (!rng_) {
      auto seed = zaza::base::random_seed();
      if (!seed) return std::nullopt;
      rng_.emplace(*seed);
    }
    return std::uniform_real_distribution<double>(0.0, 1.0)(*rng_);
  }

  // A sheet a read reaches: loaded (once) and announced; false when it cannot be read.
  bool touch(std::size_t k) {
    if (k >= sheets_.size()) return false;
    if (!sheets_[k].touched) {
      sheets_[k].touched = true;
      if (!book_.is_loaded(k)) (void)book_.load_sheet(k);
      if (book_.is_loaded(k) && first_touch) first_touch(k);
    }
    return book_.is_loaded(k);
  }

  Value read(std::uint32_t col, std::uint32_t row) {
    // Past a bound, or while unwinding, the value no longer matters: it is thrown away.
    if (++reads_ > limits_.max_reads) stop_ = true;
    if (stop_ || abort_) return Value::error("#N/A");
    std::size_t k = current_;
    if (col >= kStride) {
      k = col / kStride - 1;
      col %= kStride;
    }
    if (!touch(k)) return Value::error("#REF!");
    const wb::Sheet& sh = book_.sheet(k);
    if (col >= sh.max_col || row >= sh.max_row) return Value::empty();
    const wb::Cell* c = sh.cell(col + 1, row + 1);
    if (!c) return Value::empty();
    const std::vector<std::uint32_t>& at = sheets_[k].node_at;
    const std::size_t index = static_cast<std::size_t>(c - sh.cells.data());
    if (index < at.size() && at[index] != kNone) return node_value(at[index]);
    return stored_value(book_, sh, c->value);
  }

  Value node_value(std::uint32_t n) {
    if (nodes_[n].st == St::Fresh && !nodes_[n].pending) {
      evaluate(n);
      if (abort_ || stop_) return Value::error("#N/A");
    } else if (nodes_[n].st != St::Done) {
      // Being computed, here or lower on the work list: a circle. Its value so far.
      nodes_[n].tainted = true;
    }
    const Node& d = nodes_[n];
    if (d.tainted) taint_ = true;
    return d.value.scalar();
  }

  // The formula's tree with sheet names turned into column offsets. A reference beyond the last
  // column of the grid is a defined name written like one ("Rate2"), or no cell at all.
  std::optional<calc::Expr> tree_of(const Node& n) {
    const wb::Sheet& sh = book_.sheet(n.sheet);
    std::string_view text = *sh.formula_of(sh.cells[n.cell]);
    if (!text.empty() && text.front() == '=') text.remove_prefix(1);
    calc::Expr e;
    if (trim(text).empty()) {
      e.kind = calc::Expr::Kind::Str;  // a blank formula: replaced by an empty value below
      e.depth = 0;
      return e;
    }
    auto toks = calc::tokenize(text);
    if (!toks) return std::nullopt;
    calc::Parser p(std::move(*toks));
    auto tree = p.parse_expr(0);
    if (!tree || !p.at_end()) return std::nullopt;
    beyond_grid(*tree);
    calc::place_sheets(*tree, res_);
    return std::move(*tree);
  }

  void beyond_grid(calc::Expr& e) {
    using K = calc::Expr::Kind;
    if (e.kind == K::Ref || e.kind == K::Range) {
      if (e.a.first < kStride && e.b.first < kStride) return;
      if (e.kind == K::Ref && e.text.empty()) {
        e.kind = K::Name;
        e.text = calc::col_letters(e.a.first) + std::to_string(static_cast<std::uint64_t>(e.a.second) + 1);
      } else {
        e.kind = K::Err;
        e.text = "#REF!";
      }
      return;
    }
    for (calc::Expr& x : e.args) beyond_grid(x);
  }

  void evaluate(std::uint32_t n) {
    if (++evals_ > limits_.max_evals) {
      stop_ = true;
      return;
    }
    auto tree = tree_of(nodes_[n]);
    if (!tree) {
      nodes_[n].kept = true;
      nodes_[n].st = St::Done;
      return;
    }
    if (nesting_ > 0 && nesting_ + tree->depth > limits_.max_nesting) {
      abort_ = true;
      deep_ = n;
      return;
    }
    nodes_[n].st = St::Busy;
    const std::size_t outer_sheet = current_;
    const std::optional<calc::Pos> outer_here = calc::HERE;
    const bool outer_taint = taint_;
    const wb::Sheet& sh = book_.sheet(nodes_[n].sheet);
    current_ = nodes_[n].sheet;
    calc::HERE = calc::Pos{sh.cells[nodes_[n].cell].col - 1, sh.cells[nodes_[n].cell].row - 1};
    taint_ = false;
    nesting_ += tree->depth;
    Value v = tree->depth == 0 ? Value::empty() : calc::eval_expr(*tree, res_);
    nesting_ -= tree->depth;
    const bool tainted = taint_;
    taint_ = outer_taint;
    calc::HERE = outer_here;
    current_ = outer_sheet;
    Node& d = nodes_[n];
    if (abort_ || stop_) {
      d.st = St::Fresh;
      return;
    }
    d.st = St::Done;
    if (tainted) d.tainted = true;
    // A function or name this engine does not know: the value stored for the formula stays
    // (values the web client computed with its own functions among them).
    if (v.scalar().is_error() && v.scalar().error_text() == "#NAME?") {
      d.kept = true;
      return;
    }
    if (pass_ > 1 && !(d.value == v)) {
      changed_ = true;
      d.moved = pass_;
    }
    d.value = std::move(v);
    d.computed = true;
  }

  // Computes a formula and, first, whatever deeper formulas its chain needs.
  void drive(std::uint32_t start) {
    if (nodes_[start].st == St::Done) return;
    std::vector<std::uint32_t> work{start};
    nodes_[start].pending = true;
    while (!work.empty()) {
      const std::uint32_t m = work.back();
      if (stop_ || nodes_[m].st == St::Done) {
        nodes_[m].pending = false;
        work.pop_back();
        continue;
      }
      abort_ = false;
      nesting_ = 0;
      nodes_[m].pending = false;
      evaluate(m);
      if (abort_) {
        abort_ = false;
        nodes_[m].pending = true;
        nodes_[deep_].pending = true;
        work.push_back(deep_);
      }
    }
  }
};

}  // namespace

namespace {

// Rounds of a recalculation whose spills changed values that formulas read: the spilled values
// are cells like any other for the next round, which sees them. A spill that feeds itself stops
// at the bound.
constexpr int kSpillRounds = 3;

bool has_spills(const wb::Workbook& book) {
  for (std::size_t k = 0; k < book.sheet_count(); ++k) {
    if (book.is_loaded(k) && !book.sheet(k).spills.empty()) return true;
  }
  return false;
}

void take_book(Engine& e, const wb::Workbook& book, std::size_t index) {
  e.take(index);
  for (std::size_t k = 0; k < book.sheet_count(); ++k) {
    if (k != index && book.is_loaded(k) && reads_elsewhere(book, book.sheet(k))) e.take(k);
  }
}

}  // namespace

bool recalc_sheet(wb::Workbook& book, std::size_t index, const CalcLimits& limits) {
  if (!book.is_loaded(index)) return false;
  bool changed = false;
  for (int round = 0; round < kSpillRounds; ++round) {
    Engine e(book, limits);
    e.take(index);
    if (e.empty() && book.sheet(index).spills.empty()) return changed;
    e.run();
    bool now = false;
    e.finish(now);
    changed = changed || now;
    if (!e.spill_changed()) break;
  }
  return changed;
}

CalcReport recalc_book(wb::Workbook& book, std::size_t index, const CalcLimits& limits) {
  if (!book.is_loaded(index)) return {};
  CalcReport report;
  for (int round = 0; round < kSpillRounds; ++round) {
    Engine e(book, limits);
    take_book(e, book, index);
    if (e.empty() && !has_spills(book)) return report;
    e.run();
    bool changed = false;
    report = e.finish(changed)[index];
    if (!e.spill_changed()) break;
  }
  return report;
}

CalcReport recalc_changed(wb::Workbook& book, std::size_t index, std::span<const CellAt> changed, const CalcLimits& limits) {
  if (!book.is_loaded(index)) return {};
  Engine e(book, limits);
  take_book(e, book, index);
  if (e.empty() && !has_spills(book)) return {};
  if (!e.only_after(changed)) return recalc_book(book, index, limits);
  e.run();
  bool changed_values = false;
  CalcReport report = e.finish(changed_values)[index];
  // A spill cleared here (its formula typed over): what reads its cells is computed again.
  if (e.spill_changed()) return recalc_book(book, index, limits);
  return report;
}

void OpenCalc::settle(wb::Workbook& book, std::size_t sheet) {
  if (sheet >= book.sheet_count() || !book.is_loaded(sheet)) return;
  seen_.resize(std::max(seen_.size(), book.sheet_count()));
  reports_.resize(seen_.size());
  if (seen_[sheet]) return;
  Engine e(book, limits_);
  auto consider = [&](std::size_t k) {
    if (seen_[k]) return;
    seen_[k] = 1;
    if (needs_recalc(book, book.sheet(k))) e.take(k);
  };
  e.first_touch = consider;
  consider(sheet);
  if (e.empty()) return;
  e.run();
  bool changed = false;
  std::vector<CalcReport> out = e.finish(changed);
  for (std::size_t k = 0; k < out.size(); ++k) {
    if (e.taken(k)) reports_[k] = out[k];
  }
}

const CalcReport* OpenCalc::report(std::size_t sheet) const {
  return sheet < reports_.size() && reports_[sheet] ? &*reports_[sheet] : nullptr;
}

}  // namespace dadedi_zod::sheet_edit
