// Where the routes of each session area join the router: each area adds its handlers here with
// one call (documents, spreadsheets, presentations, other routes).
#include "httpd/doc_save.hpp"
#include "httpd/doc_session.hpp"
#include "httpd/docx_bake.hpp"
#include "httpd/other_routes.hpp"
#include "httpd/pptx_session.hpp"
#include "httpd/router.hpp"
#include "httpd/vba_route.hpp"
#include "httpd/xlsx_edit_routes.hpp"
#include "httpd/xlsx_session.hpp"

namespace zaza_vezuzo::httpd {

void install_routes(Router& router) {
  install_doc_routes(router, pptx::sessions(xlsx::sessions()));
  install_save_routes(router);
  install_docx_bake_routes(router);
  install_vba_route(router, pptx::sessions(xlsx::sessions()));
  install_other_routes(router, pptx::sessions(xlsx::sessions()), bake);
  xlsx::install_routes(router);
  xlsx::install_edit_routes(router);
  pptx::install_routes(router);
}

}  // namespace zaza_vezuzo::httpd
