// The edit routes of the presentation session: "/settext" and the POST routes "/pptx-…" (text,
// new text box, deletion, position and size, run format, table, picture, slide operations, undo
// and redo). Each edit takes the session's package, and on success the package is replaced, the
// previous one kept for undo, and the deck read again.
#pragma once

#include "httpd/router.hpp"

namespace zaza_vezuzo::httpd::pptx {

// Registers "/settext" and the POST routes that begin with "/pptx-".
void install_edit_routes(Router& router);

}  // namespace zaza_vezuzo::httpd::pptx
