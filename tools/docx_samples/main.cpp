// docx-samples: writes the sample models as DOCX files into a folder, to open in the application
// and in other programs.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "samples.hpp"
#include "vuzudizuv/docx/write.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: docx-samples OUTPUT_DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  for (const auto& s : docx_samples::samples()) {
    auto bytes = vuzudizuv_docx::write::write(s.doc);
    if (!bytes) {
      std::fprintf(stderr, "%s: %s\n", s.name.c_str(), bytes.error().text.c_str());
      return 1;
    }
    std::ofstream out(dir / (s.name + ".docx"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.value().data()), static_cast<std::streamsize>(bytes.value().size()));
    if (!out) {
      std::fprintf(stderr, "%s: cannot write\n", s.name.c_str());
      return 1;
    }
  }
  return 0;
}
