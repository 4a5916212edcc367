// Presentations in the engine module: a deck read once, its slide meta (count, slide size and
// the shape lists), then one slide at a time laid out and painted at a scale.
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "buffers.hpp"
#include "exports.hpp"
#include "output/raster.hpp"
#include "output/scaled_fills.hpp"
#include "pptx/deck.hpp"
#include "pptx/slide_page.hpp"
#include "raster_scale.hpp"
#include "zaza/base/json_str.hpp"
#include "zaza/zip/zip.hpp"

namespace {

namespace dz = dadedi_zod;
namespace pptx = dadedi_zod::pptx;
using zaza::wasm::addr;
using zaza::wasm::len32;

// The largest slide raster, as for document pages.
constexpr std::uint32_t kMaxSlideSide = dz::limits::kMaxPageSide;
// Checked besides the side limit, since two sides that each pass can still multiply to too many
// pixels.
constexpr std::uint64_t kMaxPixels = dz::limits::kMaxPagePixels;

// The deck and its meta last from one deck_render to the next, while the raster holds one slide
// and is replaced by each slide_prepare.
zaza::wasm::InBuf DECK_IN;
std::unique_ptr<pptx::SlideDeck> DECK;
std::string SLIDE_META;
std::vector<std::uint8_t> SLIDE_OUT;
std::uint32_t SLIDE_W = 0, SLIDE_H = 0;

// Drops the deck as well, so slide_prepare refuses every index after a failed load. Returns 0 so
// that a caller can report and leave in one statement.
std::uint32_t fail(std::string_view why) {
  DECK.reset();
  SLIDE_META = "{\"error\":";
  zaza::base::append_json_str(SLIDE_META, why);
  SLIDE_META += '}';
  return 0;
}

void clear_out() {
  // Swapping with an empty vector frees the raster's memory; clear() would keep its capacity.
  std::vector<std::uint8_t>().swap(SLIDE_OUT);
  SLIDE_W = SLIDE_H = 0;
}

}  // namespace

std::uint8_t* deck_in_reserve(std::uint32_t len) { return DECK_IN.reserve(len); }

std::uint32_t deck_render(std::uint32_t len) {
  // The old deck goes before the new one is read, so the two are not held in memory together.
  DECK.reset();
  SLIDE_META.clear();
  clear_out();
  std::span<const std::uint8_t> in;
  if (!DECK_IN.take(len, in)) return fail("the deck is longer than its reserved buffer");
  if (!zaza::zip::looks_like_zip(in)) return fail("not a PPTX package");
  try {
    std::optional<pptx::SlideDeck> deck;
    try {
      deck = pptx::parse_deck(in);
    } catch (const std::bad_alloc&) {
      // bad_alloc is itself a std::exception, so it must be caught first and passed on; otherwise
      // the handler below would report a lack of memory as a damaged package.
      throw;
    } catch (const std::exception&) {
      // A reader fault on a damaged package is the same as an unreadable one.
      deck.reset();
    }
    if (!deck) return fail("the presentation cannot be read (damaged package or no ppt/presentation.xml)");
    if (deck->slides.empty()) return fail("the presentation has no slides");
    DECK = std::make_unique<pptx::SlideDeck>(std::move(*deck));
    const dz::PageGeom g = pptx::slide_geom(*DECK);
    // For two slides of 960 by 540 the text begins {"n":2,"w":960,"h":540,"shapes": and the shape
    // lists follow.
    SLIDE_META = "{\"n\":" + std::to_string(DECK->slides.size()) + ",\"w\":" + std::to_string(g.page_w) +
                 ",\"h\":" + std::to_string(g.page_h) + ",\"shapes\":" + pptx::shapes_json(DECK->slides);
    if (DECK->cuts) {
      SLIDE_META += ",\"notice\":";
      zaza::base::append_json_str(SLIDE_META, dz::limits::deck_notice_text(DECK->cuts));
    }
    SLIDE_META += '}';
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  }
  DECK_IN.reserve(0);  // the deck keeps what it needs
  return len32(DECK->slides.size());
}

std::uint32_t slide_prepare(std::uint32_t index, std::uint32_t scale_milli) {
  clear_out();
  // Indexes count from 0, so a deck of 3 slides takes 0 to 2.
  if (!DECK || index >= DECK->slides.size()) return 0;
  if (scale_milli < zaza::wasm::kMinScale || scale_milli > zaza::wasm::kMaxScale) return 0;
  const dz::PageGeom g = pptx::slide_geom(*DECK);
  const std::uint32_t w = zaza::wasm::scaled_side(g.page_w, scale_milli);
  const std::uint32_t h = zaza::wasm::scaled_side(g.page_h, scale_milli);
  // Widened to 64 bits before multiplying, so a large product cannot wrap round and pass. The
  // check stands before the painting, so a raster that is too large is never made.
  if (w > kMaxSlideSide || h > kMaxSlideSide || static_cast<std::uint64_t>(w) * h > kMaxPixels) return 0;
  try {
    auto fills = pptx::slide_fills(*DECK, index);
    if (!fills) return 0;
    // The scale is in thousandths: 1000 paints the fills as they are, 1500 scales them by 1.5
    // first.
    auto px = scale_milli == 1000
                  ? dz::rasterize(*fills, w, h)
                  : dz::rasterize(dz::scaled_fills(*fills, static_cast<float>(scale_milli) / 1000.0f), w, h);
    if (!px) return 0;
    SLIDE_OUT = std::move(*px);
  } catch (const std::bad_alloc&) {
    clear_out();
    return 0;
  }
  // Set only once the pixels are in place, so every earlier return leaves the size at 0 by 0.
  SLIDE_W = w;
  SLIDE_H = h;
  return 1;
}

const std::uint8_t* slide_out_ptr() { return addr(SLIDE_OUT); }
std::uint32_t slide_out_len() { return len32(SLIDE_OUT.size()); }
std::uint32_t slide_out_w() { return SLIDE_W; }
std::uint32_t slide_out_h() { return SLIDE_H; }
const std::uint8_t* slide_meta_ptr() { return addr(SLIDE_META); }
std::uint32_t slide_meta_len() { return len32(SLIDE_META.size()); }
