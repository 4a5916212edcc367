// Calls one exported function of the engine module natively and writes its result bytes to
// standard output, for the node tests that compare engine.wasm with the native build.
//   wasm-parity text-png FONT SIZE_PX TEXT
//   wasm-parity breaks TEXT KIND              (KIND 0 characters, 1 words, 2 lines)
//   wasm-parity zip-entries ZIP | zip-read ZIP ENTRY
//   wasm-parity xml-events XML strict|lenient
//   wasm-parity para-png FAMILY WIDTH_PX FONT...  (registers the fonts in order, then lays out)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "exports.hpp"
#include "zaza/base/num.hpp"

namespace {

bool read_file(const char* path, std::vector<std::uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

int finish(std::int32_t rc) {
  const std::uint8_t* p = zz_result_ptr();
  const std::uint32_t n = zz_result_len();
  if (rc != 0) {
    std::fprintf(stderr, "wasm-parity: %.*s\n", static_cast<int>(n), reinterpret_cast<const char*>(p));
    return 1;
  }
  return std::fwrite(p, 1, n, stdout) == n ? 0 : 1;
}

int cannot_read(const char* path) {
  std::fprintf(stderr, "wasm-parity: cannot read %s\n", path);
  return 1;
}

int usage() {
  std::fputs(
      "usage: wasm-parity text-png FONT SIZE_PX TEXT | breaks TEXT KIND | zip-entries ZIP |\n"
      "       zip-read ZIP ENTRY | xml-events XML strict|lenient |\n"
      "       para-png FAMILY WIDTH_PX FONT...\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string_view cmd = argv[1];
  if (cmd == "text-png" && argc == 5) {
    std::vector<std::uint8_t> font;
    if (!read_file(argv[2], font)) return cannot_read(argv[2]);
    const auto px = zaza::base::parse_u64(argv[3], false);
    if (!px || *px > UINT32_MAX) return usage();
    const std::string_view text = argv[4];
    return finish(zz_text_png(font.data(), static_cast<std::uint32_t>(font.size()), text.data(),
                              static_cast<std::uint32_t>(text.size()),
                              static_cast<std::uint32_t>(*px)));
  }
  if (cmd == "breaks" && argc == 4) {
    const std::string_view text = argv[2];
    const auto kind = zaza::base::parse_u64(argv[3], false);
    if (!kind || *kind > UINT32_MAX) return usage();
    return finish(zz_breaks(text.data(), static_cast<std::uint32_t>(text.size()),
                            static_cast<std::uint32_t>(*kind)));
  }
#ifdef ZZ_HAVE_ZIP
  if ((cmd == "zip-entries" && argc == 3) || (cmd == "zip-read" && argc == 4)) {
    std::vector<std::uint8_t> zip;
    if (!read_file(argv[2], zip)) return cannot_read(argv[2]);
    const auto n = static_cast<std::uint32_t>(zip.size());
    if (argc == 3) return finish(zz_zip_entries(zip.data(), n));
    const std::string_view entry = argv[3];
    return finish(zz_zip_read(zip.data(), n, entry.data(), static_cast<std::uint32_t>(entry.size())));
  }
#endif
#ifdef ZZ_HAVE_XML
  if (cmd == "xml-events" && argc == 4) {
    std::vector<std::uint8_t> xml;
    if (!read_file(argv[2], xml)) return cannot_read(argv[2]);
    const std::string_view mode = argv[3];
    if (mode != "strict" && mode != "lenient") return usage();
    return finish(zz_xml_events(reinterpret_cast<const char*>(xml.data()),
                                static_cast<std::uint32_t>(xml.size()), mode == "lenient"));
  }
#endif
#ifdef ZZ_HAVE_LAYOUT
  if (cmd == "para-png" && argc >= 4) {
    // The module has no environment and no file system: run the layout with no switches set
    // and without the system's font folders, so it sees the same fonts and settings.
    clearenv();
    setenv("ZAZA_NO_SYSTEM_FONTS", "1", 1);
    for (int i = 4; i < argc; ++i) {
      std::vector<std::uint8_t> font;
      if (!read_file(argv[i], font)) return cannot_read(argv[i]);
      if (zz_font_register(font.data(), static_cast<std::uint32_t>(font.size())) < 0) return finish(-1);
    }
    const std::string_view family = argv[2];
    const auto width = zaza::base::parse_u64(argv[3], false);
    if (!width || *width > UINT32_MAX) return usage();
    return finish(zz_para_png(family.data(), static_cast<std::uint32_t>(family.size()),
                              static_cast<std::uint32_t>(*width)));
  }
#endif
  return usage();
}
