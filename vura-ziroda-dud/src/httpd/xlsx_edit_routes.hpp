// The edit routes of the spreadsheet session: "/setcell", "/xlsx-setcells", "/xlsx-setfmt",
// "/xlsx-merge", "/xlsx-rowcol", "/xlsx-sheetop" and "/xlsx-customfn". Each changes the session's
// workbook model; the work file that "/download" serves follows (cell edits leave it to be
// written when it is next read).
#pragma once

#include <optional>
#include <string>

#include "httpd/router.hpp"

namespace zaza_vezuzo::httpd::xlsx {

// Writes the workbook model into the session's work file; the error text ("write: …") or nothing.
std::optional<std::string> save_book(XlsxSession& x);
// Writes the model when cell edits left the work file behind it (see XlsxSession::unwritten).
std::optional<std::string> write_pending(XlsxSession& x);
// Registers the POST routes ("/setcell" and "/xlsx-…").
void install_edit_routes(Router& router);

}  // namespace zaza_vezuzo::httpd::xlsx
