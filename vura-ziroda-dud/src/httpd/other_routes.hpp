// The remaining routes of the router: spelling, fonts for layout and for the web client, new
// documents from the blank documents and the administrative templates, the texts of an uploaded
// document, the autosave drafts and the build information.
#pragma once

#include <functional>
#include <string_view>

#include "httpd/doc_session.hpp"
#include "httpd/router.hpp"
#include "zaza/base/result.hpp"

namespace zaza_vezuzo::httpd {

// Caps of "/upload-fonts": members looked at per request, bytes of one font, bytes of a request,
// and bytes of all uploaded fonts the process keeps.
inline constexpr std::size_t kMaxUploadFonts = 64;
inline constexpr std::size_t kMaxUploadFontBytes = 64u << 20;
inline constexpr std::size_t kMaxUploadRequestBytes = 128u << 20;
inline constexpr std::size_t kMaxUploadedFontBytes = 512u << 20;

// The web client's op list (as op text) baked into a DOCX package, as a save does before its
// template and password steps; empty until saving is built.
using DocxBaker = std::function<zaza::base::Result<Bytes>(const Bytes& package, std::string_view ops_tsv)>;

// Registers "/spell", "/upload-fonts", "/system-fonts", "/new-blank", "/new-template",
// "/docx-text", "/autosave", "/autosave/delete", "/autosave/list" and "/autosave/open". The
// spreadsheet and presentation openers and work files come from `other` (as for "/render").
void install_other_routes(Router& router, OtherSessions other = {}, DocxBaker bake = {});

}  // namespace zaza_vezuzo::httpd
