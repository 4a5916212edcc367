// Opens each file named on the command line through the application's router ("/render", which
// lays the document out and rasterises page 1) and prints one JSON line per file: status, page
// count, page size and the milliseconds the route took. With --page1 DIR it also writes page 1.
// The description's hit boxes are read as they are written, as the window reads them (a long
// document's are hundreds of megabytes, never held whole there); ZAZA_WHOLE_REPLY=1 has the reply
// written whole first. The line ends with the process's peak resident memory so far (VmHWM).
#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../bounds/peak.hpp"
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
    h::Request render{"POST", "/render", "", "multipart/form-data; boundary=B",
                      {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()}};
    render.streams = std::getenv("ZAZA_WHOLE_REPLY") == nullptr;
    h::Resp r = h::handle(render, session);
    // The parts of the reply are read and let go; only the head (up to the hit boxes) is kept and
    // parsed, and the notice, which stands after the boxes, looked for in each part.
    const std::string_view key = "\"loadNotice\":";
    bool notice = false;
    std::size_t answer_bytes = r.body.size();
    const auto look = [&](std::string_view part) {
      notice = notice || std::search(part.begin(), part.end(), std::boyer_moore_horspool_searcher(key.begin(), key.end())) != part.end();
    };
    std::string text(r.body_text());
    look(text);
    if (r.rest) {
      h::Bytes part;
      std::string carry;  // the end of the part before, so that a key split between parts is found
      while (r.rest->next(part)) {
        answer_bytes += part.size();
        std::string seam = carry + std::string(reinterpret_cast<const char*>(part.data()), std::min<std::size_t>(part.size(), key.size()));
        look(seam);
        look({reinterpret_cast<const char*>(part.data()), part.size()});
        carry.assign(reinterpret_cast<const char*>(part.data()) + part.size() - std::min(part.size(), key.size()),
                     std::min(part.size(), key.size()));
        part.clear();
      }
      r.rest.reset();
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    nlohmann::json out = {{"file", name}, {"status", r.status}, {"ms", ms}, {"answerBytes", answer_bytes}};
    // Only the head of the payload (up to the hit boxes) is parsed: the boxes of a long document
    // are hundreds of megabytes, and parsing them would measure this tool instead of the route.
    std::string head(text.substr(0, text.find(",\"geom\":")));
    if (!head.empty() && head.back() != '}') head += '}';
    const auto payload = nlohmann::json::parse(head, nullptr, false);
    if (r.status == 200 && payload.is_object()) {
      out["pageCount"] = payload.value("pageCount", 0);
      if (notice) out["loadNotice"] = true;
      if (!payload["dims"].empty()) out["dims"] = payload["dims"][0];
    } else {
      out["answer"] = text.substr(0, 200);
      status = 1;
    }
    if (!page_dir.empty() && r.status == 200) {
      h::Resp png = h::handle({"GET", "/page/1", "", "", {}}, session);
      std::ofstream(page_dir + "/" + name + ".png", std::ios::binary)
          .write(reinterpret_cast<const char*>(png.body.data()), static_cast<std::streamsize>(png.body.size()));
    }
    out["peakKiB"] = peak_kib();
    std::printf("%s\n", out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  }
  return status;
}
