// Page output to pixels: the rasteriser of a page's fills (with border snapping and
// de-duplication), PNG encoding, and the single-page render entry point.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "layout/model.hpp"
#include "zaza/base/result.hpp"

namespace dadedi_zod {

using zaza::base::Result;

// One rendered page or tile: opaque RGBA, rows top to bottom, width × height × 4 bytes.
struct Render {
  std::vector<std::uint8_t> pixels;
  std::string json = "[]";
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Paints the fills in order on an opaque white canvas. Fails only when the canvas cannot be
// made: a zero size, more than 20,000 px a side or 300 million pixels, or no memory.
Result<std::vector<std::uint8_t>> rasterize(const std::vector<Fill>& fills, std::uint32_t width,
                                            std::uint32_t height);

// Rows [row0, row0 + rows) of what rasterize paints on a `width`-wide page, painted as a band of
// the page is (the fills that reach them, on a canvas that draws on those rows only) into `out`
// (width × rows × 4 bytes): the same bytes as those rows of the whole page. False, with nothing
// written, when a picture reaches them (a scaled picture samples a little differently on a
// canvas of its own rows), `out` has another size, or no canvas can be made.
bool rasterize_rows(const std::vector<Fill>& fills, std::uint32_t width, std::uint32_t row0, std::uint32_t rows,
                    std::span<std::uint8_t> out);

// A border band painted on a page: its snapped rows (horizontal) or columns (vertical), a0..a1,
// and its extent along the band, b0..b1.
struct RuleBand {
  float a0, a1;
  float b0, b1;
};
struct RuleBands {
  std::vector<RuleBand> h, v;
};
// A rule fill's segments as rasterize paints them: thin border rectangles snapped to whole
// pixels, and with `dedup` those repeating a band already in `bands` (the page's so far) dropped.
std::vector<Seg> snap_rule(const std::vector<Seg>& segs, RuleBands& bands, bool dedup);

// The rasteriser's switches: border snapping (off with ZAZA_BSNAP_OFF) and de-duplication (off
// with ZAZA_BDEDUP_OFF).
struct PaintSwitches {
  bool snap = true;
  bool dedup = true;
  static PaintSwitches from_env();
};

// The page painted as rasterize paints it, encoded as rgba_to_png encodes it, without the RGBA
// copy in between. The switches are given by a caller that paints on another thread.
Result<std::vector<std::uint8_t>> rasterize_png(const std::vector<Fill>& fills, std::uint32_t width,
                                                std::uint32_t height,
                                                PaintSwitches switches = PaintSwitches::from_env());

// Frees the canvases kept for reuse (when no document is open any more).
void release_canvases();

// PNG of premultiplied RGBA (RGB or greyscale when opaque, written fast); fails on a zero size or
// a byte count other than width × height × 4.
Result<std::vector<std::uint8_t>> rgba_to_png(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                              std::uint32_t height);

// One page of header, body and footer without pagination, rasterised at the page size.
Result<Render> render_doc_parts(const DocParts& parts, const PageGeom& geom);
// The same page laid out at its size and drawn at `scale` of it (each side rounded, at least one
// pixel): what a view showing it smaller or larger needs, without drawing the full size first.
Result<Render> render_doc_parts(const DocParts& parts, const PageGeom& geom, float scale);

// A page drawn as a PNG: its bytes and its sides in pixels.
struct PagePng {
  std::vector<std::uint8_t> png;
  std::uint32_t width = 0, height = 0;
};
// The page as render_doc_parts(parts, geom, scale) draws it, only its first `rows` rows (held
// between 1 and the scaled height), painted and encoded as rasterize_png does: what a view asks
// for as a picture, without an RGBA copy of the page in between.
Result<PagePng> render_doc_parts_png(const DocParts& parts, const PageGeom& geom, float scale, std::uint32_t rows);

}  // namespace dadedi_zod
