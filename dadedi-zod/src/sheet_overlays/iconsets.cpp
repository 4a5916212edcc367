// Icon-set rules read from the conditional formats of the raw worksheet XML.
#include <algorithm>

#include "calc/calc_fns.hpp"
#include "docx/package.hpp"
#include "sheet_overlays/sheet_overlays.hpp"

namespace dadedi_zod::sheet_overlays {

namespace {

// A worksheet with more icon-set rules than this keeps the first ones (each is resolved against
// its range on every tile).
constexpr std::size_t kMaxRules = 10000;
// Thresholds past this number are ignored, while the rule itself is kept with the first ones.
constexpr std::size_t kMaxThresholds = 64;

}  // namespace

// A rule is built once per iconSet element and then copied for each range of the block around it,
// so two ranges with one icon set give two entries.
std::vector<sheet::IconRule> iconsets_for(Bytes package, std::uint64_t sheet) {
  std::vector<sheet::IconRule> out;
  auto path = sheet_path_for_idx(package, sheet);
  if (!path) return out;
  auto xml = docx::zip_entry(package, *path);
  if (!xml) return out;
  const std::string_view x = *xml;
  std::size_t at = 0;
  while ((at = x.find("<conditionalFormatting", at)) != npos && out.size() < kMaxRules) {
    std::size_t end = x.find("</conditionalFormatting>", at);
    // A block that is not closed runs to the end of the sheet's text.
    if (end == npos) end = x.size();
    const std::string_view block = x.substr(at, end - at);
    at = std::max(end, at + 1);
    const std::size_t gt = block.find('>');
    // Only the opening tag is searched for sqref. If the tag never ends, the list stays empty and
    // the block is skipped.
    const std::string_view start = gt == npos ? std::string_view() : block.substr(0, gt);
    const std::string sqref = attr_open(start, "sqref").value_or("");
    std::vector<std::array<std::uint32_t, 4>> ranges;
    // The attribute may list several ranges separated by blanks, such as A1:A5 C1:C5. A piece that
    // does not parse is dropped and the others still count.
    for (std::string_view piece : calc::split_ws(sqref)) {
      auto r = sheet::parse_a1_range(piece);
      if (!r) continue;
      // Stored with the smaller value of each coordinate first, so a range written from its far
      // corner gives the same rectangle.
      ranges.push_back({std::min(r->first.first, r->second.first), std::min(r->first.second, r->second.second),
                        std::max(r->first.first, r->second.first), std::max(r->first.second, r->second.second)});
    }
    if (ranges.empty()) continue;
    std::size_t is = 0;
    while ((is = block.find("<iconSet", is)) != npos && out.size() < kMaxRules) {
      std::size_t is_end = block.find("</iconSet>", is);
      if (is_end == npos) is_end = block.size();
      const std::string_view el = block.substr(is, is_end - is);
      is = std::max(is_end, is + 1);
      const std::size_t tag_end = el.find('>');
      const std::string_view tag = tag_end == npos ? el : el.substr(0, tag_end);
      sheet::IconRule rule;
      // A missing name means the format's default set, the three traffic lights.
      rule.icon_set = attr_open(tag, "iconSet").value_or("3TrafficLights1");
      rule.reverse = attr_open(tag, "reverse").value_or("") == "1";
      std::size_t cv = 0;
      while ((cv = el.find("<cfvo", cv)) != npos && rule.thresholds.size() < kMaxThresholds) {
        // Each threshold is cut at its own self-closing end, so a missing val cannot be filled
        // from the next one. A cfvo of type percent with val 33 becomes the pair percent and 33.
        std::size_t cv_end = el.find("/>", cv);
        cv_end = cv_end == npos ? el.size() : cv_end + 2;
        const std::string_view c = el.substr(cv, cv_end - cv);
        cv = std::max(cv_end, cv + 1);
        rule.thresholds.emplace_back(attr_open(c, "type").value_or("percent"), attr_open(c, "val").value_or(""));
      }
      // The smallest icon sets have three icons and need one threshold for each, so a shorter list
      // is no usable rule.
      if (rule.thresholds.size() < 3) continue;
      for (const auto& r : ranges) {
        // Tested again here because a single rule with many ranges could pass the limit within
        // this loop.
        if (out.size() >= kMaxRules) break;
        // A fresh copy for each range, as rule is needed unchanged for the next one.
        sheet::IconRule one = rule;
        one.range = r;
        out.push_back(std::move(one));
      }
    }
  }
  return out;
}

}  // namespace dadedi_zod::sheet_overlays
