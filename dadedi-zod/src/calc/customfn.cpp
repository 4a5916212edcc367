// The user-defined function registry: upper-case lookup and the call of a native or script entry.
#include "calc/customfn.hpp"

#include "calc/calc_fns.hpp"

namespace dadedi_zod::customfn {

void CustomFnRegistry::add(std::string_view name, Fn_ fn) {
  fns_.insert_or_assign(calc::ascii_upper(name), std::move(fn));
}

std::optional<Value> CustomFnRegistry::call(std::string_view name, std::span<const Value> args) const {
  auto it = fns_.find(calc::ascii_upper(name));
  if (it == fns_.end()) return std::nullopt;
  if (const auto* native = std::get_if<Fn_::Native>(&it->second.kind)) {
    if (!native->call) return Value::error("#NAME?");
    return native->call(args);
  }
  const auto& script = std::get<Fn_::Script>(it->second.kind);
  if (!script.sandbox) return Value::error("#NAME?");
  return script.sandbox->run(script.text, args);
}

}  // namespace dadedi_zod::customfn
