// "/vba"; see vba_route.hpp.
#include "httpd/vba_route.hpp"

#include "httpd/heap_trim.hpp"
#include "offcrypto/vba.hpp"
#include "zaza/base/trace.hpp"

namespace zaza_vezuzo::httpd {

void install_vba_route(Router& router, OtherSessions other) {
  auto st = router.set("GET", "/vba", [other](const Request&, Session& session) {
    const TrimOnExit trim;
    Bytes package;
    {
      auto s = session.lock();
      if (s->xlsx) {
        if (other.xlsx_download) package = other.xlsx_download(*s).value_or(Bytes{});
      } else if (s->pptx) {
        if (other.pptx_download) package = other.pptx_download(*s).value_or(Bytes{});
      } else {
        package = s->doc_bytes;
      }
    }
    // The copy is listed without the lock: the project is read from the copy alone.
    return Resp::json(200, dadedi_zod::vba::modules_json(dadedi_zod::vba::extract_from_ooxml(package)));
  });
  // "/vba" is in the route table; a miss is a fault of this file, worth a loud trace.
  if (!st) zaza::base::trace_line(st.error());
}

}  // namespace zaza_vezuzo::httpd
