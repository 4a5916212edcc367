// Spreadsheets in the engine module: a workbook read once, then the extent JSON of a sheet and
// rasters of cell ranges with their display texts. A sheet shows its formulas' values as the
// native side does: recalculated when it is first loaded if the file asks for it.
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "buffers.hpp"
#include "exports.hpp"
#include "sheet/sheet.hpp"
#include "sheet_edit/sheet_edit.hpp"
#include "zaza/workbook/workbook.hpp"

namespace {

namespace sheet = dadedi_zod::sheet;
namespace wb = zaza::workbook;

zaza::wasm::InBuf SHEET_IN;
std::unique_ptr<wb::Workbook> BOOK;
std::unique_ptr<dadedi_zod::sheet_edit::OpenCalc> CALC;
std::string SHEET_META, TILE_JSON;
std::vector<std::uint8_t> SHEET_OUT;
std::uint32_t SHEET_W = 0, SHEET_H = 0;

bool load(std::uint32_t index) {
  if (!BOOK || index >= BOOK->sheet_count()) return false;
  if (!BOOK->load_sheet(index)) return false;
  CALC->settle(*BOOK, index);
  return true;
}

}  // namespace

std::uint8_t* sheet_in_reserve(std::uint32_t len) { return SHEET_IN.reserve(len); }

std::uint32_t sheet_parse(std::uint32_t len) {
  BOOK.reset();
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
  } catch (const std::bad_alloc&) {
    BOOK.reset();
    return 0;
  }
  SHEET_IN.reserve(0);  // the workbook keeps its own copy
  return zaza::wasm::len32(BOOK->sheet_count());
}

std::uint32_t sheet_extent(std::uint32_t index) {
  SHEET_META.clear();
  try {
    if (!load(index)) return 0;
    sheet::SheetOutput out = sheet::render_sheet_img(*BOOK, index, sheet::SheetMode{}, {}, {}, {}, {}, {});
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
    sheet::SheetOutput out =
        sheet::render_sheet_img(*BOOK, index, sheet::SheetMode::tile(r0, c0, r1, c1), {}, {}, {}, {}, {});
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
