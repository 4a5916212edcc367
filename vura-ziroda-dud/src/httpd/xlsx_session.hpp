// The spreadsheet session: opening a workbook ("/render"), its payload ("/state"), its bytes
// ("/download"), the read routes of the web grid ("/xlsx-tile", "/xlsx-tile-vals", "/xlsx-cell",
// "/xlsx-cellfmt", "/xlsx-cellstyle", "/xlsx-sheet", "/xlsx-snapshot"), the CSV of an uploaded
// workbook ("/xlsx-to-csv") and the PDF of an uploaded workbook.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "httpd/doc_session.hpp"
#include "httpd/router.hpp"
#include "zaza/workbook/workbook.hpp"

namespace dadedi_zod::sheet_edit {
struct CalcReport;
}

namespace zaza_vezuzo::httpd::xlsx {

// Opens a spreadsheet session from uploaded bytes and answers its payload.
Resp render(Session& session, std::string name, Bytes bytes);
// The payload of the active sheet (the sheet is loaded first), `version` unchanged.
Resp state(AppState& s);
// The PDF of an uploaded workbook's first sheet; no session, no lock.
Resp pdf(const Bytes& upload);
// The extent JSON of a loaded sheet ("{}" when there is none).
std::string extent_of(const zaza::workbook::Workbook& book, const Bytes& package, std::uint64_t sheet);

// A sheet of the open workbook that cannot be loaded: "đọc xlsx: " and the reason, with the
// status of its kind (a damaged sheet 422, one over a cap 413, a missing part 404, a compression
// this program does not read 415).
Resp load_failed(const zaza::base::Status& st);
// Loads a sheet of the session's workbook and, the first time, recalculates it as a spreadsheet
// does on opening (see dadedi_zod::sheet_edit::OpenCalc).
zaza::base::Status load_sheet(XlsxSession& x, std::uint64_t index);

// What a bound or a circle left of a recalculation, in words ("" when it computed everything):
// `when` it ran ("khi mở"), and which values the cells it did not reach keep ("lưu trong tệp").
std::string bound_notice(const dadedi_zod::sheet_edit::CalcReport& r, std::string_view when, std::string_view kept);

// Replaces the session's work file, and forgets what was read of the old one.
void set_work(XlsxSession& x, Bytes bytes);
// Writes the workbook model into the session's work file; the error text ("write: …") or nothing.
std::optional<std::string> save_book(XlsxSession& x);
// Writes the model when cell edits left the work file behind it (see XlsxSession::unwritten).
std::optional<std::string> write_pending(XlsxSession& x);

// `base` with the spreadsheet openers of "/render", "/state" and "/download" filled in.
OtherSessions sessions(OtherSessions base = {});
// Registers the GET routes under "/xlsx-" and "/xlsx-to-csv".
void install_routes(Router& router);

}  // namespace zaza_vezuzo::httpd::xlsx
