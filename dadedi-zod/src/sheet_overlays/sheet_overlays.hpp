// The overlays of a sheet that the workbook model does not carry, read straight from the text of
// the package parts: drawing anchors, icon-set rules, charts and sparklines. Every call reads its
// parts afresh; a missing part, relationship, element or attribute gives an empty result.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sheet/sheet.hpp"

namespace dadedi_zod::sheet_overlays {

// "Not found" of the part text searches.
inline constexpr std::size_t npos = std::string_view::npos;

using Bytes = std::span<const std::uint8_t>;
using sheet::Anchor;

// The worksheet part of the sheet at a 0-based index of the workbook ("xl/worksheets/sheet1.xml").
std::optional<std::string> sheet_path_for_idx(Bytes package, std::uint64_t sheet);
// The cell rectangles of the sheet's drawing anchors: two-cell, then one-cell, then absolute.
std::vector<Anchor> drawings_for(Bytes package, std::uint64_t sheet);
// The icon-set rules of the sheet's conditional formats, one per target range.
std::vector<sheet::IconRule> iconsets_for(Bytes package, std::uint64_t sheet);
// The charts drawn on the sheet, series values taken from the workbook where they resolve.
std::vector<sheet::SheetChart> sheet_charts(Bytes package, std::uint64_t sheet, const zaza::workbook::Workbook& book);
// The names of the sheets the sheet's charts take values and categories from: sheet_charts reads
// the cells of loaded sheets only, so callers load these first.
std::vector<std::string> chart_source_sheets(Bytes package, std::uint64_t sheet);
// The sparklines of the sheet with their values and settled axis bounds.
std::vector<sheet::SheetSpark> sheet_sparklines(Bytes package, std::uint64_t sheet,
                                                const zaza::workbook::Workbook& book);

// The text scanners the readers share.
// The relationships part of a part (xl/worksheets/sheet1.xml → xl/worksheets/_rels/sheet1.xml.rels).
std::string rels_of(std::string_view part);
std::optional<std::string> rel_target(std::string_view rels, std::string_view needle);
// The sheet's part path and the target of its first drawing relationship.
std::optional<std::pair<std::string, std::string>> drawing_rel(Bytes package, std::uint64_t sheet);
std::string resolve_rel(std::string_view base, std::string_view target);
// Drawing and chart parts may bind their namespace to any prefix or make it the default (openpyxl
// writes both unprefixed); the scanners read "xdr:" and "c:", so the elements of the namespace
// NS_URI (the first one declared with it) are rewritten to the prefix WANT.
std::string with_prefix(std::string xml, std::string_view ns_uri, std::string_view want);
// A sheet's drawing part and a chart part so rewritten, or nothing when the part is missing.
std::optional<std::string> drawing_part(Bytes package, std::string_view path);
std::optional<std::string> chart_part(Bytes package, std::string_view path);
std::optional<std::pair<std::uint32_t, std::uint32_t>> marker_cell(std::string_view anchor, std::string_view name);
std::optional<std::uint32_t> int_in(std::string_view text, std::string_view name);
std::optional<std::string> xml_attr(std::string_view text, std::string_view name);
// The attribute reader of icon sets and drawings: like xml_attr, but a value without its closing
// quote runs to the end of the text.
std::optional<std::string> attr_open(std::string_view text, std::string_view name);
// The rectangle of a cell anchor: its from marker, its to marker or the default span, kept
// inside the grid of the format; nothing without a readable from marker.
std::optional<Anchor> cell_anchor(std::string_view anchor, std::uint32_t span_cols, std::uint32_t span_rows);
std::pair<std::optional<std::string>, std::string> split_sheet_ref(std::string_view ref);

std::vector<std::optional<std::string>> chart_series_val_refs(std::string_view chart_xml);
std::optional<std::vector<double>> resolve_chart_range(const zaza::workbook::Workbook& book, std::string_view ref);
std::optional<Rgba> spark_color(std::string_view group, std::string_view name);
std::vector<std::pair<std::uint32_t, std::uint32_t>> range_cells(std::string_view range);

}  // namespace dadedi_zod::sheet_overlays
