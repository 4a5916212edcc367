// make-doc-files DIR [NAME...]: writes the documents of doc_files::samples() into DIR as NAME.doc
// (all of them when no name is given); named ones of doc_files::hostile() too (all of them with
// the name "hostile").
#include <cstdio>
#include <fstream>
#include <string>

#include "doc_files.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make-doc-files DIR [NAME...]\n");
    return 2;
  }
  const std::string dir = argv[1];
  int status = 0;
  auto all = doc_files::samples();
  const std::size_t ordinary = all.size();
  for (auto& h : doc_files::hostile()) all.push_back(std::move(h));
  for (std::size_t k = 0; k < all.size(); ++k) {
    const auto& [name, make] = all[k];
    bool wanted = argc == 2 && k < ordinary;
    for (int i = 2; i < argc; ++i) wanted = wanted || name == argv[i] || (k >= ordinary && std::string(argv[i]) == "hostile");
    if (!wanted) continue;
    const doc_files::Bytes bytes = make();
    std::ofstream out(dir + "/" + name + ".doc", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "%s: could not write\n", name.c_str());
      status = 1;
      continue;
    }
    std::printf("%s.doc %zu\n", name.c_str(), bytes.size());
  }
  return status;
}
