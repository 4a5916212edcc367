// Spreadsheets in the engine module: a workbook read once, then the extent JSON of a sheet and
// rasters of cell ranges with their display texts. A sheet shows its formulas' values as the
// native side does: recalculated when it is first loaded if the file asks for it, and its
// drawings, charts, icon sets and sparklines read from the package as the native tiles read them.
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "buffers.hpp"
#include "docx/package.hpp"
#include "exports.hpp"
#include "sheet/sheet.hpp"
#include "sheet_edit/sheet_edit.hpp"
#include "sheet_overlays/sheet_overlays.hpp"
#include "zaza/workbook/workbook.hpp"

namespace {

namespace sheet = dadedi_zod::sheet;
namespace ov = dadedi_zod::sheet_overlays;
namespace wb = zaza::workbook;

// What a sheet draws over its cells. The module's workbook is never edited, so it is read once;
// only charts change, as a sheet holding their values is loaded (until then they keep the values
// cached in the chart part, as the native session's charts do).
struct Overlays {
  std::vector<sheet::Anchor> drawings;
  std::vector<sheet::SheetChart> charts;
  std::size_t charts_loaded = 0;  // how many sheets were loaded when the charts were read
  std::vector<sheet::IconRule> icons;
  std::vector<sheet::SheetSpark> sparks;
};

zaza::wasm::InBuf SHEET_IN;
std::unique_ptr<wb::Workbook> BOOK;
std::unique_ptr<dadedi_zod::sheet_edit::OpenCalc> CALC;
// The package as opened: the overlay readers read its drawing, chart and sheet parts.
std::vector<std::uint8_t> PACKAGE;
std::map<std::uint32_t, Overlays> OVERLAYS;
std::string SHEET_META, TILE_JSON;
std::vector<std::uint8_t> SHEET_OUT;
std::uint32_t SHEET_W = 0, SHEET_H = 0;

bool load(std::uint32_t index) {
  if (!BOOK || index >= BOOK->sheet_count()) return false;
  if (!BOOK->load_sheet(index)) return false;
  CALC->settle(*BOOK, index);
  return true;
}

// The overlays of a loaded sheet, read on its first use. Charts take their values from the cells
// as settled by load(). Icon sets and sparklines are looked for only where the sheet's part
// mentions them: reading it again is the cost of a long sheet.
std::size_t loaded_sheets() {
  std::size_t n = 0;
  for (std::size_t i = 0; i < BOOK->sheet_count(); ++i) n += BOOK->is_loaded(i) ? 1 : 0;
  return n;
}

const Overlays& overlays_of(std::uint32_t index) {
  const std::span<const std::uint8_t> package(PACKAGE);
  auto it = OVERLAYS.find(index);
  if (it != OVERLAYS.end()) {
    Overlays& o = it->second;
    if (const std::size_t n = loaded_sheets(); n != o.charts_loaded) {
      o.charts = ov::sheet_charts(package, index, *BOOK);
      o.charts_loaded = n;
    }
    return o;
  }
  Overlays o;
  o.drawings = ov::drawings_for(package, index);
  // The sheets holding the charts' values are loaded first, as the native tile route does.
  for (const std::string& name : ov::chart_source_sheets(package, index)) {
    for (std::uint32_t i = 0; i < BOOK->sheet_count(); ++i) {
      if (BOOK->sheet_name(i) == name && !BOOK->is_loaded(i)) (void)load(i);
    }
  }
  o.charts = ov::sheet_charts(package, index, *BOOK);
  o.charts_loaded = loaded_sheets();
  if (auto path = ov::sheet_path_for_idx(package, index)) {
    if (const auto xml = dadedi_zod::docx::zip_entry(package, *path)) {
      if (xml->find("<conditionalFormatting") != std::string::npos) o.icons = ov::iconsets_for(package, index);
      if (xml->find("sparklineGroup") != std::string::npos) o.sparks = ov::sheet_sparklines(package, index, *BOOK);
    }
  }
  return OVERLAYS.emplace(index, std::move(o)).first->second;
}

}  // namespace

std::uint8_t* sheet_in_reserve(std::uint32_t len) { return SHEET_IN.reserve(len); }

std::uint32_t sheet_parse(std::uint32_t len) {
  BOOK.reset();
  PACKAGE.clear();
  OVERLAYS.clear();
  SHEET_META.clear();
  TILE_JSON.clear();
  SHEET_OUT.clear();
  SHEET_W = SHEET_H = 0;
  std::span<const std::uint8_t> in;
  if (!SHEET_IN.take(len, in)) return 0;
  try {
    auto book = wb::Workbook::read(in);
    if (!book) return 0;
    BOOK = std::make_unique<wb::Workbook>(std::move(*book));
    CALC = std::make_unique<dadedi_zod::sheet_edit::OpenCalc>();
    PACKAGE.assign(in.begin(), in.end());
  } catch (const std::bad_alloc&) {
    BOOK.reset();
    PACKAGE.clear();
    return 0;
  }
  SHEET_IN.reserve(0);  // the workbook and PACKAGE keep their own copies
  return zaza::wasm::len32(BOOK->sheet_count());
}

std::uint32_t sheet_extent(std::uint32_t index) {
  SHEET_META.clear();
  try {
    if (!load(index)) return 0;
    // Drawings and charts join the used range, as in the native session's extent.
    const Overlays& o = overlays_of(index);
    sheet::SheetOutput out = sheet::render_sheet(*BOOK, index, sheet::SheetMode{}, o.drawings, o.charts, {}, {});
    if (!out.layout_json) return 0;
    SHEET_META = std::move(*out.layout_json);
  } catch (const std::bad_alloc&) {
    SHEET_META.clear();
    return 0;
  }
  return 1;
}

std::uint32_t sheet_tile(std::uint32_t index, std::uint32_t r0, std::uint32_t c0, std::uint32_t r1,
                         std::uint32_t c1) {
  SHEET_OUT.clear();
  TILE_JSON.clear();
  SHEET_W = SHEET_H = 0;
  // One-based and inclusive; a reversed or oversized range is refused before anything is drawn.
  if (r0 < 1 || c0 < 1 || r1 < r0 || c1 < c0 || r1 - r0 >= sheet::kMaxTileCells ||
      c1 - c0 >= sheet::kMaxTileCells) {
    return 0;
  }
  try {
    if (!load(index)) return 0;
    const Overlays& o = overlays_of(index);
    sheet::SheetOutput out = sheet::render_sheet(*BOOK, index, sheet::SheetMode::tile(r0, c0, r1, c1), o.drawings,
                                                 o.charts, o.icons, o.sparks);
    if (!out.tile || !out.tile_vals) return 0;
    SHEET_OUT = std::move(out.tile->pixels);
    SHEET_W = out.tile->width;
    SHEET_H = out.tile->height;
    TILE_JSON = std::move(*out.tile_vals);
  } catch (const std::bad_alloc&) {
    SHEET_OUT.clear();
    return 0;
  }
  return 1;
}

const std::uint8_t* sheet_out_ptr() { return zaza::wasm::addr(SHEET_OUT); }
std::uint32_t sheet_out_len() { return zaza::wasm::len32(SHEET_OUT.size()); }
std::uint32_t sheet_out_w() { return SHEET_W; }
std::uint32_t sheet_out_h() { return SHEET_H; }
const std::uint8_t* sheet_meta_ptr() { return zaza::wasm::addr(SHEET_META); }
std::uint32_t sheet_meta_len() { return zaza::wasm::len32(SHEET_META.size()); }
const std::uint8_t* sheet_tile_json_ptr() { return zaza::wasm::addr(TILE_JSON); }
std::uint32_t sheet_tile_json_len() { return zaza::wasm::len32(TILE_JSON.size()); }
