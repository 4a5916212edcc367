// What the real readers see in saved DOCX packages: xmllint's verdict on every XML part,
// python3-docx's paragraphs (text and style name), and LibreOffice's text (a PDF conversion read
// by pdftotext). One LibreOffice start converts every file, with a profile of its own.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "command.hpp"

namespace zaza_test {

struct DocxReaders {
  std::string xmllint;  // xmllint's messages: empty when every part is well formed
  std::string python;   // python3-docx: one line per body paragraph, "style name|text"
  std::string office;   // LibreOffice's text of the document
};

// The readers' views of each package, in order. `dir` holds the files and the LibreOffice profile.
inline std::vector<DocxReaders> read_docx_back(const std::vector<std::vector<std::uint8_t>>& packages,
                                               const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  fs::create_directories(dir);
  std::vector<DocxReaders> out(packages.size());
  std::vector<fs::path> files;
  for (std::size_t i = 0; i < packages.size(); ++i) {
    const fs::path f = dir / ("saved" + std::to_string(i) + ".docx");
    std::ofstream(f, std::ios::binary)
        .write(reinterpret_cast<const char*>(packages[i].data()), static_cast<std::streamsize>(packages[i].size()));
    files.push_back(f);
    const fs::path x = dir / ("parts" + std::to_string(i));
    fs::create_directories(x);
    out[i].xmllint = run("cd '" + x.string() + "' && unzip -q -o '" + f.string() +
                         "' && find . -name '*.xml' -o -name '*.rels' | sort | xargs -r xmllint --noout 2>&1");
    out[i].python = run(
        "/usr/bin/python3 -c \"import docx,sys\nd=docx.Document(sys.argv[1])\nfor p in d.paragraphs: "
        "print(p.style.name + '|' + p.text)\" '" +
        f.string() + "' 2>&1");
  }
  std::string cmd = "cd '" + dir.string() + "' && timeout 300 soffice -env:UserInstallation=file://" + dir.string() +
                    "/lo-profile --headless --norestore --convert-to pdf --outdir pdf";
  for (const fs::path& f : files) cmd += " '" + f.string() + "'";
  run(cmd + " >/dev/null 2>&1");
  for (std::size_t i = 0; i < files.size(); ++i) {
    const fs::path pdf = dir / "pdf" / (files[i].stem().string() + ".pdf");
    out[i].office = fs::exists(pdf) ? run("pdftotext -enc UTF-8 '" + pdf.string() + "' - 2>&1") : "(no PDF from LibreOffice)";
  }
  return out;
}

// A folder below the temporary directory, removed with everything in it at the end of the scope.
struct ScratchDir {
  std::filesystem::path path;
  explicit ScratchDir(const std::string& name)
      : path(std::filesystem::temp_directory_path() / ("zaza-" + name + "-" + std::to_string(getpid()))) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!std::getenv("ZAZA_KEEP_TMP")) std::filesystem::remove_all(path, ec);
  }
};

}  // namespace zaza_test
