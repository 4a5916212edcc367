// zaza-calc GRID.csv: loads a CSV grid (A1 is the first field of the first line), evaluates its
// formula cells in place, then reads formulas from standard input, one per line, and prints the
// display text of each result on its own line (an array as rows of tab-separated values).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "calc/calc.hpp"
#include "calc/calc_fns.hpp"
#include "zaza/base/result.hpp"

namespace {

using dadedi_zod::calc::Pos;
using dadedi_zod::calc::Value;
using zaza::base::Result;

using Grid = std::vector<std::vector<std::string>>;

// RFC 4180 fields: "," between fields, LF or CRLF between records, double quotes around fields
// that hold commas, quotes or line breaks, "" for a quote inside them.
Result<Grid> parse_csv(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  Grid grid;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false, any = false;
  auto end_field = [&] {
    row.push_back(std::move(field));
    field.clear();
  };
  auto end_row = [&]() -> bool {
    end_field();
    if (row.size() > dadedi_zod::calc::kSheetCols) return false;
    grid.push_back(std::move(row));
    row.clear();
    return grid.size() <= dadedi_zod::calc::kSheetRows;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    any = true;
    if (quoted) {
      if (c != '"') field.push_back(c);
      else if (i + 1 < text.size() && text[i + 1] == '"') field.push_back('"'), ++i;
      else quoted = false;
      continue;
    }
    if (c == '"' && field.empty()) quoted = true;
    else if (c == ',') end_field();
    else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      if (!end_row()) return zaza::base::err("the grid is larger than a sheet");
      any = false;
    } else field.push_back(c);
  }
  if (quoted) return zaza::base::err("a quoted field is not closed");
  if (any && !end_row()) return zaza::base::err("the grid is larger than a sheet");
  return grid;
}

// A field typed as a user typing it into a cell gets it: after an apostrophe the rest is text as
// it stands; otherwise (trimmed) empty, a number, TRUE or FALSE in any case, an error code, or
// text.
Value typed(std::string_view text) {
  if (text.starts_with("'")) return Value::text(std::string(text.substr(1)));
  std::string_view t = dadedi_zod::calc::trim_ws(text);
  if (t.empty()) return Value::empty();
  if (auto n = dadedi_zod::calc::read_number(t)) return Value::num(*n);
  std::string up(t);
  for (char& c : up) if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (up == "TRUE" || up == "FALSE") return Value::boolean(up == "TRUE");
  for (std::string_view code : {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A"}) {
    if (up == code) return Value::error(std::string(code));
  }
  return Value::text(std::string(t));
}

// The grid as the engine sees it: formula cells evaluated on first use (with the current cell
// set to them), other cells typed by `typed`.
class CsvSheet : public dadedi_zod::calc::Resolver {
 public:
  explicit CsvSheet(Grid g) : grid_(std::move(g)) {
    for (const auto& row : grid_) {
      state_.emplace_back(row.size(), State::Fresh);
      values_.emplace_back(row.size());
      cols_ = std::max<std::uint32_t>(cols_, static_cast<std::uint32_t>(row.size()));
    }
    // Row by row first, so that the usual formulas (pointing up or left) nest shallowly.
    for (std::uint32_t r = 0; r < grid_.size(); ++r)
      for (std::uint32_t c = 0; c < grid_[r].size(); ++c) (void)cell(c, r);
  }

  Value cell(std::uint32_t c, std::uint32_t r) const override {
    if (r >= grid_.size() || c >= grid_[r].size()) return Value::empty();
    const std::string& text = grid_[r][c];
    if (!text.starts_with("=")) return typed(text);
    State& st = state_[r][c];
    if (st == State::Done) return values_[r][c];
    // A formula that reaches itself, or a chain of formulas too long to follow on the stack.
    if (st == State::Busy || depth_ >= kMaxChain) return Value::error("#REF!");
    st = State::Busy;
    ++depth_;
    auto saved = dadedi_zod::calc::HERE;
    dadedi_zod::calc::HERE = Pos{c, r};
    Value v = dadedi_zod::calc::eval(text, *this);
    dadedi_zod::calc::HERE = saved;
    --depth_;
    values_[r][c] = v;
    st = State::Done;
    return v;
  }

  std::optional<Pos> extent() const override {
    return Pos{cols_, static_cast<std::uint32_t>(grid_.size())};
  }

 private:
  enum class State : std::uint8_t { Fresh, Busy, Done };
  static constexpr int kMaxChain = 200;
  Grid grid_;
  std::uint32_t cols_ = 0;
  mutable std::vector<std::vector<State>> state_;
  mutable std::vector<std::vector<Value>> values_;
  mutable int depth_ = 0;
};

void print(const Value& v) {
  if (!v.is_array()) {
    std::cout << v.display() << '\n';
    return;
  }
  if (v.rows().empty()) std::cout << '\n';
  for (const auto& row : v.rows()) {
    for (std::size_t i = 0; i < row.size(); ++i) std::cout << (i ? "\t" : "") << row[i].display();
    std::cout << '\n';
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && std::string_view(argv[1]).starts_with("-"))) {
    std::cerr << "usage: zaza-calc [GRID.csv] < formulas\n"
                 "  grid fields are typed as cell input: 'text, number, TRUE/FALSE, #N/A and the other error codes, text\n";
    return 2;
  }
  Grid grid;
  if (argc == 2) {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
      std::cerr << "zaza-calc: cannot read " << argv[1] << '\n';
      return 1;
    }
    std::stringstream buf;
    buf << in.rdbuf();
    auto parsed = parse_csv(buf.str());
    if (!parsed) {
      std::cerr << "zaza-calc: " << argv[1] << ": " << parsed.error() << '\n';
      return 1;
    }
    grid = std::move(*parsed);
  }
  CsvSheet sheet(std::move(grid));
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    print(dadedi_zod::calc::eval(line, sheet));
  }
  std::cout.flush();
  return 0;
}
