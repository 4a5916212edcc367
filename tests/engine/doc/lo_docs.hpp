// The LibreOffice side of the .doc suites, made once for every test process of a run (shared_dir):
// the python3-docx sources, LibreOffice's .doc files of them (some also rewritten with 8-bit text
// by to8bit.py) and LibreOffice's text of each file, then its text of our DOCX packages.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "command.hpp"
#include "shared_dir.hpp"

namespace doc_lo {

namespace fs = std::filesystem;

inline const std::string kHere = ZAZA_SOURCE_DIR "/tests/engine/doc/";
inline const std::string kToTxt =
    " timeout 600 soffice --headless --norestore --convert-to 'txt:Text (encoded):UTF8' --outdir txt";

inline std::string quote(const fs::path& p) { return "'" + p.string() + "'"; }

// SCRIPTS (of this folder, each given the sources' folder) write src/NAME.docx for each of SOURCES;
// the folder returned holds doc/NAME.doc, doc/NAME8.doc for each of EIGHT_BIT and txt/*.txt of them.
inline fs::path docs(const std::string& name, const std::vector<std::string>& scripts,
                     const std::vector<std::string>& sources, const std::vector<std::string>& eight_bit,
                     std::string& error) {
  std::string to_doc = " timeout 600 soffice --headless --norestore --convert-to doc --outdir doc";
  for (const auto& s : sources) to_doc += " src/" + s + ".docx";
  std::string key = to_doc + kToTxt;
  for (const auto& s : scripts) key += zaza_test::file_text(kHere + s);
  for (const auto& s : eight_bit) key += "|8:" + s;
  key += zaza_test::file_text(kHere + "to8bit.py");
  return zaza_test::shared_dir(name, key, [&](const fs::path& dir) {
    for (const char* sub : {"src", "doc", "txt"}) fs::create_directories(dir / sub);
    std::string failed;
    for (const auto& s : scripts) {
      const std::string made = zaza_test::run("/usr/bin/python3 " + kHere + s + " " + quote(dir / "src") + " 2>&1");
      if (!made.empty()) failed += s + ": " + made;
    }
    zaza_test::run("cd " + quote(dir) + " && HOME=" + quote(dir) + to_doc + " >/dev/null 2>&1");
    std::string eight;
    for (const auto& s : eight_bit) {
      std::error_code ec;
      fs::copy_file(dir / "doc" / (s + ".doc"), dir / "doc" / (s + "8.doc"), fs::copy_options::overwrite_existing, ec);
      eight += " " + quote(dir / "doc" / (s + "8.doc"));
    }
    const std::string converted = zaza_test::run("/usr/bin/python3 " + kHere + "to8bit.py" + eight + " 2>&1");
    if (!converted.empty()) failed += "to8bit.py: " + converted;
    zaza_test::run("cd " + quote(dir) + " && HOME=" + quote(dir) + kToTxt + " doc/*.doc >/dev/null 2>&1");
    fs::remove_all(dir / ".config");  // LibreOffice's profile
    // A conversion that failed is not kept for the next process.
    for (const auto& s : sources) {
      if (!fs::exists(dir / "doc" / (s + ".doc"))) failed += "LibreOffice wrote no " + s + ".doc\n";
      if (!fs::exists(dir / "txt" / (s + ".txt"))) failed += "LibreOffice read no text from " + s + ".doc\n";
    }
    return failed;
  }, error);
}

// LibreOffice's text of the packages in OURS (keyed by KEY, their names and bytes): the folder
// returned holds txt/<package name>.txt.
inline fs::path read_back(const std::string& name, const fs::path& ours, const std::string& key, std::string& error) {
  return zaza_test::shared_dir(name, key + kToTxt, [&](const fs::path& dir) {
    fs::copy(ours, dir / "ours");
    zaza_test::run("cd " + quote(dir) + " && HOME=" + quote(dir) + kToTxt + " ours/*.docx >/dev/null 2>&1");
    fs::remove_all(dir / ".config");
    std::string failed;
    for (const auto& entry : fs::directory_iterator(dir / "ours")) {
      const fs::path txt = dir / "txt" / (entry.path().stem().string() + ".txt");
      if (!fs::exists(txt)) failed += "LibreOffice read no text from " + entry.path().filename().string() + "\n";
    }
    return failed;
  }, error);
}

}  // namespace doc_lo
