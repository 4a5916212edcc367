// Sends one file to "/pdf" through the application's router in a fresh process, as the window's
// PDF export does with an upload, writes the answer to OUT and prints one JSON line: the status,
// the milliseconds of the answer and the bytes of the file. With --open the file is opened first
// ("/render", as the window opens it) and the open document is exported ("/pdf" with its op list,
// as the window's export of the document it shows, its description read as it is written); the
// line then has the milliseconds and the description's bytes. Both forms add the peak resident
// memory (VmHWM) after the opening and at the end, to tell which request holds the peak.
//   pdf_export [--open] FILE OUT.pdf
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../bounds/peak.hpp"
#include "httpd/router.hpp"

namespace h = zaza_vezuzo::httpd;


int main(int argc, char** argv) {
  const bool open = argc > 1 && std::string(argv[1]) == "--open";
  if (open) ++argv, --argc;
  if (argc < 3) {
    std::fprintf(stderr, "usage: pdf_export [--open] FILE OUT.pdf\n");
    return 2;
  }
  const std::string file = argv[1];
  std::ifstream in(file, std::ios::binary);
  const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  const std::string name = file.substr(file.find_last_of('/') + 1);
  std::string body = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name +
                     "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
  body.append(bytes.begin(), bytes.end());
  body += "\r\n--XyZ--\r\n";
  zaza_vezuzo::Session session;
  const auto t0 = std::chrono::steady_clock::now();
  const std::span<const std::uint8_t> upload(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
  double open_ms = 0;
  std::size_t open_bytes = 0;
  long open_peak = 0;
  if (open) {
    // The window reads the description as it is written; ZAZA_WHOLE_REPLY=1 has it written whole.
    h::Request render{"POST", "/render", "", "multipart/form-data; boundary=XyZ", upload};
    render.streams = std::getenv("ZAZA_WHOLE_REPLY") == nullptr;
    h::Resp opened = h::app_router().handle(render, session);
    open_bytes = opened.body.size();
    if (opened.rest) {
      h::Bytes part;
      while (opened.rest->next(part)) {
        open_bytes += part.size();
        part.clear();
      }
      opened.rest.reset();
    }
    open_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    open_peak = peak_kib();
    if (opened.status != 200) {
      std::printf("{\"status\":%d,\"open\":true}\n", opened.status);
      return 1;
    }
  }
  static constexpr std::string_view kNoOps = R"({"ops":[]})";
  const h::Request req = open ? h::Request{"POST", "/pdf", "", "application/json",
                                           {reinterpret_cast<const std::uint8_t*>(kNoOps.data()), kNoOps.size()}}
                              : h::Request{"POST", "/pdf", "", "multipart/form-data; boundary=XyZ", upload};
  const h::Resp r = h::app_router().handle(req, session);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::ofstream(argv[2], std::ios::binary).write(reinterpret_cast<const char*>(r.body.data()),
                                                 static_cast<std::streamsize>(r.body.size()));
  std::printf("{\"status\":%d,\"ms\":%.1f,\"openMs\":%.1f,\"openBytes\":%zu,\"bytes\":%zu,\"openPeakKiB\":%ld,"
              "\"peakKiB\":%ld}\n",
              r.status, ms, open_ms, open_bytes, r.body.size(), open_peak, peak_kib());
  return r.status == 200 ? 0 : 1;
}
