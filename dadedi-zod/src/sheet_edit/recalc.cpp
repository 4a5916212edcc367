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
#include <deque>
#include <functional>
#include <random>
#include <unordered_set>

#include "sheet_edit/sheet_edit.hpp"
#include "zaza/base/ascii.hpp"
#include "zaza/base/clock.hpp"
#include "zaza/base/env.hpp"
#include "zaza/base/num.hpp"

namespace dadedi_zod::sheet_edit {

namespace recalc_detail {

enum class St : std::uint8_t { Fresh, Busy, Done };
// A formula of one recalculation.
struct Node {
  std::uint32_t sheet = 0, cell = 0;  // the sheet, the index of its cell in the sheet's cells
  St st = St::Fresh;
  bool pending = false;   // waiting on the work list for a deeper formula to be computed
  bool computed = false;  // its value is computed (else it is the stored one)
  bool kept = false;      // cannot be computed here: keeps the stored value
  bool tainted = false;   // on or behind a circular reference
  bool clean = false;     // reads nothing that changed: keeps its value, not computed
  std::uint32_t moved = 0;  // the last pass that changed its value
  std::uint32_t entry = UINT32_MAX;  // its formula in the cache
  bool looked = false;               // `tree` is known
  const calc::Expr* tree = nullptr;  // its parsed form; none when it cannot be read
  Value value;            // the current value: the stored one until computed
};

}  // namespace recalc_detail

// One formula as the cache keeps it: where it stands, its text, its tree with sheets placed, and
// what it reads.
struct CachedFormula {
  std::uint32_t sheet = 0, col = 0, row = 0;  // col and row one-based
  std::uint32_t formula = 0;                  // index in its sheet's formula table
  std::string text;
  std::optional<calc::Expr> tree;  // none: a form this engine cannot read (kept as stored)
  struct Range {
    std::uint32_t sheet, c0, r0, c1, r1;  // zero-based, ordered
  };
  std::vector<std::uint64_t> cells;  // keys of the cells it reads
  std::vector<Range> ranges;
  bool always = false;  // computed after every change: the clock, chance, OFFSET, ranges across sheets
  bool spills = false;  // may spill an array over other cells
  bool dead = false;    // no formula stands there any more; the slot is free
  std::uint32_t node = UINT32_MAX;  // its node in the recalculation under way
};

class RecalcCache {
 public:
  std::vector<std::string> sheet_names;
  std::vector<std::string> names;  // each defined name's sheet, name and address, in a line
  std::deque<CachedFormula> entries;
  std::vector<std::uint32_t> free;
  // By sheet: the entry of each cell (by index in the sheet's cells), for the count of cells it
  // was made for; cells added since move the indices, and the map is made again.
  struct SheetMap {
    std::size_t cells = SIZE_MAX;
    std::vector<std::uint32_t> entry_at;
  };
  std::vector<SheetMap> sheets;
  // Who reads what, made from the entries when one of them changed.
  bool index_valid = false;
  // Cell key → the first of the entries reading it, each reader linking to the next: one list of
  // all readers rather than a list per cell, whose allocations made most of the index's cost.
  struct Reader {
    std::uint32_t entry, next;
  };
  std::unordered_map<std::uint64_t, std::uint32_t> cell_deps;
  std::vector<Reader> readers;
  struct RangeDep {
    std::uint32_t sheet, c0, r0, c1, r1, entry;
  };
  std::vector<RangeDep> ranges;
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> column_ranges;  // (sheet, column) → ranges
  std::vector<std::uint32_t> wide_ranges, always;
  bool spills = false;
  // The buffers of a recalculation, lent to the next one: a large workbook's would otherwise be
  // new memory at every edit.
  std::vector<recalc_detail::Node> nodes;
  std::vector<std::vector<std::uint32_t>> node_at, row_start;
  std::vector<std::uint32_t> dirty;
  std::vector<std::uint8_t> is_dirty;
  std::vector<std::uint64_t> cells;
};

std::shared_ptr<RecalcCache> new_recalc_cache() { return std::make_shared<RecalcCache>(); }

namespace {

// Columns of sheet k answer at (k + 1) * kStride; columns below kStride are the sheet of the
// formula being computed, as unqualified references name it.
constexpr std::uint32_t kStride = wb::kMaxCols;
constexpr std::uint32_t kNone = UINT32_MAX;
// The most cells of a file's array formula computed one by one; a larger range keeps its values.
constexpr std::uint64_t kMaxArrayCells = 65'536;

// A cell of the workbook as one number (zero-based column and row), and a column of a sheet.
std::uint64_t cell_key(std::uint64_t sheet, std::uint64_t col, std::uint64_t row) { return (sheet << 52) | (col << 24) | row; }
std::uint64_t column_key(std::uint64_t sheet, std::uint64_t col) { return (sheet << 20) | col; }

// Ranges up to this many columns wide are found through each of their columns; wider ones are
// tested against every changed cell.
constexpr std::uint32_t kBucketCols = 64;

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

// Stores a result as the cell's value, by its kind; true when the stored value changed. An
// unchanged number or boolean is left as it is, without writing it as text to compare.
bool store(wb::Workbook& book, wb::Sheet& sh, wb::Cell& c, const Value& result) {
  const Value& v = result.scalar();
  wb::CellValue& cv = c.value;
  switch (v.kind()) {
    case Value::Kind::Num:
      if (std::isfinite(v.number())) {
        if (cv.kind == wb::ValueKind::Number && cv.number == v.number() && std::signbit(cv.number) == std::signbit(v.number())) {
          return false;
        }
        cv = wb::CellValue{};
        cv.kind = wb::ValueKind::Number;
        cv.number = v.number();
        return true;
      }
      return store(book, sh, c, Value::error("#NUM!"));
    case Value::Kind::Bool:
      if (cv.kind == wb::ValueKind::Bool && (cv.number != 0) == v.truth()) return false;
      cv = wb::CellValue{};
      cv.kind = wb::ValueKind::Bool;
      cv.number = v.truth() ? 1 : 0;
      return true;
    case Value::Kind::Text:
      if (cv.kind == wb::ValueKind::Text && book.plain(sh, cv) == v.str()) return false;
      sh.set_text(c, v.str());
      return true;
    case Value::Kind::Error:
      if (cv.kind == wb::ValueKind::Error && book.plain(sh, cv) == v.error_text()) return false;
      sh.set_error(c, v.error_text());
      return true;
    default:
      if (cv.kind == wb::ValueKind::Empty) return false;
      cv = wb::CellValue{};
      return true;
  }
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
  // With a cache, formulas are parsed and indexed once, and again only when their text changes.
  Engine(wb::Workbook& book, const CalcLimits& limits, RecalcCache* cache = nullptr)
      : book_(book), limits_(limits), res_(*this), cache_(cache) {
    sheets_.resize(book.sheet_count());
    for (std::size_t k = 0; k < book.sheet_count(); ++k) {
      sheet_index_.emplace(zaza::base::ascii_upper(book.sheet_name(k)), static_cast<std::uint32_t>(k));
    }
    const customfn::CustomFnRegistry& fns = CUSTOM_FNS();
    fns_ = fns.empty() ? nullptr : &fns;
    read_names();
    if (cache_) {
      open_cache();
      nodes_.swap(cache_->nodes);
      nodes_.clear();
      cache_->node_at.resize(std::max(cache_->node_at.size(), sheets_.size()));
      cache_->row_start.resize(std::max(cache_->row_start.size(), sheets_.size()));
      for (std::size_t k = 0; k < sheets_.size(); ++k) {
        sheets_[k].node_at.swap(cache_->node_at[k]);
        sheets_[k].node_at.clear();  // a sheet not taken has no nodes
        sheets_[k].row_start.swap(cache_->row_start[k]);
        sheets_[k].row_start.clear();  // made again from the cells as they are now
      }
    }
  }

  ~Engine() {
    if (!cache_) return;
    nodes_.swap(cache_->nodes);
    for (std::size_t k = 0; k < sheets_.size(); ++k) {
      sheets_[k].node_at.swap(cache_->node_at[k]);
      sheets_[k].row_start.swap(cache_->row_start[k]);
    }
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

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
    if (cache_ && !running_) attach(k);
  }
  bool empty() const { return nodes_.empty(); }

  // Leaves to be computed only the formulas that read a changed cell, directly, through a range
  // or a name, or through other formulas that do, and those that read the clock or chance or
  // choose their cells while computing (and what reads them); the others keep their values.
  // False when that cannot be told here (a formula that may spill an array over other cells,
  // functions added by the user, a range index past its bound): then every formula is computed.
  bool only_after(std::span<const CellAt> changed) {
    if (fns_ || !cache_) return false;
    RecalcCache& c = *cache_;
    if (!c.index_valid) build_index();
    if (c.spills) return false;
    std::vector<std::uint32_t>& dirty = c.dirty;
    std::vector<std::uint8_t>& is_dirty = c.is_dirty;
    dirty.clear();
    is_dirty.assign(nodes_.size(), 0);
    auto mark_entry = [&](std::uint32_t e) {
      const std::uint32_t n = c.entries[e].node;
      if (n == kNone || is_dirty[n]) return;
      is_dirty[n] = 1;
      dirty.push_back(n);
    };
    for (std::uint32_t e : c.always) mark_entry(e);
    // The changed cells, and the cells of formulas found to change, in turn: whatever reads one
    // of them changes too.
    std::vector<std::uint64_t>& cells = c.cells;
    cells.clear();
    for (const CellAt& at : changed) {
      if (at.sheet >= sheets_.size() || at.col == 0 || at.row == 0 || at.col > wb::kMaxCols || at.row > wb::kMaxRows) continue;
      cells.push_back(cell_key(at.sheet, at.col - 1, at.row - 1));
      if (!sheets_[at.sheet].taken) continue;
      // A cell given a formula is computed itself.
      const wb::Sheet& sh = book_.sheet(at.sheet);
      if (const wb::Cell* cell = sh.cell(at.col, at.row)) {
        const std::size_t i = static_cast<std::size_t>(cell - sh.cells.data());
        const std::uint32_t n = i < sheets_[at.sheet].node_at.size() ? sheets_[at.sheet].node_at[i] : kNone;
        if (n != kNone && !is_dirty[n]) {
          is_dirty[n] = 1;
          dirty.push_back(n);
        }
      }
    }
    std::size_t seen = 0;
    // Ranges are tested against each changed cell; past this many tests the whole book is cheaper.
    std::uint64_t budget = 50'000'000;
    for (std::size_t i = 0; i < cells.size() || seen < dirty.size();) {
      if (seen < dirty.size()) {
        const Node& d = nodes_[dirty[seen++]];
        const wb::Cell& cell = book_.sheet(d.sheet).cells[d.cell];
        cells.push_back(cell_key(d.sheet, cell.col - 1, cell.row - 1));
        continue;
      }
      const std::uint64_t k = cells[i++];
      if (auto it = c.cell_deps.find(k); it != c.cell_deps.end()) {
        for (std::uint32_t r = it->second; r != kNone; r = c.readers[r].next) mark_entry(c.readers[r].entry);
      }
      const std::uint32_t sheet = static_cast<std::uint32_t>(k >> 52), col = static_cast<std::uint32_t>((k >> 24) & 0xFFFFFFF),
                          row = static_cast<std::uint32_t>(k & 0xFFFFFF);
      auto test = [&](std::uint32_t id) {
        const RecalcCache::RangeDep& r = c.ranges[id];
        if (r.sheet == sheet && col >= r.c0 && col <= r.c1 && row >= r.r0 && row <= r.r1) mark_entry(r.entry);
      };
      const auto bucket = c.column_ranges.find(column_key(sheet, col));
      const std::size_t tests = c.wide_ranges.size() + (bucket == c.column_ranges.end() ? 0 : bucket->second.size());
      if (tests > budget) return false;
      budget -= tests;
      if (bucket != c.column_ranges.end()) {
        for (std::uint32_t id : bucket->second) test(id);
      }
      for (std::uint32_t id : c.wide_ranges) test(id);
    }
    for (std::uint32_t n = 0; n < nodes_.size(); ++n) {
      if (is_dirty[n]) continue;
      nodes_[n].clean = true;
      nodes_[n].st = St::Done;
    }
    return true;
  }
  bool taken(std::size_t k) const { return k < sheets_.size() && sheets_[k].taken; }
  // Makes the cache's index of who reads what now, when formulas were added or changed since it
  // was last made; the next edit then finds it ready.
  void index_now() {
    if (cache_ && !cache_->index_valid) build_index();
  }
  // Whether finish wrote or cleared values of spills: formulas that read them read the old ones.
  bool spill_changed() const { return spill_changed_; }

  void run() {
    running_ = true;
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
      const wb::Sheet& sh = book_.sheet(n.sheet);
      if (!n.value.is_array() && sh.spills.empty()) continue;  // spilled nothing, spills nothing
      const wb::Cell& c = sh.cells[n.cell];
      anchors.push_back({&n, c.col, c.row});
    }
    spill_changed_ = false;
    // The spills made again (those of the anchors computed now) and those of formulas typed over
    // are all cleared before any anchor spills: where two spills overlap, the anchor first in the
    // sheet's order has the cells, at every recalculation alike, and a cell that a spill still
    // standing holds is neither cleared nor written over by another.
    std::unordered_set<std::uint64_t> again;
    for (const Anchor& a : anchors) again.insert(cell_key(a.node->sheet, a.col, a.row));
    for (std::size_t k = 0; k < sheets_.size(); ++k) {
      if (!sheets_[k].taken) continue;
      wb::Sheet& sh = book_.sheet_mut(k);
      std::vector<wb::SpillArea> gone;
      std::erase_if(sh.spills, [&](const wb::SpillArea& a) {
        const wb::Cell* c = sh.cell(a.col, a.row);
        if (c && c->formula != wb::kNoFormula && !again.contains(cell_key(k, a.col, a.row))) return false;
        gone.push_back(a);
        return true;
      });
      for (const wb::SpillArea& a : gone) {
        if (clear_spill(sh, a)) stored[k] = spill_changed_ = true;
      }
    }
    for (const Anchor& a : anchors) {
      const Node& n = *a.node;
      wb::Sheet& sh = book_.sheet_mut(n.sheet);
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
              t && (t->formula != wb::kNoFormula ||
                    (!book_.plain(sh, t->value).empty() && (!t->value.spilled || held(sh, c32, r32))))) {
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
  using St = recalc_detail::St;
  using Node = recalc_detail::Node;
  struct SheetState {
    bool touched = false, taken = false;
    std::vector<std::uint32_t> node_at;  // by index of the sheet's cells: its node or kNone
    // By row (one-based, one more at the end): the index of its first cell, made at the first
    // read of the sheet, so that a read finds its cell among that row's cells only.
    std::vector<std::uint32_t> row_start;
  };
  struct NameRef {
    std::optional<std::uint32_t> local;  // the sheet the name belongs to; none: the workbook
    calc::Corners range;
  };

  static bool covers(const wb::SpillArea& a, std::uint32_t col, std::uint32_t row) {
    return col >= a.col && row >= a.row && col - a.col < a.cols && row - a.row < a.rows;
  }

  // Whether a spill standing on the sheet covers the cell.
  static bool held(const wb::Sheet& sh, std::uint32_t col, std::uint32_t row) {
    return std::any_of(sh.spills.begin(), sh.spills.end(), [&](const wb::SpillArea& a) { return covers(a, col, row); });
  }

  // Empties the cells a spill filled (those still marked, and held by no spill still standing);
  // true when one held a value.
  bool clear_spill(wb::Sheet& sh, const wb::SpillArea& a) {
    bool cleared = false;
    const std::uint64_t last_row = std::min<std::uint64_t>(std::uint64_t(a.row) + a.rows - 1, sh.max_row);
    const std::uint64_t last_col = std::uint64_t(a.col) + a.cols - 1;
    std::vector<wb::SpillArea> others;
    for (const wb::SpillArea& o : sh.spills) {
      if (o.col <= last_col && a.col <= std::uint64_t(o.col) + o.cols - 1 && o.row <= last_row &&
          a.row <= std::uint64_t(o.row) + o.rows - 1) {
        others.push_back(o);
      }
    }
    for (std::uint64_t r = a.row; r <= last_row; ++r) {
      for (const wb::Cell& c : sh.row_cells(static_cast<std::uint32_t>(r))) {
        if (c.col < a.col || c.col > last_col || !c.value.spilled || c.formula != wb::kNoFormula) continue;
        if (std::any_of(others.begin(), others.end(), [&](const wb::SpillArea& o) { return covers(o, c.col, c.row); })) continue;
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
  RecalcCache* cache_ = nullptr;
  bool running_ = false;           // run() has begun: sheets taken now are not cached
  std::deque<calc::Expr> own_trees_;  // trees of formulas the cache does not hold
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
    const wb::Cell* c = find_cell(k, sh, col + 1, row + 1);
    if (!c) return Value::empty();
    const std::vector<std::uint32_t>& at = sheets_[k].node_at;
    const std::size_t index = static_cast<std::size_t>(c - sh.cells.data());
    if (index < at.size() && at[index] != kNone) return node_value(at[index]);
    return stored_value(book_, sh, c->value);
  }

  const wb::Cell* find_cell(std::size_t k, const wb::Sheet& sh, std::uint32_t col, std::uint32_t row) {
    std::vector<std::uint32_t>& rs = sheets_[k].row_start;
    if (rs.size() != static_cast<std::size_t>(sh.max_row) + 2) {
      rs.assign(static_cast<std::size_t>(sh.max_row) + 2, 0);
      std::size_t i = 0;
      for (std::uint32_t r = 1; r <= sh.max_row + 1; ++r) {
        while (i < sh.cells.size() && sh.cells[i].row < r) ++i;
        rs[r] = static_cast<std::uint32_t>(i);
      }
    }
    if (row > sh.max_row) return nullptr;
    const wb::Cell* first = sh.cells.data() + rs[row];
    const wb::Cell* last = sh.cells.data() + rs[row + 1];
    if (last - first > 16) {
      first = std::lower_bound(first, last, col, [](const wb::Cell& c, std::uint32_t x) { return c.col < x; });
      return first != last && first->col == col ? first : nullptr;
    }
    for (; first != last; ++first) {
      if (first->col == col) return first;
    }
    return nullptr;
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
  std::optional<calc::Expr> parse_tree(std::string_view text) {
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

  // A node's tree, parsed once per recalculation, or once while its text stays with a cache.
  const calc::Expr* tree_of(Node& n) {
    if (n.looked) return n.tree;
    n.looked = true;
    if (n.entry != kNone) {
      const CachedFormula& f = cache_->entries[n.entry];
      n.tree = f.tree ? &*f.tree : nullptr;
      return n.tree;
    }
    const wb::Sheet& sh = book_.sheet(n.sheet);
    if (auto tree = parse_tree(*sh.formula_of(sh.cells[n.cell]))) {
      own_trees_.push_back(std::move(*tree));
      n.tree = &own_trees_.back();
    }
    return n.tree;
  }

  // --- the cache ---

  // Starts a use of the cache: one made for other sheet names or defined names starts empty, and
  // no entry has a node yet.
  void open_cache() {
    RecalcCache& c = *cache_;
    std::vector<std::string> sheets, names;
    for (std::size_t k = 0; k < book_.sheet_count(); ++k) sheets.push_back(book_.sheet_name(k));
    // A name's address moves with inserted rows while the formulas naming it keep their text.
    for (const wb::DefinedName& dn : book_.defined_names()) {
      names.push_back(std::to_string(dn.local_sheet ? *dn.local_sheet + 1 : 0) + '\n' + dn.name + '\n' + dn.ref);
    }
    if (sheets != c.sheet_names || names != c.names) {
      c = RecalcCache{};
      c.sheet_names = std::move(sheets);
      c.names = std::move(names);
    }
    c.sheets.resize(sheets_.size());
    for (CachedFormula& f : c.entries) f.node = kNone;
  }

  // Matches the nodes of a sheet just taken with the cache's entries by cell, checked against the
  // formula's text; formulas new or changed since the cache last saw them are parsed and indexed.
  void attach(std::size_t k) {
    RecalcCache& c = *cache_;
    RecalcCache::SheetMap& m = c.sheets[k];
    const wb::Sheet& sh = book_.sheet(k);
    const std::vector<std::uint32_t>& at = sheets_[k].node_at;
    if (m.cells != sh.cells.size()) {
      // Cells were added since: the entries are found again by their place.
      std::unordered_map<std::uint64_t, std::uint32_t> by_place;
      for (std::uint32_t e = 0; e < c.entries.size(); ++e) {
        const CachedFormula& f = c.entries[e];
        if (!f.dead && f.sheet == k) by_place.emplace(cell_key(k, f.col, f.row), e);
      }
      m.entry_at.assign(sh.cells.size(), kNone);
      for (std::size_t i = 0; i < sh.cells.size(); ++i) {
        auto it = by_place.find(cell_key(k, sh.cells[i].col, sh.cells[i].row));
        if (it == by_place.end()) continue;
        m.entry_at[i] = it->second;
        by_place.erase(it);
      }
      for (const auto& [place, e] : by_place) kill(e);  // their cells are gone
      m.cells = sh.cells.size();
    }
    for (std::size_t i = 0; i < sh.cells.size(); ++i) {
      std::uint32_t& e = m.entry_at[i];
      if (at[i] == kNone) {
        if (e != kNone) kill(e), e = kNone;
        continue;
      }
      const wb::Cell& cell = sh.cells[i];
      const std::string_view text = *sh.formula_of(cell);
      if (e != kNone) {
        const CachedFormula& f = c.entries[e];
        if (f.col != cell.col || f.row != cell.row || f.formula != cell.formula || f.text != text) kill(e), e = kNone;
      }
      if (e == kNone) e = make_entry(k, cell, text);
      c.entries[e].node = at[i];
      nodes_[at[i]].entry = e;
    }
  }

  void kill(std::uint32_t e) {
    CachedFormula& f = cache_->entries[e];
    if (f.dead) return;
    f = CachedFormula{};
    f.dead = true;
    cache_->free.push_back(e);
    cache_->index_valid = false;
  }

  std::uint32_t make_entry(std::size_t k, const wb::Cell& cell, std::string_view text) {
    RecalcCache& c = *cache_;
    std::uint32_t e;
    if (!c.free.empty()) {
      e = c.free.back();
      c.free.pop_back();
    } else {
      e = static_cast<std::uint32_t>(c.entries.size());
      c.entries.emplace_back();
    }
    CachedFormula& f = c.entries[e];
    f = CachedFormula{};
    f.sheet = static_cast<std::uint32_t>(k);
    f.col = cell.col;
    f.row = cell.row;
    f.formula = cell.formula;
    f.text = std::string(text);
    f.tree = parse_tree(text);
    if (f.tree) reads_of(f);
    // A file's array formula over a range fills the cells after its own, as a spill does.
    const wb::Sheet& sh = book_.sheet(k);
    if (auto a = sh.array_formulas.find(cell.formula); a != sh.array_formulas.end() && (a->second.cols > 1 || a->second.rows > 1)) {
      f.spills = true;
    }
    c.index_valid = false;
    return e;
  }

  // What a formula reads: cells, ranges (through defined names too, as its own sheet sees them),
  // and whether it must be computed after every change or may spill.
  void reads_of(CachedFormula& f) {
    const std::uint32_t own = f.sheet;
    const std::size_t outer = current_;
    current_ = own;
    std::function<void(const calc::Expr&)> walk = [&](const calc::Expr& e) {
      using K = calc::Expr::Kind;
      auto sheet_col = [&](std::uint32_t col) -> std::pair<std::uint32_t, std::uint32_t> {
        return col >= kStride ? std::pair{col / kStride - 1, col % kStride} : std::pair{own, col};
      };
      auto add_range = [&](calc::Pos a, calc::Pos b) {
        const auto [sa, ca] = sheet_col(a.first);
        const auto [sb, cb] = sheet_col(b.first);
        if (sa != sb) {
          f.always = true;  // a range across sheets: read as changed whenever anything is
          return;
        }
        f.ranges.push_back({sa, std::min(ca, cb), std::min(a.second, b.second), std::max(ca, cb), std::max(a.second, b.second)});
      };
      switch (e.kind) {
        case K::Ref: {
          const auto [sh, col] = sheet_col(e.a.first);
          if (col < wb::kMaxCols && e.a.second < wb::kMaxRows) f.cells.push_back(cell_key(sh, col, e.a.second));
          break;
        }
        case K::Range: add_range(e.a, e.b); break;
        case K::Name:
          if (auto range = name(e.text)) add_range(range->first, range->second);
          break;
        case K::Call:
          if (e.text == "NOW" || e.text == "TODAY" || e.text == "RAND" || e.text == "OFFSET") f.always = true;
          if (e.text == "FILTER" || e.text == "UNIQUE" || e.text == "SORT" || e.text == "QUERY") f.spills = true;
          break;
        default: break;
      }
      for (const calc::Expr& x : e.args) walk(x);
    };
    walk(*f.tree);
    current_ = outer;
  }

  // Who reads what, from every entry of the cache.
  void build_index() {
    RecalcCache& c = *cache_;
    c.cell_deps.clear();
    c.readers.clear();
    c.ranges.clear();
    c.column_ranges.clear();
    c.wide_ranges.clear();
    c.always.clear();
    c.spills = false;
    // From the last entry to the first, each reader put before the others of its cell: a cell's
    // readers come in the order of their entries.
    for (std::uint32_t e = static_cast<std::uint32_t>(c.entries.size()); e-- > 0;) {
      const CachedFormula& f = c.entries[e];
      if (f.dead || !f.tree) continue;
      for (auto key = f.cells.rbegin(); key != f.cells.rend(); ++key) {
        auto [it, fresh] = c.cell_deps.try_emplace(*key, kNone);
        c.readers.push_back({e, it->second});
        it->second = static_cast<std::uint32_t>(c.readers.size() - 1);
      }
    }
    for (std::uint32_t e = 0; e < c.entries.size(); ++e) {
      const CachedFormula& f = c.entries[e];
      if (f.dead || !f.tree) continue;
      if (f.spills) c.spills = true;
      if (f.always) c.always.push_back(e);
      for (const CachedFormula::Range& r : f.ranges) {
        const auto id = static_cast<std::uint32_t>(c.ranges.size());
        c.ranges.push_back({r.sheet, r.c0, r.r0, r.c1, r.r1, e});
        if (r.c1 - r.c0 < kBucketCols) {
          for (std::uint32_t col = r.c0; col <= r.c1; ++col) c.column_ranges[column_key(r.sheet, col)].push_back(id);
        } else {
          c.wide_ranges.push_back(id);
        }
      }
    }
    c.index_valid = true;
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
    const calc::Expr* tree = tree_of(nodes_[n]);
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
    const wb::Sheet& sh = book_.sheet(nodes_[n].sheet);
    const auto array = sh.array_formulas.find(sh.cells[nodes_[n].cell].formula);
    const bool is_array = array != sh.array_formulas.end();
    // A range too large to compute cell by cell keeps the values the file gave it.
    if (is_array && std::uint64_t(array->second.cols) * array->second.rows > kMaxArrayCells) {
      nodes_[n].kept = true;
      nodes_[n].st = St::Done;
      return;
    }
    nodes_[n].st = St::Busy;
    const std::size_t outer_sheet = current_;
    const std::optional<calc::Pos> outer_here = calc::HERE, outer_at = calc::ARRAY_AT;
    const bool outer_taint = taint_;
    current_ = nodes_[n].sheet;
    calc::HERE = calc::Pos{sh.cells[nodes_[n].cell].col - 1, sh.cells[nodes_[n].cell].row - 1};
    calc::ARRAY_AT.reset();
    taint_ = false;
    nesting_ += tree->depth;
    Value v = tree->depth == 0 ? Value::empty() : is_array ? eval_array(*tree, array->second) : calc::eval_expr(*tree, res_);
    nesting_ -= tree->depth;
    const bool tainted = taint_;
    taint_ = outer_taint;
    calc::HERE = outer_here;
    calc::ARRAY_AT = outer_at;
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

  // A file's array formula: its value at every cell of its range, as one array of the range's
  // size that the spill then writes over the range. Each cell is computed with the formula's
  // ranges read at that cell's offset; a result that is an array itself gives its value at the
  // offset (a single row or column repeated, #N/A past its end), as spreadsheet programs do.
  Value eval_array(const calc::Expr& tree, wb::ArrayShape shape) {
    Value::Rows rows(shape.rows, Value::Row(shape.cols));
    for (std::uint32_t i = 0; i < shape.rows; ++i) {
      for (std::uint32_t j = 0; j < shape.cols; ++j) {
        if ((i > 0 || j > 0) && ++evals_ > limits_.max_evals) stop_ = true;
        if (abort_ || stop_) return Value::empty();
        calc::ARRAY_AT = calc::Pos{j, i};
        rows[i][j] = at_offset(calc::eval_expr(tree, res_), i, j);
      }
    }
    return Value::array(std::move(rows));
  }

  static Value at_offset(Value v, std::uint32_t i, std::uint32_t j) {
    if (!v.is_array()) return v;
    auto& rows = v.rows();
    const std::size_t r = rows.size() == 1 ? 0 : i;
    if (r >= rows.size()) return Value::error("#N/A");
    auto& row = rows[r];
    const std::size_t c = row.size() == 1 ? 0 : j;
    if (c >= row.size()) return Value::error("#N/A");
    return std::move(row[c]);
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

CalcReport recalc_changed(wb::Workbook& book, std::size_t index, std::span<const CellAt> changed, const CalcLimits& limits,
                          RecalcCache* cache) {
  if (!book.is_loaded(index)) return {};
  RecalcCache once;
  Engine e(book, limits, cache ? cache : &once);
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

void OpenCalc::settle(wb::Workbook& book, std::size_t sheet, RecalcCache* cache) {
  if (sheet >= book.sheet_count() || !book.is_loaded(sheet)) return;
  seen_.resize(std::max(seen_.size(), book.sheet_count()));
  reports_.resize(seen_.size());
  if (seen_[sheet]) return;
  Engine e(book, limits_, cache);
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
  // The formulas were parsed for the open: who reads what is indexed here too, with the rest of
  // the open's work, instead of at the first edit.
  e.index_now();
}

const CalcReport* OpenCalc::report(std::size_t sheet) const {
  return sheet < reports_.size() && reports_[sheet] ? &*reports_[sheet] : nullptr;
}

}  // namespace dadedi_zod::sheet_edit
