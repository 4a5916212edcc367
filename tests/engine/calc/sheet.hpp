// A small in-memory sheet for the formula engine's tests: cells by A1 address, defined names,
// an optional registry of user-defined functions, and the used extent.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>

#include "calc/calc.hpp"
#include "calc/customfn.hpp"

namespace calc_test {

using dadedi_zod::calc::Corners;
using dadedi_zod::calc::Pos;
using dadedi_zod::calc::Value;

inline Value num(double x) { return Value::num(x); }
inline Value txt(std::string s) { return Value::text(std::move(s)); }
inline Value boolean(bool b) { return Value::boolean(b); }
inline Value error(std::string s) { return Value::error(std::move(s)); }

class Sheet : public dadedi_zod::calc::Resolver {
 public:
  // Sets a cell by its A1 address.
  Sheet& set(const std::string& a1, Value v) {
    auto p = dadedi_zod::calc::parse_a1(a1);
    cells_[*p] = std::move(v);
    return *this;
  }
  // Fills a column downwards from `top`.
  Sheet& column(const std::string& top, std::initializer_list<Value> vs) {
    auto p = *dadedi_zod::calc::parse_a1(top);
    for (const Value& v : vs) cells_[p] = v, ++p.second;
    return *this;
  }
  Sheet& row(const std::string& left, std::initializer_list<Value> vs) {
    auto p = *dadedi_zod::calc::parse_a1(left);
    for (const Value& v : vs) cells_[p] = v, ++p.first;
    return *this;
  }
  Sheet& define(const std::string& name, const std::string& addr) {
    names_[name] = *dadedi_zod::calc::parse_addr(addr);
    return *this;
  }
  const dadedi_zod::customfn::CustomFnRegistry* registry = nullptr;
  mutable long reads = 0;  // cells read, to show what a formula touched

  Value cell(std::uint32_t c, std::uint32_t r) const override {
    ++reads;
    auto it = cells_.find({c, r});
    return it == cells_.end() ? Value::empty() : it->second;
  }
  std::optional<Corners> name(std::string_view n) const override {
    auto it = names_.find(std::string(n));
    if (it == names_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<Value> custom_fn(std::string_view n, std::span<const Value> args) const override {
    if (!registry) return std::nullopt;
    return registry->call(n, args);
  }
  std::optional<Pos> extent() const override {
    std::uint32_t cols = 0, rows = 0;
    for (const auto& [p, v] : cells_) {
      cols = std::max(cols, p.first + 1);
      rows = std::max(rows, p.second + 1);
    }
    return Pos{cols, rows};
  }

 private:
  std::map<Pos, Value> cells_;
  std::map<std::string, Corners> names_;
};

// The display text of a formula's value.
inline std::string show(const std::string& formula, const Sheet& s = Sheet()) {
  return dadedi_zod::calc::eval(formula, s).display();
}

// Every value of an array result as rows of display texts, or the one display text.
inline std::vector<std::vector<std::string>> table(const Value& v) {
  std::vector<std::vector<std::string>> out;
  if (!v.is_array()) return {{v.display()}};
  for (const auto& row : v.rows()) {
    out.emplace_back();
    for (const auto& x : row) out.back().push_back(x.display());
  }
  return out;
}

// Sets HERE for a scope.
struct Here {
  explicit Here(std::optional<Pos> p) { dadedi_zod::calc::HERE = p; }
  ~Here() { dadedi_zod::calc::HERE.reset(); }
};

// One row of a formula table: the formula and the display text it must show.
struct Case {
  const char* formula;
  const char* shown;
};

inline void expect_all(const Sheet& s, std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(show(c.formula, s), c.shown) << c.formula;
}

}  // namespace calc_test
