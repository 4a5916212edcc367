// Style lookups, the based-on chain and the paragraph style layers of the cascade.
#include "vuzudizuv/doc/styles.hpp"

#include <algorithm>
#include <cmath>

namespace vuzudizuv_doc::styles {
namespace {

// Longer chains keep the styles nearest to the requested one: a hostile sheet can chain
// thousands of styles, and none is ever that deep in practice.
constexpr std::size_t kMaxChain = 32;
// An inherited tab stop this close to one of the style's own gives way to it.
constexpr float kTabTolerance = 0.5f;

// The inherited stops that no stop of `own` overrides, then all of `own` in its order. A "clear"
// stop is merged like any other; the writer and the layout interpret it.
std::vector<TabStop> merge_tabs(const std::vector<TabStop>& inherited, const std::vector<TabStop>& own) {
  std::vector<TabStop> out;
  out.reserve(inherited.size() + own.size());
  for (const TabStop& t : inherited) {
    const bool overridden = std::any_of(own.begin(), own.end(), [&](const TabStop& o) {
      return std::fabs(t.pos - o.pos) < kTabTolerance;
    });
    if (!overridden) out.push_back(t);
  }
  out.insert(out.end(), own.begin(), own.end());
  return out;
}

}  // namespace

StyleSheet StyleSheet::empty() { return StyleSheet{}; }

Style* StyleSheet::get_mut(std::string_view id) {
  for (Style& s : styles)
    if (s.id == id) return &s;
  return nullptr;
}

const Style* StyleSheet::get(std::string_view id) const {
  for (const Style& s : styles)
    if (s.id == id) return &s;
  return nullptr;
}

std::vector<const Style*> StyleSheet::chain(std::string_view id) const {
  std::vector<const Style*> out;
  const Style* s = get(id);
  while (s) {
    out.push_back(s);
    if (out.size() >= kMaxChain || !s->based_on) break;
    const Style* parent = get(*s->based_on);
    if (!parent) break;
    const bool seen = std::any_of(out.begin(), out.end(), [&](const Style* x) { return x->id == parent->id; });
    if (seen) break;
    s = parent;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::pair<ParaProps, CharProps> para_style_props_over(const StyleSheet& sheet, std::string_view id, ParaProps ppr,
                                                      CharProps rpr) {
  for (const Style* s : sheet.chain(id)) {
    if (s->kind != StyleKind::Paragraph) continue;
    ParaProps layer = s->ppr;
    if (ppr.tabs && layer.tabs) layer.tabs = merge_tabs(*ppr.tabs, *layer.tabs);
    ppr.overlay(layer);
    rpr.overlay(s->rpr);
  }
  ppr.style.reset();
  return {std::move(ppr), std::move(rpr)};
}

}  // namespace vuzudizuv_doc::styles
