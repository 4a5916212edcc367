// Page decorations, applied once the body is on its pages: vertical alignment of the body within
// the page, line numbers in the left margin, the page background, a diagonal watermark and a
// border around the page. Alignment and line numbers work from the hit boxes of the pass.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "layout/labelbox.hpp"
#include "layout/pagination_pass.hpp"
#include "layout/splitting.hpp"
#include "layout/textbox.hpp"
#include "zaza/base/num.hpp"

namespace dadedi_zod::pagination_detail {

namespace {

// The UTF-8 bytes of U+FFFC, the object replacement character. The text box mark starts with the
// same three bytes, so a test for this prefix catches both.
constexpr std::string_view kObjectMark = "\xEF\xBF\xBC";
constexpr std::string_view kTextBoxMark = "\xEF\xBF\xBCtb:";
constexpr std::string_view kDefaultNumberFamily = "Times New Roman";
constexpr float kDefaultNumberSize = 50;
constexpr float kDefaultNumberDistance = 75;
// The watermark text is sized to about this width, centred on the page.
constexpr float kWatermarkWidth = 1950;

bool starts_with(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx): "é", two bytes, counts as
// one.
std::size_t char_count(std::string_view s) {
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

void append_label(std::vector<Fill>& page, const Block& label) {
  if (const TextBox* tb = label.get<TextBox>()) {
    std::vector<Fill> fills = textbox_fills(*tb, 0, 0);
    std::move(fills.begin(), fills.end(), std::back_inserter(page));
  }
}

}  // namespace

// Alignment goes first: it moves the hit boxes whose heights the line numbers are then placed at,
// so the reverse order would leave the numbers at the unaligned lines.
void Pass::align_and_number_lines(const std::vector<std::size_t>& band_fill_counts) {
  if (valign_on()) align_pages(band_fill_counts);
  if (line_numbers_on()) number_lines();
}

// Moves a page's fills, hit boxes and placement records down by one distance so they stay in step.
// The first `band_fill_counts[n]` fills of page n stay where they are, so the counts need an entry
// for each page that moves.
void Pass::align_pages(const std::vector<std::size_t>& band_fill_counts) {
  const std::size_t pages = pages_.size();
  // Minus infinity marks a page without measured content; the finiteness test below then skips it.
  std::vector<float> bottoms(pages, -INFINITY);
  for (const ClusterBox& b : hits_->boxes) {
    if (b.page < pages && !starts_with(b.text, kTextBoxMark)) bottoms[b.page] = std::max(bottoms[b.page], b.y + b.h);
  }
  std::vector<float> moves(pages, 0);
  for (std::size_t n = 0; n < pages; ++n) {
    float c = bottoms[n];
    if (n < content_bottoms_.size() && std::isfinite(content_bottoms_[n])) c = std::max(c, content_bottoms_[n]);
    if (!std::isfinite(c)) continue;
    // With the body bottom at 3000 and the content ending at 2400, the move is 600, or 300 when
    // `valign` is 1. Content past the body bottom gives 0, never a move up.
    float d = std::max(bands_.stored(n).body_bottom - c, 0.0f);
    if (geom_.valign == 1) d /= 2;
    if (!(d >= 0.01f)) continue;
    moves[n] = d;
    std::vector<Fill>& page = pages_[n];
    const std::size_t from = std::min(band_fill_counts[n], page.size());
    // The body's fills are taken out because `shift_fills` shifts a whole list; they go back into
    // the same slots, which relies on their number staying the same.
    std::vector<Fill> body(std::make_move_iterator(page.begin() + static_cast<std::ptrdiff_t>(from)),
                           std::make_move_iterator(page.end()));
    shift_fills(body, d);
    std::move(body.begin(), body.end(), page.begin() + static_cast<std::ptrdiff_t>(from));
  }
  for (ClusterBox& b : hits_->boxes) {
    if (b.page < pages) b.y += moves[b.page];
  }
  if (places_) {
    for (BlockPlace& p : *places_) {
      if (p.windows.empty() && p.page < pages) p.y += moves[p.page];
    }
  }
}

void Pass::number_lines() {
  // Lines of top-level body paragraphs are numbered; table cells and text boxes are not.
  std::vector<bool> numbered(hits_->para + 1, false);
  for (const ParaRecord& r : para_records_) {
    if (r.is_para && r.para < numbered.size()) numbered[r.para] = true;
  }

  // The numbers take the font that sets most of the body's text.
  struct Use {
    std::string_view family;
    float size;
    std::size_t chars;
  };
  std::vector<Use> uses;
  for (const Block& b : body_) {
    const Para* p = b.get<Para>();
    if (!p) continue;
    for (const StyledRun& r : p->runs) {
      // Sizes are grouped to the nearest quarter, so 50.1 and 50 add to the same entry: 4 * 50.1 =
      // 200.4 rounds to 200, giving 50.
      const float size = zaza::base::round_half_away(4 * r.size) / 4;
      auto it = std::find_if(uses.begin(), uses.end(), [&](const Use& u) { return u.family == r.family && u.size == size; });
      if (it == uses.end()) it = uses.insert(uses.end(), {r.family, size, 0});
      it->chars += char_count(r.text);
    }
  }
  std::string family(kDefaultNumberFamily);
  float size = kDefaultNumberSize;
  if (!uses.empty()) {
    const Use* best = &uses.front();
    for (const Use& u : uses) {
      // On a tie the entry first met later in the body wins.
      if (u.chars >= best->chars) best = &u;
    }
    family = std::string(best->family);
    size = best->size;
  }

  const float distance = geom_.ln_mode == 1 ? geom_.ln_distance : kDefaultNumberDistance;
  const float box_w = 5 * size;
  // The label box ends `distance` left of the text margin. With margin 300, distance 75 and size
  // 50 it is 250 wide and starts at -25, so it may begin off the page.
  const float left = geom_.margin_left - distance - box_w;
  // At least 1, since the counter is taken modulo this.
  const std::uint32_t every = std::max<std::uint32_t>(geom_.ln_count_by, 1);

  std::vector<std::vector<std::pair<float, float>>> lines(pages_.size());
  for (const ClusterBox& b : hits_->boxes) {
    if (b.page < pages_.size() && b.para < numbered.size() && numbered[b.para] && !starts_with(b.text, kObjectMark)) {
      lines[b.page].emplace_back(b.y, b.h);
    }
  }
  std::uint64_t counter = 0;
  for (std::size_t n = 0; n < pages_.size(); ++n) {
    if (geom_.ln_restart == 0) counter = 0;
    auto& page_lines = lines[n];
    // NaN heights sort last, which keeps the ordering consistent as the sort requires.
    std::stable_sort(page_lines.begin(), page_lines.end(), [](const auto& a, const auto& b) {
      return std::isless(a.first, b.first) || (std::isnan(b.first) && !std::isnan(a.first));
    });
    std::optional<float> last;
    for (const auto& [y, h] : page_lines) {
      // Boxes less than 0.5 from the last counted height belong to the same line: 100, 100.3 and
      // 150 make two lines. The sort above is what brings them together.
      if (last && std::abs(y - *last) < 0.5f) continue;
      last = y;
      ++counter;
      // Skipped lines still count: with `every` at 5, the labels read 5, 10, 15.
      if (counter % every != 0) continue;
      append_label(pages_[n], chart::label_box(std::to_string(counter), family, 0, false, 2, size, left, y, box_w, h));
    }
  }
}

void Pass::add_page_decorations() {
  for (std::uint64_t n = sent_; n < pages_.size(); ++n) decorate(pages_[n]);
}

// Fills end up in the order background, watermark, body, border.
void Pass::decorate(std::vector<Fill>& page) {
  const float pw = static_cast<float>(geom_.page_w), ph = static_cast<float>(geom_.page_h);
  std::size_t under = 0;  // fills inserted at the start of the page so far
  if (geom_.background) {
    const Rgb c = *geom_.background;
    page.insert(page.begin(), rect_fill(0, 0, pw, ph, Rgba{c[0], c[1], c[2], 255}, false));
    under = 1;
  }

  if (geom_.watermark) {
    if (!watermark_) {
      // The same on every page: laid out once.
      watermark_.emplace();
      const auto& [text, color] = *geom_.watermark;
      Para probe;
      StyledRun run;
      run.text = std::string(text);
      run.family = map_font_family("Times New Roman");
      run.font = "Times New Roman";
      run.size = 100;
      probe.runs.push_back(std::move(run));
      float s = 100;
      if (const auto pl = layout_para(fonts_, ctx_, probe, 1000000); pl && pl->layout.width > 0) {
        // Scales the width measured at size 100: text 3900 wide gets size 50. The cap is 0.3 of
        // the page height; if the layout fails or has no width, the size stays 100.
        s = std::min(kWatermarkWidth * 100 / pl->layout.width, 0.3f * ph);
      }
      // Red goes in the lowest byte: {1, 2, 3} packs to 0x030201.
      const std::uint32_t packed = color[0] | (color[1] << 8) | (color[2] << 16);
      Block label = chart::label_box(text, "Times New Roman", packed, false, 1, s, (pw - kWatermarkWidth) / 2,
                                     (ph - 1.3f * s) / 2, kWatermarkWidth, 1.3f * s);
      if (TextBox* tb = label.get<TextBox>()) {
        tb->rotation = -45;
        *watermark_ = textbox_fills(*tb, 0, 0);
      }
    }
    // Copied, not moved, because the same fills serve the following pages.
    page.insert(page.begin() + static_cast<std::ptrdiff_t>(under), watermark_->begin(), watermark_->end());
  }

  // A value of 2 means no border. Otherwise the lowest bit chooses the reference: when set, `o` is
  // measured outwards from the margins, else inwards from the page edges. With left margin 300 and
  // `o` 20, the left side stands at 280 or at 20.
  if (geom_.border_from != 2) {
    const float t = geom_.border_width, o = geom_.border_space;
    float l = o, top = o, r = pw - o, b = ph - o;
    if (geom_.border_from & 1) {
      l = geom_.margin_left - o;
      top = geom_.margin_top - o;
      r = pw - geom_.margin_right + o;
      b = ph - geom_.margin_bottom + o;
    }
    const Rgba c{geom_.border_color[0], geom_.border_color[1], geom_.border_color[2], 255};
    rect_fill(page, c, true, l, top, r - l, t);
    rect_fill(page, c, true, l, b - t, r - l, t);
    rect_fill(page, c, true, l, top, t, b - top);
    rect_fill(page, c, true, r - t, top, t, b - top);
  }
}

}  // namespace dadedi_zod::pagination_detail
