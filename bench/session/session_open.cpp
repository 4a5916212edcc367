// Opens each file named on the command line through the application's router ("/render", which
// lays the document out and rasterises page 1) and prints one JSON line per file: status, page
// count, page size and the milliseconds the route took. With --page1 DIR it also writes page 1.
#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "httpd/router.hpp"

namespace h = zaza_vezuzo::httpd;

int main(int argc, char** argv) {
  std::string page_dir;
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--page1" && i + 1 < argc) {
      page_dir = argv[++i];
      continue;
    }
    std::ifstream in(arg, std::ios::binary);
    std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    const std::string name = arg.substr(arg.rfind('/') + 1);
    std::string body = "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name + "\"\r\n\r\n";
    body.append(file.begin(), file.end());
    body += "\r\n--B--\r\n";
    zaza_vezuzo::Session session;
    const auto t0 = std::chrono::steady_clock::now();
    h::Resp r = h::handle({"POST", "/render", "", "multipart/form-data; boundary=B",
                           {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()}},
                          session);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    nlohmann::json out = {{"file", name}, {"status", r.status}, {"ms", ms}, {"answerBytes", r.body.size()}};
    // Only the head of the payload (up to the hit boxes) is parsed: the boxes of a long document
    // are hundreds of megabytes, and parsing them would measure this tool instead of the route.
    std::string_view text = r.body_text();
    std::string head(text.substr(0, text.find(",\"geom\":")));
    if (!head.empty() && head.back() != '}') head += '}';
    const auto payload = nlohmann::json::parse(head, nullptr, false);
    if (r.status == 200 && payload.is_object()) {
      out["pageCount"] = payload.value("pageCount", 0);
      // The notice stands after the boxes: a plain find would compare at every quote of them.
      const std::string_view key = "\"loadNotice\":";
      if (std::search(text.begin(), text.end(), std::boyer_moore_horspool_searcher(key.begin(), key.end())) !=
          text.end()) {
        out["loadNotice"] = true;
      }
      if (!payload["dims"].empty()) out["dims"] = payload["dims"][0];
    } else {
      out["answer"] = r.body_text().substr(0, 200);
      status = 1;
    }
    if (!page_dir.empty() && r.status == 200) {
      h::Resp png = h::handle({"GET", "/page/1", "", "", {}}, session);
      std::ofstream(page_dir + "/" + name + ".png", std::ios::binary)
          .write(reinterpret_cast<const char*>(png.body.data()), static_cast<std::streamsize>(png.body.size()));
    }
    std::printf("%s\n", out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  }
  return status;
}
