// The sheet renderer: one worksheet of a workbook turned into the extent JSON of the web grid,
// a tile raster with the display texts of its cells, page rasters, or a PDF; and the CSV export.
// Nothing is kept between calls: every setting is read and every map built again.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chart/chartml.hpp"
#include "layout/model.hpp"
#include "output/raster.hpp"
#include "zaza/base/result.hpp"
#include "zaza/workbook/workbook.hpp"

namespace dadedi_zod::sheet {

using zaza::base::Result;

struct SheetMode {
  enum Tag : std::uint32_t { Pages = 0, Extent = 1, PagesJson = 2, Tile = 3, Pdf = 4 };
  Tag tag = Extent;
  // Tile only: one-based and inclusive.
  std::uint32_t r0 = 0, c0 = 0, r1 = 0, c1 = 0;
  // Tile only: the raster's size in thousandths of the 300-dpi size (kMinTileScale to
  // kMaxTileScale): a grid shown at 96 pixels an inch on a plain screen takes 320.
  std::uint32_t scale_milli = 1000;
  // Tile only: the raster comes as a PNG in `tile_png` (painted and encoded in one go, without
  // an RGBA copy) instead of as pixels in `tile`.
  bool png = false;

  static SheetMode tile(std::uint32_t r0, std::uint32_t c0, std::uint32_t r1, std::uint32_t c1,
                        std::uint32_t scale_milli = 1000, bool png = false) {
    return {Tile, r0, c0, r1, c1, scale_milli, png};
  }
};

struct SheetOutput {
  std::vector<Render> pages;
  std::optional<std::string> layout_json;
  std::optional<Render> tile;
  std::optional<PagePng> tile_png;
  std::optional<std::string> tile_vals;
  std::optional<std::vector<std::uint8_t>> pdf;
  std::optional<std::string> pages_json;
};

// A drawing rectangle: from column, from row, to column, to row (0-based marker cells).
using Anchor = std::array<std::uint32_t, 4>;

// Overlays read from the package by the overlay readers (module sheet_overlays) and passed in.

// A chart drawn on the sheet over the cells of its anchor.
struct SheetChart {
  chartml::ChartSpec spec;
  Anchor anchor{};
};
// An icon-set rule over one range: thresholds as written, (type, value) pairs.
struct IconRule {
  std::string icon_set = "3TrafficLights1";
  std::vector<std::pair<std::string, std::string>> thresholds;
  std::array<std::uint32_t, 4> range{};  // c0, r0, c1, r1; one-based, ordered
  bool reverse = false;
};
// One sparkline with its values, settled axis bounds and drawing settings.
struct SheetSpark {
  std::vector<std::optional<double>> values;
  double axis_min = 0, axis_max = 1;
  Rgba color_series{0x37, 0x60, 0x92, 0xFF};
  float weight = 225.0f / 72.0f;  // px at 300 per inch
  std::uint8_t kind = 0;          // 0 line, 1 column, 2 win/loss
  std::optional<Rgba> color_negative, color_markers, color_first, color_last, color_high, color_low, color_axis;
  bool right_to_left = false;
  std::pair<std::uint32_t, std::uint32_t> cell{};  // (column, row), one-based
};
// A picture over the cells of its anchor: RGBA pixels.
struct SheetPicture {
  Anchor anchor{};
  std::vector<std::uint8_t> pixels;
  std::uint32_t px_w = 0, px_h = 0;
};

// Preconditions: sheet < workbook.sheet_count() and the sheet is loaded.
SheetOutput render_sheet(const zaza::workbook::Workbook& book, std::uint64_t sheet, const SheetMode& mode,
                         std::span<const Anchor> drawings, std::span<const SheetChart> charts,
                         std::span<const IconRule> icons, std::span<const SheetSpark> sparks);
SheetOutput render_sheet_img(const zaza::workbook::Workbook& book, std::uint64_t sheet, const SheetMode& mode,
                             std::span<const Anchor> drawings, std::span<const SheetChart> charts,
                             std::span<const IconRule> icons, std::span<const SheetSpark> sparks,
                             std::span<const SheetPicture> pictures);

// Tiles larger than this many cells a side or this many pixels in all are refused by the routes
// ("bad range"), so one request cannot ask for a gigapixel raster.
inline constexpr std::uint32_t kMaxTileCells = 2000;
inline constexpr std::uint64_t kMaxTilePixels = 64'000'000;
inline constexpr std::uint32_t kMinTileScale = 10, kMaxTileScale = 4000;

// "b12" → (2, 12); see the cell reference rule of the grid.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_a1(std::string_view text);
using A1Range = std::pair<std::pair<std::uint32_t, std::uint32_t>, std::pair<std::uint32_t, std::uint32_t>>;
// Corners as written ("$" removed); a text without ":" gives the same cell twice.
std::optional<A1Range> parse_a1_range(std::string_view text);

// Where a cell of general alignment stands its value, as spreadsheets place it by the value's
// kind whatever its format shows: numbers (dates, currencies, percentages) to the right, booleans
// and errors centred, text and empty cells to the left.
enum class GeneralAlign : std::uint8_t { Left = 0, Center = 1, Right = 2 };
GeneralAlign general_align(const zaza::workbook::CellValue& value);

// A UTF-8 text as a JSON string literal.
std::string json_str(std::string_view text);
// A number-format colour name ("Red", any case) as RGB.
std::optional<Rgb> named_color_rgb(std::string_view name);

// CSV of the first sheet that holds a cell; empty text when none does.
Result<std::string> xlsx_to_csv(std::span<const std::uint8_t> package);
// CSV of one loaded sheet (at most 500 columns and 100000 rows).
std::string sheet_csv(const zaza::workbook::Workbook& book, const zaza::workbook::Sheet& sheet);

}  // namespace dadedi_zod::sheet
