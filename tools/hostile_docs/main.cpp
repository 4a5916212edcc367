// make-hostile-docs DIR [NAME...]: writes the crafted and large documents of hostile_docs.hpp
// into DIR as NAME.docx (all of them when no name is given), for the bench and by hand.
#include <cstdio>
#include <fstream>
#include <string>

#include "hostile_docs.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make-hostile-docs DIR [NAME...]\n");
    return 2;
  }
  const std::string dir = argv[1];
  int status = 0;
  for (const auto& [name, make] : hostile_docs::all()) {
    bool wanted = argc == 2;
    for (int i = 2; i < argc; ++i) wanted = wanted || name == argv[i];
    if (!wanted) continue;
    const hostile_docs::Bytes bytes = make();
    if (bytes.empty()) {
      std::fprintf(stderr, "%s: could not build\n", name.c_str());
      status = 1;
      continue;
    }
    std::ofstream(dir + "/" + name + ".docx", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::printf("%s.docx %zu\n", name.c_str(), bytes.size());
  }
  return status;
}
