// Opens one DOCX through the application's router in a fresh process and asks for every page the
// way the window does ("/render", then "/page/1" … "/page/N" in order), printing one JSON line:
// the status, the page count, and the milliseconds of the render, of page 1 and of all pages.
// With a folder as the second argument it also writes each page's PNG there.
//   page_walk FILE.docx [OUT_DIR] [--first]     --first: stop after page 1
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "httpd/router.hpp"

namespace h = zaza_vezuzo::httpd;

namespace {
double since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: page_walk FILE.docx [OUT_DIR] [--first]\n");
    return 2;
  }
  const std::string file = argv[1];
  std::string out_dir;
  bool first_only = false;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--first") {
      first_only = true;
    } else {
      out_dir = a;
    }
  }
  const auto t0 = std::chrono::steady_clock::now();
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  const std::string name = file.substr(file.rfind('/') + 1);
  std::string body = "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name + "\"\r\n\r\n";
  body.append(bytes.begin(), bytes.end());
  body += "\r\n--B--\r\n";
  zaza_vezuzo::Session session;
  h::Resp r = h::handle({"POST", "/render", "", "multipart/form-data; boundary=B",
                         {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()}},
                        session);
  const double render_ms = since(t0);
  nlohmann::json out = {{"file", name}, {"status", r.status}, {"renderMs", render_ms}};
  std::string_view text = r.body_text();
  std::string head(text.substr(0, text.find(",\"geom\":")));
  if (!head.empty() && head.back() != '}') head += '}';
  const auto payload = nlohmann::json::parse(head, nullptr, false);
  const int pages = payload.is_object() ? payload.value("pageCount", 0) : 0;
  out["pageCount"] = pages;
  std::uint64_t png_bytes = 0;
  int bad = 0;
  const int last = first_only ? std::min(pages, 1) : pages;
  for (int k = 1; k <= last; ++k) {
    h::Resp png = h::handle({"GET", "/page/" + std::to_string(k), "", "", {}}, session);
    if (png.status != 200) ++bad;
    png_bytes += png.body.size();
    if (k == 1) out["page1Ms"] = since(t0);
    if (!out_dir.empty()) {
      std::ofstream(out_dir + "/page-" + std::to_string(k) + ".png", std::ios::binary)
          .write(reinterpret_cast<const char*>(png.body.data()), static_cast<std::streamsize>(png.body.size()));
    }
  }
  out["allMs"] = since(t0);
  out["pngBytes"] = png_bytes;
  out["badPages"] = bad;
  std::printf("%s\n", out.dump().c_str());
  return r.status == 200 && bad == 0 ? 0 : 1;
}
