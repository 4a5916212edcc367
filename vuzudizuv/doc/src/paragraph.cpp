// Editing a paragraph while keeping its invariants: the runs tile the text, and the k-th U+FFFC
// anchors the k-th inline object.
#include <algorithm>
#include <limits>

#include "vuzudizuv/doc/model.hpp"
#include "zaza/base/utf8.hpp"

namespace vuzudizuv_doc {
namespace {

using zaza::base::utf8::is_boundary;

std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Anchors in text[0..end).
std::size_t anchors_before(std::string_view text, std::size_t end) {
  std::size_t n = 0;
  for (std::size_t i = text.find(kObjectAnchor); i != std::string_view::npos && i + kObjectAnchor.size() <= end;
       i = text.find(kObjectAnchor, i + kObjectAnchor.size()))
    ++n;
  return n;
}

// The look a new paragraph mark takes from a character: a link does not carry over to the next
// paragraph.
CharProps without_link(CharProps p) {
  p.hyperlink.reset();
  if (p.style && *p.style == "Hyperlink") p.style.reset();
  return p;
}

}  // namespace

Paragraph::Paragraph() : rev(take_rev()) {}

std::string Paragraph::plain_text() const {
  std::string out;
  out.reserve(text.size());
  std::size_t k = 0, pos = 0;
  for (std::size_t i = text.find(kObjectAnchor); i != std::string::npos; i = text.find(kObjectAnchor, pos)) {
    out.append(text, pos, i - pos);
    if (k < objects.size()) out += objects[k].text();
    ++k;
    pos = i + kObjectAnchor.size();
  }
  out.append(text, pos, std::string::npos);
  return out;
}

EditResult<void> Paragraph::delete_(std::size_t a, std::size_t b) {
  const std::size_t lo = std::min(a, b), hi = std::max(a, b);
  if (!is_boundary(text, lo)) return EditError::bad_offset(lo);
  if (!is_boundary(text, hi)) return EditError::bad_offset(hi);
  if (lo == hi) return {};

  // An emptied paragraph keeps the look of its first character.
  if (lo == 0 && hi == text.size()) {
    const auto first = std::find_if(runs.begin(), runs.end(), [](const Run& r) { return r.len > 0; });
    if (first != runs.end()) mark = first->props;
  }

  // Objects m .. n-1 lose their anchors. Anchors beyond the last object are plain text, so only
  // the objects that exist are removed; keeping them all would hand a deleted object to a later
  // plain U+FFFC.
  const std::size_t m = anchors_before(text, lo);
  const std::size_t n = std::min(anchors_before(text, hi), objects.size());
  if (m < n) objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(m), objects.begin() + static_cast<std::ptrdiff_t>(n));

  text.erase(lo, hi - lo);

  std::uint64_t s = 0;
  for (Run& run : runs) {
    const std::uint64_t e = add_sat(s, run.len);
    const std::uint64_t from = std::max<std::uint64_t>(lo, s), to = std::min<std::uint64_t>(hi, e);
    if (to > from) run.len -= to - from;
    s = e;
  }
  normalize();
  rev = take_rev();
  return {};
}

void Paragraph::normalize() {
  std::vector<Run> kept;
  kept.reserve(runs.size());
  for (Run& run : runs) {
    if (run.len == 0) continue;
    if (!kept.empty() && kept.back().props == run.props) {
      kept.back().len = add_sat(kept.back().len, run.len);
    } else {
      kept.push_back(std::move(run));
    }
  }
  runs = std::move(kept);

  std::uint64_t sum = 0;
  for (const Run& run : runs) sum = add_sat(sum, run.len);
  const std::uint64_t len = text.size();
  if (sum < len) {
    // Kept apart from the last run even when equal: it covers text no run described.
    runs.push_back(Run{runs.empty() ? mark : runs.back().props, len - sum});
  } else if (sum > len) {
    std::uint64_t left = len;
    for (Run& run : runs) {
      run.len = std::min(run.len, left);
      left -= run.len;
    }
    runs.erase(std::remove_if(runs.begin(), runs.end(), [](const Run& r) { return r.len == 0; }), runs.end());
  }
}

EditResult<Paragraph> Paragraph::split_off(std::size_t at) {
  if (!is_boundary(text, at)) return EditError::bad_offset(at);

  Paragraph out;  // takes the first of the two new stamps
  out.text = text.substr(at);
  text.resize(at);

  const std::size_t k = anchors_before(text, at);
  if (objects.size() >= k) {
    out.objects.assign(std::make_move_iterator(objects.begin() + static_cast<std::ptrdiff_t>(k)),
                       std::make_move_iterator(objects.end()));
    objects.resize(k);
  }

  std::vector<Run> here;
  std::uint64_t s = 0;
  for (Run& run : runs) {
    const std::uint64_t e = add_sat(s, run.len);
    if (e <= at) {
      here.push_back(std::move(run));
    } else if (s >= at) {
      out.runs.push_back(std::move(run));
    } else {
      out.runs.push_back(Run{run.props, e - at});
      here.push_back(Run{std::move(run.props), at - s});
    }
    s = e;
  }
  runs = std::move(here);

  out.props = props;
  out.section = std::move(section);
  section.reset();

  if (at == 0 && !out.text.empty()) {
    out.mark = mark;
  } else {
    // The formatting of the character before the cut (for a cut at 0, the first run left).
    const CharProps* from = &mark;
    if (at == 0) {
      if (!runs.empty()) from = &runs.front().props;
    } else {
      std::uint64_t start = 0;
      for (const Run& run : runs) {
        const std::uint64_t end = add_sat(start, run.len);
        if (start < at && at <= end) from = &run.props;
        start = end;
      }
    }
    out.mark = without_link(*from);
  }

  normalize();
  out.normalize();
  rev = take_rev();
  return out;
}

}  // namespace vuzudizuv_doc
