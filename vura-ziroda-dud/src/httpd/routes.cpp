// Where the routes of the session Parts join the router: each area adds its handlers here with
// one call (documents, spreadsheets, presentations, other routes).
#include "httpd/router.hpp"

namespace zaza_vezuzo::httpd {

void install_routes(Router& router) {
  (void)router;
}

}  // namespace zaza_vezuzo::httpd
