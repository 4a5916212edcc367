// The edit routes of the spreadsheet session: "/setcell", "/xlsx-setcells", "/xlsx-setfmt",
// "/xlsx-merge", "/xlsx-rowcol", "/xlsx-sheetop" and "/xlsx-customfn". Each changes the session's
// workbook model; the work file that "/download" serves follows (cell edits leave it to be
// written when it is next read).
#pragma once

#include "httpd/router.hpp"

namespace zaza_vezuzo::httpd::xlsx {

// Registers the POST routes ("/setcell" and "/xlsx-…").
void install_edit_routes(Router& router);

}  // namespace zaza_vezuzo::httpd::xlsx
