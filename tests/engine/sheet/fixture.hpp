// Shared set-up of the sheet suites: embedded fonts only, and workbooks from files or crafted.
#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../platform/workbook/pack.hpp"
#include "layout/fonts.hpp"
#include "sheet/sheet.hpp"

namespace sheet_fixture {

namespace wb = zaza::workbook;

inline void fonts() {
  setenv("ZAZA_NO_SYSTEM_FONTS", "1", 1);
  setenv("ZAZA_FONTS_DIR", "/nonexistent-zaza-fonts", 1);
  (void)dadedi_zod::font_context();
}

inline std::vector<std::uint8_t> file(const std::string& name) {
  std::ifstream in(std::string(ZAZA_FIXTURES) + "/workbook/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A workbook with every sheet loaded.
inline wb::Workbook load(std::span<const std::uint8_t> bytes) {
  auto book = wb::Workbook::read(bytes);
  if (!book) return {};
  for (std::size_t i = 0; i < book->sheet_count(); ++i) (void)book->load_sheet(i);
  return std::move(*book);
}

inline wb::Workbook crafted(std::string sheet_xml, std::string styles = "") {
  return load(pack::build({{std::move(sheet_xml)}, std::move(styles), ""}));
}

}  // namespace sheet_fixture
