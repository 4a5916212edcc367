// The presentation session: opening a deck ("/render", "/new-blank") or a legacy .ppt (its slide
// texts as pages), its payload ("/state"), its bytes ("/download"), slide images ("/pptx-page"),
// speaker notes ("/pptx-notes") and the PDF of an uploaded deck ("/pdf").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "httpd/doc_session.hpp"
#include "httpd/router.hpp"
#include "pptx/deck.hpp"

namespace zaza_vezuzo::httpd::pptx {

Resp render(Session& session, std::string name, Bytes bytes);
// Opens a legacy .ppt read-only: the text of each slide drawn as a page.
Resp render_legacy(Session& session, std::string name, Bytes bytes);
// `cut` says what was left out at the page limit; empty when nothing was.
std::string legacy_payload(std::string_view name, std::uint64_t version, std::uint64_t pages, std::string_view cut = {});
Resp state(AppState& s);
std::string payload(std::string_view name, std::uint64_t version, const dadedi_zod::pptx::SlideDeck& deck);
std::optional<Bytes> render_slide_png(const dadedi_zod::pptx::SlideDeck& deck, std::size_t index);
Resp get(const Request& req, Session& session);
Resp pdf(const Bytes& upload);

// `base` with the presentation openers of "/render", "/state" and "/download" filled in.
OtherSessions sessions(OtherSessions base = {});
// Registers the GET routes "/pptx-page" and "/pptx-notes" and the edit routes.
void install_routes(Router& router);

}  // namespace zaza_vezuzo::httpd::pptx
