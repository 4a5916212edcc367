// The routes that give the user a file back from the open document: "/save" (the op list baked
// into a new DOCX, optionally as a template) and "/pdf" (an uploaded document, or the session's
// document with the op list, as a PDF file). Neither changes the session.
#pragma once

#include "httpd/router.hpp"

namespace zaza_vezuzo::httpd {

// Registers "/save" and "/pdf".
void install_save_routes(Router& router);

}  // namespace zaza_vezuzo::httpd
