// doc_convert FILE.doc [OUT.docx]: the DOCX that the window opens for a legacy Word file, as the
// router converts it; with OUT it is written there. Exit status 1 when the file cannot be read.
#include <cstdio>
#include <fstream>
#include <algorithm>
#include <vector>

#include "doc/doc.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: doc_convert FILE.doc [OUT.docx]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const auto docx = dadedi_zod::doc::doc_to_docx_mode(bytes);
  if (!docx) {
    std::fprintf(stderr, "%s: not readable\n", argv[1]);
    return 1;
  }
  if (argc > 2) {
    std::ofstream(argv[2], std::ios::binary)
        .write(reinterpret_cast<const char*>(docx->first.data()), static_cast<std::streamsize>(docx->first.size()));
  }
  std::printf("%zu bytes, flag %d\n", docx->first.size(), docx->second);
  return 0;
}
