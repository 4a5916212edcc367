// "/vba": the VBA macro modules of the open document, as JSON for the read-only macro viewer.
#pragma once

#include "httpd/doc_session.hpp"
#include "httpd/router.hpp"

namespace zaza_vezuzo::httpd {

// Registers GET "/vba". The package is the spreadsheet's or presentation's work file when such a
// session is open (read through `other`), else the stored document bytes.
void install_vba_route(Router& router, OtherSessions other = {});

}  // namespace zaza_vezuzo::httpd
