// Opens FILE through the application's router and sends "/edit" as the window does after each
// pause in typing: the whole op list, one letter longer each time, in a paragraph in the middle of
// the document, then one Enter there. Each reply is read as it is written, as the window reads it.
// Prints one JSON line: milliseconds of the open, of the first edit (which lays the document out
// whole), the median and least of the letters, the Enter, and a "/state" (the description alone),
// with the pages and paragraphs the last letter laid out. ZAZA_WHOLE_LAYOUT=1 ZAZA_NO_PARA_MEMO=1
// lay every edit out whole, as before.
//   session_edit FILE [LETTERS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "httpd/doc_session.hpp"
#include "httpd/router.hpp"

namespace h = zaza_vezuzo::httpd;

namespace {

double since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Sends one request and reads its answer whole; gives the head of the answer (before its rest).
h::Resp send(zaza_vezuzo::Session& session, std::string_view method, std::string_view path, std::string_view type,
             const std::string& body) {
  h::Request req{method, path, "", type, {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()}};
  req.streams = true;
  h::Resp r = h::app_router().handle(req, session);
  if (r.rest) {
    h::Bytes part;
    while (r.rest->next(part)) part.clear();
    r.rest.reset();
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: session_edit FILE [LETTERS]\n");
    return 2;
  }
  const std::string file = argv[1];
  const int letters = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  std::ifstream in(file, std::ios::binary);
  const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  std::string upload = "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"edit.docx\"\r\n\r\n";
  upload.append(bytes.begin(), bytes.end());
  upload += "\r\n--B--\r\n";

  zaza_vezuzo::Session session;
  auto t0 = std::chrono::steady_clock::now();
  if (send(session, "POST", "/render", "multipart/form-data; boundary=B", upload).status != 200) return 1;
  const double open_ms = since(t0);
  std::uint64_t pages = 0, paras = 0;
  {
    auto s = session.lock();
    pages = s->page_count;
    paras = s->cur_text.size();
  }
  // A paragraph with text in the middle of the document.
  std::uint64_t target = paras / 2;
  {
    auto s = session.lock();
    while (target + 1 < paras && s->cur_text[target].size() < 40) ++target;
  }
  nlohmann::json ops = nlohmann::json::array();
  auto edit = [&](nlohmann::json op) {
    ops.push_back(std::move(op));
    const std::string body = nlohmann::json{{"ops", ops}}.dump();
    const auto t = std::chrono::steady_clock::now();
    const int status = send(session, "POST", "/edit", "application/json", body).status;
    const double ms = since(t);
    if (status != 200) std::exit(1);
    return ms;
  };
  const double first_ms = edit({"ins", target, 0, "x"});
  std::vector<double> typed;
  for (int k = 0; k < letters; ++k) typed.push_back(edit({"ins", target, 1 + k, "a"}));
  const auto count = h::last_edit_count(*session.lock());
  const double enter_ms = edit({"splitp", target, 20});
  // The description alone, written and read as after an edit: what an edit costs besides
  // loading, replaying and laying out.
  t0 = std::chrono::steady_clock::now();
  send(session, "GET", "/state", "", "");
  const double state_ms = since(t0);
  std::sort(typed.begin(), typed.end());
  const nlohmann::json out = {{"file", file.substr(file.find_last_of('/') + 1)},
                              {"pages", pages},
                              {"openMs", open_ms},
                              {"firstEditMs", first_ms},
                              {"letterMedianMs", typed[typed.size() / 2]},
                              {"letterLeastMs", typed.front()},
                              {"enterMs", enter_ms},
                              {"stateMs", state_ms},
                              {"letterPagesLaidOut", count ? count->pages : 0},
                              {"letterParasShaped", count ? count->paras : 0}};
  std::printf("%s\n", out.dump().c_str());
  return 0;
}
