// What the save suites share: fixtures and generated documents, the load-replay-save sequence,
// small packages built in memory, and the real readers run on the results.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "docx/package.hpp"
#include "zaza/base/result.hpp"
#include "../../support/command.hpp"

namespace save_test {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

Bytes read_file(const fs::path& p);
void write_file(const fs::path& p, const Bytes& b);
// The output of a shell command (empty when it could not run).
using zaza_test::run;

struct TempDir {
  fs::path path;
  TempDir();
  ~TempDir();
};

// Load, replay the ops (JSON form), save: what the save route does.
zaza::base::Result<Bytes> save_ops(const Bytes& package, const std::string& ops_json);
// A package of the given parts (text), in order, deflated.
Bytes make_package(const std::vector<std::pair<std::string, std::string>>& parts);
// A minimal DOCX whose body is `body` (inside w:body), with content types and relationships;
// `extra` parts are added after them.
Bytes docx_with_body(const std::string& body, const std::vector<std::pair<std::string, std::string>>& extra = {});
std::string part(const Bytes& package, const std::string& name);
std::vector<std::string> entry_names(const Bytes& package);
// Every part whose name ends in .xml or .rels, extracted below `dir` under a flat name; the paths.
std::vector<fs::path> extract_xml(const Bytes& package, const fs::path& dir, const std::string& prefix);
// xmllint --noout on the files: its messages (empty when every file is well formed).
std::string xmllint(const std::vector<fs::path>& files);

// The names whose entries differ (in their stored bytes or CRC) or are new, and "-" + name for
// those gone: copied entries are the same to the byte.
std::set<std::string> changed(const Bytes& before, const Bytes& after);

// The pixels of one PDF page (pdftoppm at `dpi`) close to a colour: their box and number.
struct Bbox {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  std::size_t count = 0;
  bool empty() const { return x1 < 0; }
};
Bbox colour_box(const fs::path& pdf, int page, int dpi, int r, int g, int b);
// The page count pdfinfo reports; -1 when it cannot tell.
int pages(const fs::path& pdf);

}  // namespace save_test
