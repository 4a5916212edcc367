// Sends one file to "/pdf" through the application's router in a fresh process, as the window's
// PDF export does with an upload, writes the answer to OUT and prints one JSON line: the status,
// the milliseconds of the answer and the bytes of the file.
//   pdf_export FILE OUT.pdf
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "httpd/router.hpp"

namespace h = zaza_vezuzo::httpd;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: pdf_export FILE OUT.pdf\n");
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
  const h::Request req{"POST", "/pdf", "", "multipart/form-data; boundary=XyZ",
                       {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()}};
  const h::Resp r = h::app_router().handle(req, session);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::ofstream(argv[2], std::ios::binary).write(reinterpret_cast<const char*>(r.body.data()),
                                                 static_cast<std::streamsize>(r.body.size()));
  std::printf("{\"status\":%d,\"ms\":%.1f,\"bytes\":%zu}\n", r.status, ms, r.body.size());
  return r.status == 200 ? 0 : 1;
}
