// The edit routes of the spreadsheet session: "/setcell", "/xlsx-setcells", "/xlsx-setfmt",
// "/xlsx-merge", "/xlsx-rowcol", "/xlsx-sheetop" and "/xlsx-customfn". Each changes the session's
// workbook model and rewrites the work file that "/download" serves.
#pragma once

#include <optional>
#include <string>

#include "httpd/router.hpp"

namespace zaza_vezuzo::httpd::xlsx {

// Writes the workbook model into the session's work file; the error text ("write: …") or nothing.
std::optional<std::string> save_book(XlsxSession& x);
// Registers the POST routes ("/setcell" and "/xlsx-…").
void install_edit_routes(Router& router);

}  // namespace zaza_vezuzo::httpd::xlsx
