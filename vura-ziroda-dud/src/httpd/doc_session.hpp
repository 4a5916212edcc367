// The document session: opening an upload ("/render"), the render sequence of a word-processing
// document with its per-page PNG cache ("/page/N"), op replay ("/edit"), the routes that hand the
// stored bytes back, and the session description JSON that the document routes answer with.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "httpd/request.hpp"
#include "httpd/router.hpp"
#include "session.hpp"
#include "zaza/base/result.hpp"

namespace zaza_vezuzo::httpd {

// The session description: {"format","name","viewOnly","tool","pageCount","dims","v","geom",
// "baseText","curText","ops","replayMatch"}, no white space.
std::string session_payload(const AppState& s);
// The payload of an open .doc view: the plain payload with "legacyView", "legacyFormatted" and
// "legacyNote" appended.
std::string legacy_payload(const AppState& s, bool formatted);
// {"ok":true, followed by the payload without its "{".
std::string ok_payload(const AppState& s);

// Loads `doc_bytes`, replays the op text, lays the document out and rasterises page 1; on success
// sets geom, cur_text, page_geom, page_count (at least 1), a fresh page cache with page 1 in
// it, and raises `version`. A failure (a page too large to rasterise, say) changes nothing.
zaza::base::Status docx_render_sequence(AppState& s, std::string_view ops_tsv);
// The PNG of page `index` (from 0): from the cache, else rasterised from the stored document and
// kept. Nothing for a page past the end, before any render, or when no document session is open.
std::optional<Bytes> render_page(AppState& s, std::uint64_t index);
// Page `index` painted `width` pixels wide, for a view showing it smaller than the page, from the
// stored document's layout (nothing kept). Nothing when that layout is not at hand or does not
// show the page (page 1 of a render with ops), or the width is not below the page's: then the
// page as render_page gives it.
std::optional<Bytes> render_page_at(AppState& s, std::uint64_t index, std::uint64_t width);
// What the last render with ops laid out, counted for tests and benchmarks.
struct EditLayoutCount {
  bool resumed = false;     // it took up the layout of the render before it
  std::uint64_t first = 0;  // the first page it laid out
  std::uint64_t pages = 0;  // how many pages it laid out
  std::uint64_t paras = 0;  // paragraphs it shaped (the others came from the memo)
  std::uint64_t json_kept = 0;  // hit boxes whose JSON was kept from the render before
};
// Nothing when the last render had no ops.
std::optional<EditLayoutCount> last_edit_count(const AppState& s);
// The web client's op list as the op text the engine replays.
std::string ops_json_to_tsv(const nlohmann::json& ops);

// How the answer of an installed session is written.
enum class PayloadForm { Plain, LegacyFormatted, LegacyTextOnly };

// Opens a word-processing session of `kind` ("docx" or "doc") from a DOCX package and answers
// 200 with its payload. A document that cannot be rendered answers 422 and leaves the open
// session as it was.
// `left_out` (a legacy document's list of what the conversion could not carry over) follows the
// legacy note; `cut_notice` (what of a legacy document was left out by the reader's caps) comes
// first in the page's notice. The description's hit boxes follow in the reply's `rest`
// (Resp::complete). With `ahead_scale` (Request::ahead_scale), page 1 is painted at its view's
// width only and nothing ahead.
Resp install_docx_session(Session& session, std::string name, std::string kind, Bytes package,
                          std::optional<Bytes> source_bytes, PayloadForm form = PayloadForm::Plain,
                          std::string left_out = {}, std::string cut_notice = {}, std::uint32_t ahead_scale = 0);
// Under the caller's lock: the session's document becomes `package` (the op list baked into it),
// rendered afresh; answers 200 with the ok form of the payload.
Resp replace_docx_document(AppState& s, Bytes package);

// What another document kind leaves of a word-processing session: no page images, no page setup
// and no .doc source. Every opener of a spreadsheet or presentation calls it, so "/page/N" never
// serves pages of the document that was open before.
void clear_document_view(AppState& s);

// The sessions of other kinds, joined here as their routes land. An empty opener makes "/render"
// of that kind answer 404 "not found" like any route that is not there yet.
struct OtherSessions {
  std::function<Resp(Session&, std::string name, Bytes bytes)> xlsx_render, pptx_render, ppt_render;
  std::function<Resp(AppState&)> xlsx_state, pptx_state;
  // The bytes of the session's work file, or nothing when they cannot be written or read.
  std::function<std::optional<Bytes>(AppState&)> xlsx_download, pptx_download;
};

// Registers "/render", "/edit", "/state", "/page/", "/doc-bytes", "/doc.docx" and "/download".
void install_doc_routes(Router& router, OtherSessions other = {});

}  // namespace zaza_vezuzo::httpd
