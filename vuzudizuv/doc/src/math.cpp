// Operations on equation trees that the linear-format parser and the math writer share.
#include "vuzudizuv/doc/math.hpp"

#include <utility>

namespace vuzudizuv_doc::math {
namespace {

// Runs join when they would be written with the same properties; a run that starts a new line
// keeps its own node.
bool joinable(const MRun& kept, const MRun& incoming) {
  return kept.sty == incoming.sty && kept.scr == incoming.scr && kept.normal_text == incoming.normal_text &&
         kept.literal == incoming.literal && kept.size == incoming.size && kept.color == incoming.color &&
         kept.font == incoming.font && !incoming.line_break;
}

struct MergeInside {
  void operator()(Fraction& f) const {
    f.num = merge_runs(std::move(f.num));
    f.den = merge_runs(std::move(f.den));
  }
  void operator()(Scripts& s) const {
    s.base = merge_runs(std::move(s.base));
    s.sub = merge_runs(std::move(s.sub));
    s.sup = merge_runs(std::move(s.sup));
  }
  void operator()(Radical& r) const {
    r.degree = merge_runs(std::move(r.degree));
    r.base = merge_runs(std::move(r.base));
  }
  void operator()(Nary& n) const {
    n.sub = merge_runs(std::move(n.sub));
    n.sup = merge_runs(std::move(n.sup));
    n.base = merge_runs(std::move(n.base));
  }
  void operator()(Delimiter& d) const {
    for (MList& arg : d.args) arg = merge_runs(std::move(arg));
  }
  void operator()(Function& f) const {
    f.name = merge_runs(std::move(f.name));
    f.base = merge_runs(std::move(f.base));
  }
  // The other kinds keep their lists as they are.
  template <class Other>
  void operator()(Other&) const {}
};

}  // namespace

bool has_number_mark(const MList& nodes) {
  for (const MNode& node : nodes) {
    const auto* run = std::get_if<RunNode>(&node);
    if (run && !run->run.literal && run->run.text.find('#') != std::string::npos) return true;
  }
  return false;
}

MList merge_runs(MList nodes) {
  MList out;
  out.reserve(nodes.size());
  for (MNode& node : nodes) {
    if (auto* run = std::get_if<RunNode>(&node)) {
      auto* last = out.empty() ? nullptr : std::get_if<RunNode>(&out.back());
      if (last && joinable(last->run, run->run)) {
        last->run.text += run->run.text;
        continue;
      }
    } else {
      std::visit(MergeInside{}, static_cast<MNode::variant&>(node));
    }
    out.push_back(std::move(node));
  }
  return out;
}

}  // namespace vuzudizuv_doc::math
