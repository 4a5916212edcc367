// Typed input and the registry of user-defined functions; see sheet_edit.hpp.
#include "sheet_edit/sheet_edit.hpp"

namespace dadedi_zod::sheet_edit {

customfn::CustomFnRegistry& CUSTOM_FNS() {
  // Each thread has its own registry, so a function registered on one thread can't be found from
  // another.
  thread_local customfn::CustomFnRegistry registry;
  return registry;
}

void set_cell_input(wb::Workbook& book, wb::Sheet& sheet, wb::Cell& cell, std::string_view input) {
  sheet.edited = true;
  if (input.empty()) {
    cell.value = wb::CellValue{};
    sheet.clear_formula(cell);
  } else if (input.front() == '\'') {
    // The apostrophe is dropped and the rest stays text, so '007 is stored as 007.
    sheet.set_text(cell, std::string(input.substr(1)));
    sheet.clear_formula(cell);
  } else if (input.front() == '=') {
    // The one branch that must not clear the formula.
    sheet.set_formula(cell, std::string(input.substr(1)));
  } else {
    book.set_typed(sheet, cell, input);
    sheet.clear_formula(cell);
  }
}

}  // namespace dadedi_zod::sheet_edit
