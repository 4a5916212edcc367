// The routes that give the user a file back from the open document: "/save" (the op list baked
// into a new DOCX, optionally as a template) and "/pdf" (an uploaded document, or the session's
// document with the op list, as a PDF file). Neither changes the session.
#pragma once

#include <string_view>

#include "httpd/router.hpp"
#include "zaza/base/result.hpp"

namespace zaza_vezuzo::httpd {

// The op text baked into a DOCX package as "/save" does before its template and password steps.
zaza::base::Result<Bytes> bake(const Bytes& package, std::string_view ops_tsv);

// Registers "/save" and "/pdf".
void install_save_routes(Router& router);

}  // namespace zaza_vezuzo::httpd
