// User-defined functions: a registry from upper-case names to native callables or to scripts
// run by a script sandbox. A resolver that supports them answers `Resolver::custom_fn` from it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "calc/calc.hpp"

namespace dadedi_zod::customfn {

using calc::Value;

// Runs user scripts. The interpreter lives in the web client; native code only holds handles.
class JsSandbox {
 public:
  virtual ~JsSandbox() = default;
  virtual Value run(std::string_view script, std::span<const Value> args) = 0;
};

// One registered function.
struct Fn_ {
  struct Native {
    std::function<Value(std::span<const Value>)> call;
  };
  struct Script {
    std::string text;
    std::shared_ptr<JsSandbox> sandbox;  // shared by the entries of one thread
  };
  std::variant<Native, Script> kind;
};

// Belongs to one thread: script entries share sandboxes that are not meant to cross threads.
class CustomFnRegistry {
 public:
  // Stores the function under the ASCII upper case of its name, replacing an earlier one.
  void add(std::string_view name, Fn_ fn);
  // The function's value, whatever its kind; none when the name is not registered.
  std::optional<Value> call(std::string_view name, std::span<const Value> args) const;
  bool empty() const { return fns_.empty(); }
  std::size_t size() const { return fns_.size(); }

 private:
  std::unordered_map<std::string, Fn_> fns_;
};

}  // namespace dadedi_zod::customfn
