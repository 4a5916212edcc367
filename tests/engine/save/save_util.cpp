// Helpers of the save suites; see save_util.hpp.
#include "save_util.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "docx/body.hpp"
#include "docx/loader.hpp"
#include "edit/ops.hpp"
#include "edit/replay.hpp"
#include "edit/save.hpp"
#include "edit/texts.hpp"
#include "zaza/zip/zip.hpp"

namespace save_test {

using namespace dadedi_zod::docx;

// Reads through stream buffer iterators, which skip no white space, so binary data comes through
// whole. A file that cannot be opened gives an empty vector, the same as an empty file.
Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Replaces what the file held. The stream closes on return, so the bytes are written out before a
// caller starts another program on the file.
void write_file(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// mkdtemp puts the chosen name over the X's in place, so it needs a writable buffer. path is set
// only when the directory was made.
TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "zaza-save-XXXXXX").string();
  if (mkdtemp(tmpl.data())) path = tmpl;
}
// The error_code overload keeps a failed removal from throwing out of the destructor, and the
// empty check skips a directory that was never made.
TempDir::~TempDir() {
  std::error_code ec;
  // ZAZA_KEEP_TMP keeps the files for a look after a failure.
  if (!path.empty() && !std::getenv("ZAZA_KEEP_TMP")) fs::remove_all(path, ec);
}

// Runs the save from end to end: ops to TSV, the package loaded, the ops replayed on the body,
// then save_docx with the original XML, the same ops and the edited body.
zaza::base::Result<Bytes> save_ops(const Bytes& package, const std::string& ops_json) {
  const std::string tsv = ops_json_text_to_tsv(ops_json);
  LoadedDoc doc = load_doc(package, kModeBody);
  // The paragraph count of the document as loaded. It has to be taken before the replay, since
  // splits and joins change the body.
  const std::uint64_t base = para_texts(doc.body).size();
  if (!tsv.empty()) apply_ops_tsv(doc.body, tsv);
  return save_docx(package, doc.doc_xml, tsv, doc.body, base, &doc.para_spans);
}

// Zips the parts in the order given. The time is a default value, not the clock, so it does not
// vary between runs. If adding or finishing fails, the result is empty.
Bytes make_package(const std::vector<std::pair<std::string, std::string>>& parts) {
  zaza::zip::Writer w;
  for (const auto& [name, text] : parts) {
    auto st = w.add(name, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                    zaza::zip::Method::Deflated, zaza::zip::DosTime{});
    if (!st) return {};
  }
  auto out = w.finish();
  return out ? *out : Bytes{};
}

// Wraps raw body XML in the smallest package used here: content types, root relationships and the
// document part. body goes in unescaped, so the caller writes valid markup.
Bytes docx_with_body(const std::string& body, const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::pair<std::string, std::string>> parts = {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Types "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
       "ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
      {"_rels/.rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
       "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
       "Target=\"word/document.xml\"/></Relationships>"},
      {"word/document.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document "
       "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
           body + "</w:body></w:document>"},
  };
  // An extra part replaces the built-in one of the same name, otherwise it goes at the end. Adding
  // a part does not touch the content types or relationships; a test that needs entries there
  // passes those parts too.
  for (const auto& e : extra) {
    bool replaced = false;
    for (auto& p : parts) {
      if (p.first == e.first) {
        p.second = e.second;
        replaced = true;
      }
    }
    if (!replaced) parts.push_back(e);
  }
  return make_package(parts);
}

// A missing part and an empty one both give an empty string.
std::string part(const Bytes& package, const std::string& name) { return zip_entry(package, name).value_or(std::string()); }

std::vector<std::string> entry_names(const Bytes& package) {
  std::vector<std::string> out;
  auto a = zaza::zip::Archive::open(package);
  if (!a) return out;
  for (const auto& e : a->entries()) out.push_back(e.name);
  return out;
}

// Writes the XML and relationship parts side by side into dir and returns their paths. Entries
// that cannot be read are left out.
std::vector<fs::path> extract_xml(const Bytes& package, const fs::path& dir, const std::string& prefix) {
  std::vector<fs::path> out;
  auto a = zaza::zip::Archive::open(package);
  if (!a) return out;
  for (const auto& e : a->entries()) {
    if (!e.name.ends_with(".xml") && !e.name.ends_with(".rels")) continue;
    auto bytes = a->read(e);
    if (!bytes) continue;
    std::string flat = prefix;
    // Folds the path into one file name, so no subdirectories are needed:
    // "word/_rels/document.xml.rels" becomes "word__rels_document.xml.rels".
    for (char c : e.name) flat.push_back(c == '/' || c == '[' || c == ']' ? '_' : c);
    const fs::path p = dir / flat;
    write_file(p, *bytes);
    out.push_back(p);
  }
  return out;
}

// Returns what xmllint complains about; empty means that it found nothing, or that there were no
// files.
std::string xmllint(const std::vector<fs::path>& files) {
  std::string out;
  // Batches keep the command line short.
  for (std::size_t i = 0; i < files.size(); i += 200) {
    std::string cmd = "xmllint --noout";
    // 450 files make three runs of 200, 200 and 50.
    for (std::size_t j = i; j < files.size() && j < i + 200; ++j) cmd += " '" + files[j].string() + "'";
    // xmllint reports on standard error, so it is joined to the output that run returns.
    out += run(cmd + " 2>&1");
  }
  return out;
}

namespace {

// Entry name → stored bytes (compressed data) with the CRC.
std::map<std::string, std::string> stored_entries(const Bytes& package) {
  std::map<std::string, std::string> out;
  auto a = zaza::zip::Archive::open(package);
  if (!a) return out;
  for (const auto& e : a->entries()) {
    const auto* p = reinterpret_cast<const char*>(package.data());
    // The compressed bytes are compared as they lie in the package, so a part that was unpacked
    // and packed again can count as changed even when its text is the same. The explicit length
    // keeps zero bytes in the string.
    out[e.name] = std::to_string(e.crc32) + ":" + std::string(p + e.data_offset, e.compressed_size);
  }
  return out;
}

}  // namespace

// Names the parts that are new or stored differently, and with a leading "-" those that are gone.
// Entry order and time stamps do not count.
std::set<std::string> changed(const Bytes& before, const Bytes& after) {
  const auto a = stored_entries(before), b = stored_entries(after);
  std::set<std::string> out;
  for (const auto& [name, raw] : b) {
    auto it = a.find(name);
    if (it == a.end() || it->second != raw) out.insert(name);
  }
  for (const auto& [name, raw] : a) {
    if (!b.count(name)) out.insert("-" + name);
  }
  return out;
}

// Renders one page, counted from 1, and finds the box round the pixels near the given colour. If
// the picture is missing or too short, the box comes back as it was initialised.
Bbox colour_box(const fs::path& pdf, int page, int dpi, int r, int g, int b) {
  const fs::path out = pdf.parent_path() / (pdf.stem().string() + "-p" + std::to_string(page));
  // With -singlefile pdftoppm adds no page number of its own, so the output is exactly the given
  // name plus ".ppm".
  run("pdftoppm -r " + std::to_string(dpi) + " -f " + std::to_string(page) + " -l " + std::to_string(page) + " -singlefile '" +
      pdf.string() + "' '" + out.string() + "' 2>&1");
  const Bytes ppm = read_file(out.string() + ".ppm");
  Bbox box;
  // "P6\nW H\n255\n"
  std::size_t pos = 0;
  int fields[3] = {0, 0, 0};
  // Counts separators until the fourth. For "P6\n4 2\n255\n" the first ends "P6", the next three
  // end 4, 2 and 255, and the final ++pos leaves pos at 11, the first pixel byte.
  for (int f = 0, seen = 0; pos < ppm.size() && seen < 4; ++pos) {
    const char c = static_cast<char>(ppm[pos]);
    if (c == '\n' || c == ' ') {
      ++seen;
      if (seen > 1) ++f;
      continue;
    }
    // Waiting for the first separator keeps the 6 of "P6" out of the width.
    if (seen >= 1 && f < 3 && c >= '0' && c <= '9') fields[f] = fields[f] * 10 + (c - '0');
  }
  const int w = fields[0], h = fields[1];
  // The cast comes first so that the product is worked out in size_t and not in int.
  if (w <= 0 || h <= 0 || ppm.size() < pos + static_cast<std::size_t>(w) * h * 3) return box;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* px = &ppm[pos + (static_cast<std::size_t>(y) * w + x) * 3];
      // Each channel may be off by up to 39, which lets slightly blended shades count. The bytes
      // widen to int, so a negative difference is fine for abs.
      if (std::abs(px[0] - r) < 40 && std::abs(px[1] - g) < 40 && std::abs(px[2] - b) < 40) {
        // The box is inclusive: x1 and y1 are the last matching pixel, not one past it.
        box.x0 = std::min(box.x0, x), box.y0 = std::min(box.y0, y), box.x1 = std::max(box.x1, x), box.y1 = std::max(box.y1, y);
        ++box.count;
      }
    }
  }
  return box;
}

int pages(const fs::path& pdf) {
  const std::string info = run("pdfinfo '" + pdf.string() + "' 2>/dev/null");
  const std::size_t at = info.find("Pages:");
  // Skips the six characters of "Pages:"; atoi passes over the blanks after it. -1 means that
  // pdfinfo gave no page count, as with a missing file.
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

}  // namespace save_test
