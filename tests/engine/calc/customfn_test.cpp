// User-defined functions: the registry, script entries through a sandbox, and the path from a
// formula to a registered function.
#include <gtest/gtest.h>

#include "calc/customfn.hpp"
#include "sheet.hpp"

using namespace calc_test;
using dadedi_zod::calc::eval;
using dadedi_zod::customfn::CustomFnRegistry;
using dadedi_zod::customfn::Fn_;
using dadedi_zod::customfn::JsSandbox;

namespace {

// A sandbox that "runs" a script by naming it and counting its arguments, and remembers runs.
class EchoSandbox : public JsSandbox {
 public:
  int runs = 0;
  Value run(std::string_view script, std::span<const Value> args) override {
    ++runs;
    return Value::text(std::string(script) + ":" + std::to_string(args.size()));
  }
};

Fn_ native(std::function<Value(std::span<const Value>)> f) { return Fn_{Fn_::Native{std::move(f)}}; }

}  // namespace

TEST(CustomFn, RegistryFoldsCaseAndCallsEntries) {
  CustomFnRegistry reg;
  std::vector<Value> seen;
  reg.add("MyFn", native([&](std::span<const Value> args) {
            seen.assign(args.begin(), args.end());
            return Value::num(static_cast<double>(args.size()));
          }));
  auto sandbox = std::make_shared<EchoSandbox>();
  reg.add("twice", Fn_{Fn_::Script{"double", sandbox}});
  reg.add("again", Fn_{Fn_::Script{"other", sandbox}});

  for (const char* name : {"myfn", "MyFn", "MYFN"})
    EXPECT_EQ(reg.call(name, std::vector<Value>{num(1)}), num(1)) << name;
  EXPECT_EQ(reg.call("TWICE", {}), txt("double:0"));
  EXPECT_EQ(reg.call("again", std::vector<Value>{num(1), num(2)}), txt("other:2"));
  EXPECT_EQ(sandbox->runs, 2);
  EXPECT_EQ(reg.call("nothing", {}), std::nullopt);
  EXPECT_EQ(reg.size(), 3u);
}

TEST(CustomFn, FormulasReachRegisteredFunctions) {
  CustomFnRegistry reg;
  std::vector<Value> seen;
  reg.add("ARGS", native([&](std::span<const Value> args) {
            seen.assign(args.begin(), args.end());
            return Value::num(static_cast<double>(args.size()));
          }));
  reg.add("OOPS", native([](std::span<const Value>) { return Value::error("#N/A"); }));
  reg.add("GRID", native([](std::span<const Value>) {
            return Value::array({{Value::num(7), Value::num(8)}, {Value::num(9)}});
          }));
  reg.add("SUM", native([](std::span<const Value>) { return Value::num(-1); }));
  reg.add("AVERYLONGFUNCTIONNAME", native([](std::span<const Value>) { return Value::num(15); }));

  Sheet s;
  s.column("A1", {num(10), num(20), num(30)});
  EXPECT_EQ(show("ARGS(1, 2)", s), "#NAME?");  // no registry
  s.registry = &reg;
  EXPECT_EQ(show("args(1, \"x\", 1/0)", s), "3");
  EXPECT_EQ(seen, (std::vector<Value>{num(1), txt("x"), error("#DIV/0!")}));  // errors are values
  EXPECT_EQ(show("OOPS()", s), "#N/A");
  EXPECT_EQ(show("GRID()", s), "7");
  EXPECT_TRUE(eval("GRID()", s).is_array());
  EXPECT_EQ(show("SUM(1, 2)", s), "3");  // built-in names never reach the registry
  EXPECT_EQ(show("averylongfunctionname()", s), "15");
  EXPECT_EQ(show("UNKNOWN(1)", s), "#NAME?");

  // Binary operators evaluate both sides, even after an error on the left.
  seen.clear();
  EXPECT_EQ(show("OOPS() + ARGS(4, 5)", s), "#N/A");
  EXPECT_EQ(seen.size(), 2u);

  // A range argument arrives as one value: the cell in the current cell's row.
  EXPECT_EQ(show("ARGS(A1:A3)", s), "1");
  EXPECT_EQ(seen, (std::vector<Value>{error("#VALUE!")}));
  {
    Here here(Pos{4, 1});
    show("ARGS(A1:A3)", s);
    EXPECT_EQ(seen, (std::vector<Value>{num(20)}));
  }
  {
    Here here(Pos{4, 7});
    show("ARGS(A1:A3)", s);
    EXPECT_EQ(seen, (std::vector<Value>{error("#VALUE!")}));
  }
}
