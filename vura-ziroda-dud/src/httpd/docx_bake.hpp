// The structural routes of a word-processing session: "/docx-bake" (the op list baked into the
// package, then document-level changes in a fixed order), "/docx-insert-table",
// "/docx-insert-image" (each replacing the session's document on success and leaving it as it was
// on failure), "/docx-merge" (a mail-merged package for download; the session is unchanged) and
// "/docx-styles" (the style list of the open document).
#pragma once

#include "httpd/router.hpp"

namespace zaza_vezuzo::httpd {

// Registers "/docx-bake", "/docx-insert-table", "/docx-insert-image", "/docx-merge" and
// "/docx-styles".
void install_docx_bake_routes(Router& router);

}  // namespace zaza_vezuzo::httpd
