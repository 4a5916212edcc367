// The op list the web client sends for a change of paragraph texts, for tests and benchmarks that
// type as the window does.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace router_app {

// The op list the window derives from the texts as opened and as they stand now: where the
// paragraph count changed, joins or splits at the first changed paragraph, then per paragraph the
// bytes deleted and inserted between the common start and end (whole characters).
inline nlohmann::json window_ops(const std::vector<std::string>& base, const std::vector<std::string>& cur) {
  nlohmann::json ops = nlohmann::json::array();
  const auto inner = [](const std::string& t, std::size_t at) { return at < t.size() && (t[at] & 0xC0) == 0x80; };
  const auto pair_ops = [&](std::size_t i, const std::string& a, const std::string& b) {
    std::size_t pre = 0;
    while (pre < a.size() && pre < b.size() && a[pre] == b[pre]) ++pre;
    while (pre > 0 && (inner(a, pre) || inner(b, pre))) --pre;
    std::size_t suf = 0;
    while (suf < a.size() - pre && suf < b.size() - pre && a[a.size() - 1 - suf] == b[b.size() - 1 - suf]) ++suf;
    while (suf > 0 && (inner(a, a.size() - suf) || inner(b, b.size() - suf))) --suf;
    if (a.size() - pre - suf > 0) ops.push_back(nlohmann::json{"del", i, pre, std::to_string(a.size() - pre - suf)});
    if (b.size() - pre - suf > 0) ops.push_back(nlohmann::json{"ins", i, pre, b.substr(pre, b.size() - pre - suf)});
  };
  std::vector<std::string> work = base;
  if (base.size() != cur.size()) {
    std::size_t pre = 0, suf = 0;
    while (pre < base.size() && pre < cur.size() && base[pre] == cur[pre]) ++pre;
    while (suf < base.size() - pre && suf < cur.size() - pre && base[base.size() - 1 - suf] == cur[cur.size() - 1 - suf]) ++suf;
    const auto empty = [&] { return base.size() - pre - suf == 0 || cur.size() - pre - suf == 0; };
    while (empty() && pre > 0) --pre;
    while (empty() && suf > 0) --suf;
    while (work.size() > cur.size()) {
      ops.push_back(nlohmann::json{"joinp", pre, 0, "0"});
      work[pre] += work[pre + 1];
      work.erase(work.begin() + static_cast<std::ptrdiff_t>(pre) + 1);
    }
    while (work.size() < cur.size()) {
      ops.push_back(nlohmann::json{"splitp", pre, work[pre].size(), "0"});
      work.insert(work.begin() + static_cast<std::ptrdiff_t>(pre) + 1, std::string());
    }
  }
  for (std::size_t i = 0; i < cur.size(); ++i) pair_ops(i, work[i], cur[i]);
  return ops;
}

}  // namespace router_app
