// Table-format op strings; see docxtblfmt.hpp.
#include "docxedit/docxtblfmt.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "docxedit/docxstyles.hpp"
#include "zaza/base/num.hpp"

namespace dadedi_zod::docxtblfmt {
namespace {

namespace ds = docxstyles;
using U64 = std::uint64_t;

// Format options are parsed once and then go to one of two writers: apply changes the in-memory
// table, converting twips to pixels, while apply_xml rewrites the element text and stays in twips.
// The index `at` is shared by the options and means a column for `w` but a row for `h` and `hdr`.
// Both writers handle options in a fixed order rather than in text order, with `fit` after the
// column widths, so an explicit fit has the last word on the layout mode. In apply_xml each step
// lists rows and cells again from the current text, because an earlier edit may have shifted the
// offsets.
constexpr std::uint32_t kMaxTw = 31680;
constexpr std::string_view kTblOrder[] = {"tblPr", "tblGrid", "tr"};
constexpr std::string_view kRowOrder[] = {"tblPrEx", "trPr", "tc"};
constexpr std::string_view kCellOrder[] = {"tcPr", "p", "tbl"};

std::optional<std::uint32_t> u32(std::string_view s) {
  auto v = zaza::base::parse_u64(s);
  // The range is checked before the cast, so 4294967296 is refused instead of wrapping to 0.
  if (!v || *v > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

// Empty items are passed on too: "a;;b" gives three calls and an empty text gives one, so the
// callback must cope with an empty view.
template <class F>
void for_each_item(std::string_view text, char sep, F f) {
  while (true) {
    const std::size_t cut = text.find(sep);
    f(text.substr(0, cut));
    if (cut == std::string_view::npos) return;
    text.remove_prefix(cut + 1);
  }
}

std::string_view jc_word(Jc j) { return j == Jc::Center ? "center" : j == Jc::Right ? "right" : "left"; }

// The direct children of the table content with the given local name.
std::vector<ds::Child> named(std::string_view content, std::string_view name) {
  std::vector<ds::Child> out;
  for (ds::Child& c : ds::children(content)) {
    if (c.name == name) out.push_back(std::move(c));
  }
  return out;
}

// Rewrites every row (last first, so earlier spans stay valid) through `edit(row_text, index)`.
template <class F>
void each_row(std::string& content, F edit) {
  const std::vector<ds::Child> rows = named(content, "tr");
  for (std::size_t i = rows.size(); i-- > 0;) {
    const ds::Child& r = rows[i];
    const ds::Split s = ds::split_element(std::string_view(content).substr(r.start, r.end - r.start));
    std::string body = s.content;
    // `body` is a copy, so a false return leaves the row's text exactly as it was, whatever the
    // callback did to it.
    if (!edit(body, i)) continue;
    content.replace(r.start, r.end - r.start, s.start + body + s.end);
  }
}

void tblpr_child(std::string& content, std::string_view name, std::string xml) {
  ds::with_child(content, "tblPr", kTblOrder, [&](std::string& pr) { ds::set_child(pr, name, xml, ds::TBL_PR_ORDER); });
}

}  // namespace

// The first textual match in `element` wins, so callers pass one element or a text that begins at
// the wanted tag. The value comes back as written, without decoding entities.
std::optional<std::string> attr(std::string_view element, std::string_view name) {
  const std::string pat = std::string(name) + "=\"";
  const std::size_t at = element.find(pat);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t from = at + pat.size();
  const std::size_t q = element.find('"', from);
  if (q == std::string_view::npos) return std::nullopt;
  return std::string(element.substr(from, q - from));
}

// A repeated key replaces the earlier value. For `w`, `h` and `ind` an unreadable repeat also
// clears it, while a bad `mar` leaves the earlier margins in place.
TblFmt parse(std::string_view text) {
  TblFmt f;
  for_each_item(text, ';', [&](std::string_view item) {
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) return;
    const std::string_view k = item.substr(0, eq), v = item.substr(eq + 1);
    if (k == "w") {
      auto n = u32(v);
      // Readable values are pulled into range, so 100 becomes 144 and 40000 becomes 31680; values
      // that do not fit 32 bits count as absent.
      f.w = n ? std::optional<std::uint32_t>(std::clamp<std::uint32_t>(*n, 144, kMaxTw)) : std::nullopt;
    } else if (k == "h") {
      auto n = u32(v);
      f.h = n ? std::optional<std::uint32_t>(std::min(*n, kMaxTw)) : std::nullopt;
    } else if (k == "jc") {
      // An unknown word means left, so the option is set whenever the key appears.
      f.jc = v == "right" ? Jc::Right : v == "center" ? Jc::Center : Jc::Left;
    } else if (k == "hdr") {
      f.hdr = v == "1";
    } else if (k == "fit") {
      f.fit = v == "auto";
    } else if (k == "mar") {
      std::vector<std::uint32_t> got;
      for_each_item(v, ',', [&](std::string_view p) {
        if (auto n = u32(p)) got.push_back(*n);
      });
      if (got.size() == 3) f.mar = std::array<std::uint32_t, 3>{got[0], got[1], got[2]};
    } else if (k == "ind") {
      auto n = zaza::base::parse_i64(v);
      f.ind = n && *n >= INT32_MIN && *n <= INT32_MAX
                  ? std::optional<std::int32_t>(static_cast<std::int32_t>(std::clamp<std::int64_t>(*n, -31680, 31680)))
                  : std::nullopt;
    } else if (k == "dist") {
      f.dist = v == "cols";
    }
  });
  return f;
}

void apply(Table& t, std::uint64_t at, const TblFmt& f) {
  const U64 rows = t.rows.size();
  if (f.h && at < rows) {
    // The heights list may be shorter than the row list; it is filled with zeros first so that
    // index `at` exists.
    if (t.row_heights.size() < rows) t.row_heights.resize(rows, 0.0f);
    t.row_heights[at] = static_cast<float>(*f.h) * kPxPerTwip;
  }
  if (f.hdr) {
    // Turning the header on at row 1 of 5 gives 2 header rows. The largest index is not
    // incremented, since it would wrap to 0; the minimum then limits it to the row count.
    if (*f.hdr) t.header_rows = std::min<U64>(at == UINT64_MAX ? at : at + 1, rows);
    else t.header_rows = std::min<U64>(t.header_rows, at);
  }
  if (f.w && at < t.col_widths.size()) {
    t.col_widths[at] = static_cast<float>(*f.w) * kPxPerTwip;
    t.autofit = false;
  }
  if (f.dist && !t.col_widths.empty()) {
    float sum = 0;
    for (float w : t.col_widths) sum += w;
    // The mean keeps the total width: 100, 200 and 300 become 200 each.
    const float mean = sum / static_cast<float>(t.col_widths.size());
    std::fill(t.col_widths.begin(), t.col_widths.end(), mean);
    t.autofit = false;
  }
  if (f.fit) t.autofit = *f.fit;
  if (f.mar) {
    t.cell_margin_h = static_cast<float>((*f.mar)[0]) * kPxPerTwip;
    t.cell_margin_top = static_cast<float>((*f.mar)[1]) * kPxPerTwip;
    t.cell_margin_bottom = static_cast<float>((*f.mar)[2]) * kPxPerTwip;
  }
  if (f.jc) t.align = *f.jc == Jc::Center ? 1 : *f.jc == Jc::Right ? 2 : 4;
  if (f.ind) t.indent = static_cast<float>(*f.ind) * kPxPerTwip;
}

std::string apply_xml(std::string_view tbl, std::uint64_t at, const TblFmt& f) {
  const ds::Split parts = ds::split_element(tbl);
  std::string content = parts.content;

  if (f.h) {
    const std::string xml = fmt::format("<w:trHeight w:val=\"{}\" w:hRule=\"atLeast\"/>", *f.h);
    each_row(content, [&](std::string& row, std::size_t i) {
      if (i != at) return false;
      ds::with_child(row, "trPr", kRowOrder, [&](std::string& pr) { ds::set_child(pr, "trHeight", xml, ds::TR_PR_ORDER); });
      return true;
    });
  }
  if (f.hdr) {
    const U64 count = *f.hdr ? (at == UINT64_MAX ? at : at + 1) : at;
    each_row(content, [&](std::string& row, std::size_t i) {
      const std::string pr = ds::child_body(row, "trPr");
      bool has = false;
      for (const ds::Child& c : ds::children(pr)) has = has || c.name == "tblHeader";
      if (i < count && !has) {
        ds::with_child(row, "trPr", kRowOrder, [](std::string& p) { ds::set_child(p, "tblHeader", "<w:tblHeader/>", ds::TR_PR_ORDER); });
        return true;
      }
      if (i >= count && has) {
        ds::with_child(row, "trPr", kRowOrder, [](std::string& p) { ds::set_child(p, "tblHeader", "", ds::TR_PR_ORDER); });
        return true;
      }
      return false;
    });
  }
  if (f.w || f.dist) {
    const std::string grid = ds::child_body(content, "tblGrid");
    std::vector<U64> widths;
    for (const ds::Child& c : ds::children(grid)) {
      if (c.name != "gridCol") continue;
      auto v = attr(std::string_view(grid).substr(c.start, c.end - c.start), "w:w");
      // A column without a readable width still takes a slot as 0, so positions in `widths` match
      // grid columns.
      widths.push_back(v ? zaza::base::parse_u64(*v).value_or(0) : 0);
    }
    bool changed = false;
    if (f.w) {
      if (at < widths.size()) {
        widths[at] = *f.w;
        changed = true;
      }
    } else if (!widths.empty()) {
      U64 sum = 0;
      // Each width is capped at 2^40 to keep the sum from overflowing. The division drops the
      // remainder: 1000, 1000 and 1001 become 1000 each.
      for (U64 w : widths) sum += std::min<U64>(w, 1ull << 40);
      std::fill(widths.begin(), widths.end(), sum / widths.size());
      changed = true;
    }
    if (changed) {
      std::string cols;
      for (U64 w : widths) cols += fmt::format("<w:gridCol w:w=\"{}\"/>", w);
      ds::with_child(content, "tblGrid", kTblOrder, [&](std::string& g) { g = cols; });
      each_row(content, [&](std::string& row, std::size_t) {
        const std::vector<ds::Child> cells = named(row, "tc");
        // `first` is the grid column where the current cell starts. With widths 1000, 2000, 3000,
        // a cell starting at column 1 with span 2 gets 5000.
        U64 first = 0;
        std::vector<std::pair<const ds::Child*, U64>> sums;
        for (const ds::Child& c : cells) {
          const std::string_view cell = std::string_view(row).substr(c.start, c.end - c.start);
          U64 span = 1;
          if (std::size_t g = cell.find("<w:gridSpan"); g != std::string_view::npos) {
            // The search starts at the gridSpan tag so that w:val of an earlier element is not
            // taken. A span of 0 counts as 1, so `first` moves on with each cell.
            if (auto v = attr(cell.substr(g), "w:val")) span = std::max<U64>(1, zaza::base::parse_u64(*v).value_or(1));
          }
          // Subtracting avoids the overflow that first + span could cause. A cell reaching past
          // the grid keeps its old width.
          if (first < widths.size() && span <= widths.size() - first) {
            U64 w = 0;
            for (U64 k = first; k < first + span; ++k) w += widths[k];
            sums.emplace_back(&c, w);
          }
          first = span > UINT64_MAX - first ? UINT64_MAX : first + span;
        }
        // Cells are replaced from the right so that the offsets of those to the left stay valid.
        // `sums` points into `cells`, which must not change until this loop ends.
        for (std::size_t k = sums.size(); k-- > 0;) {
          const ds::Child& c = *sums[k].first;
          const ds::Split cs = ds::split_element(std::string_view(row).substr(c.start, c.end - c.start));
          std::string body = cs.content;
          const std::string tcw = fmt::format("<w:tcW w:w=\"{}\" w:type=\"dxa\"/>", sums[k].second);
          ds::with_child(body, "tcPr", kCellOrder, [&](std::string& pr) { ds::set_child(pr, "tcW", tcw, ds::TC_PR_ORDER); });
          row.replace(c.start, c.end - c.start, cs.start + body + cs.end);
        }
        return !sums.empty();
      });
      // Fixed layout makes the new widths binding instead of letting content resize the columns.
      tblpr_child(content, "tblLayout", "<w:tblLayout w:type=\"fixed\"/>");
    }
  }
  if (f.fit) {
    if (*f.fit) {
      ds::with_child(content, "tblPr", kTblOrder, [](std::string& pr) {
        ds::set_child(pr, "tblLayout", "", ds::TBL_PR_ORDER);
        ds::set_child(pr, "tblW", "<w:tblW w:w=\"0\" w:type=\"auto\"/>", ds::TBL_PR_ORDER);
      });
    } else {
      tblpr_child(content, "tblLayout", "<w:tblLayout w:type=\"fixed\"/>");
    }
  }
  if (f.mar) {
    const auto& m = *f.mar;
    // One value serves both sides: 100,50,60 gives left and right 100, top 50 and bottom 60.
    tblpr_child(content, "tblCellMar",
                fmt::format("<w:tblCellMar><w:top w:w=\"{1}\" w:type=\"dxa\"/><w:left w:w=\"{0}\" w:type=\"dxa\"/>"
                            "<w:bottom w:w=\"{2}\" w:type=\"dxa\"/><w:right w:w=\"{0}\" w:type=\"dxa\"/></w:tblCellMar>",
                            m[0], m[1], m[2]));
  }
  if (f.jc) tblpr_child(content, "jc", fmt::format("<w:jc w:val=\"{}\"/>", jc_word(*f.jc)));
  if (f.ind) tblpr_child(content, "tblInd", fmt::format("<w:tblInd w:w=\"{}\" w:type=\"dxa\"/>", *f.ind));
  return parts.start + content + parts.end;
}

}  // namespace dadedi_zod::docxtblfmt
