// Binary content carried into the package: picture files under word/media/ and the VBA project
// with the parts it relates to.
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "carried.hpp"
#include "vuzudizuv/docx/consts.hpp"
#include "vuzudizuv/docx/write.hpp"
#include "zaza/base/ascii.hpp"
#include "zaza/base/log.hpp"
#include "zaza/base/utf8.hpp"

namespace vuzudizuv_docx::write {

using namespace vuzudizuv_doc;
namespace utf8 = zaza::base::utf8;
using zaza::base::ascii_lower;

namespace {

constexpr std::string_view kLogTarget = "vuzudizuv_docx::write";
constexpr std::size_t kMaxMediaName = 80;
constexpr std::size_t kMaxVbaLines = 64;

// Tests for a signature at an offset; data too short to hold it is no match. The cast matters
// where char is signed: "\x89" would be negative and never equal the byte 0x89.
bool starts(std::span<const std::uint8_t> b, std::string_view sig, std::size_t at = 0) {
  if (b.size() < at + sig.size()) return false;
  for (std::size_t i = 0; i < sig.size(); ++i)
    if (b[at + i] != static_cast<std::uint8_t>(sig[i])) return false;
  return true;
}

// The span points into the buffer owned by b, so it must not outlive it. Null gives an empty span,
// which sniff_extension reports as "bin".
std::span<const std::uint8_t> bytes_of(const Bytes& b) {
  if (!b) return {};
  return {b->data(), b->size()};
}

std::string as_string(const Bytes& b) { return b ? std::string(b->begin(), b->end()) : std::string(); }

}  // namespace

// Guesses a file extension from the leading bytes, falling back to "bin". media_file_names uses it
// when a key gives no usable extension.
std::string_view sniff_extension(std::span<const std::uint8_t> b) {
  if (b.size() >= 4 && starts(b, "\x89PNG")) return "png";
  if (starts(b, "\xFF\xD8")) return "jpeg";
  if (b.size() >= 4 && starts(b, "GIF8")) return "gif";
  if (starts(b, "BM")) return "bmp";
  // RIFF is a container shared with other formats, so the tag at offset 8 has to match as well.
  if (b.size() >= 12 && starts(b, "RIFF") && starts(b, "WEBP", 8)) return "webp";
  // The explicit length 4 is needed because the signatures contain a zero byte, where a plain
  // literal would be cut short.
  if (b.size() >= 4 && (starts(b, std::string_view("II\x2A\x00", 4)) || starts(b, std::string_view("MM\x00\x2A", 4))))
    return "tiff";
  if (b.size() >= 4 && starts(b, "\xD7\xCD\xC6\x9A")) return "wmf";
  if (b.size() >= 44 && starts(b, " EMF", 40)) return "emf";
  // An XML declaration is enough to count as SVG; the root element is not checked.
  if (starts(b, "<svg") || starts(b, "<?xml")) return "svg";
  return "bin";
}

std::map<std::string, std::string, std::less<>> media_file_names(const Document& doc) {
  std::map<std::string, std::string, std::less<>> out;
  std::set<std::string> taken;  // lower-case
  for (const auto& [key, bytes] : doc.media) {
    std::string name;
    for (const char c : key) {
      // The cut can remove the extension of a long key, which then gets one from its content
      // below.
      if (name.size() == kMaxMediaName) break;
      if (zaza::base::is_ascii_alnum(c) || c == '-' || c == '.' || c == '_') name += c;
    }
    const bool keep = !name.empty() && name[0] != '.' && name.find('.', 1) != std::string::npos &&
                      content_type_for(name) != "application/octet-stream";
    if (!keep) {
      const auto first = name.find_first_not_of('.');
      // Dots are trimmed at both ends before the sniffed extension is added: "..pic." holding a
      // PNG becomes "pic.png". An unknown extension stays in the stem, and a key with nothing left
      // becomes "image".
      std::string stem = first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of('.') - first + 1);
      if (stem.empty()) stem = "image";
      name = stem + "." + std::string(sniff_extension(bytes_of(bytes)));
    }
    const auto dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "bin" : name.substr(dot + 1);
    std::string candidate = name;
    // Compared in lower case, so after "Pic.png" the name "pic.png" becomes "pic_2.png".
    for (std::uint64_t n = 2; taken.contains(ascii_lower(candidate)); ++n) candidate = fmt::format("{}_{}.{}", stem, n, ext);
    taken.insert(ascii_lower(candidate));
    out.emplace(key, std::move(candidate));
  }
  return out;
}

bool valid_part_name(std::string_view name) {
  if (name.empty() || name.size() > 1024 || !utf8::valid(name)) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = name.find('/', start);
    const std::string_view seg = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // An empty segment means a leading, trailing or doubled slash, so absolute names are rejected
    // too.
    if (seg.empty() || seg.back() == '.') return false;  // also "." and ".."
    for (const char c : seg) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || u == 0x7F || c == '\\' || c == '?' || c == '#' || c == '"' || c == '<' || c == '>' || c == '%')
        return false;
    }
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// Splits into lines ending in LF or CRLF. Bytes that are not valid UTF-8 are decoded and
// re-encoded first, so the lines can go into XML text. A final line break adds no empty line:
// "a\r\nb\n" gives "a" and "b".
std::vector<std::string> manifest_lines(std::string_view bytes) {
  std::string text;
  if (utf8::valid(bytes)) {
    text = std::string(bytes);
  } else {
    for (std::size_t i = 0; i < bytes.size();) {
      const auto d = utf8::decode(bytes, i);
      utf8::append(text, d.cp);
      i += d.len;
    }
  }
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    std::string line = text.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
    if (lf != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(std::move(line));
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  return out;
}

// Keeps empty fields, so the result has one more entry than there are tabs, and an empty line
// gives one empty field. write_vba relies on this when it checks for exactly three.
std::vector<std::string> split_tabs(std::string_view line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    out.emplace_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return out;
    start = tab + 1;
  }
}

// Adds the pictures listed in used_media, so that set must be complete before this call. A file
// whose key has no media gets an empty entry, so references to it still resolve. The defaults are
// keyed by lower-case extension.
void write_media(const Writer& wr, Entries& entries, std::map<std::string, std::string>& defaults) {
  for (const auto& [key, file] : wr.media) {
    if (!wr.used_media.contains(file)) continue;
    const auto bytes = wr.doc.media.find(key);
    entries.emplace_back("word/media/" + file, bytes == wr.doc.media.end() ? std::string() : as_string(bytes->second));
    const auto dot = file.rfind('.');
    defaults[dot == std::string::npos ? std::string("bin") : ascii_lower(file.substr(dot + 1))] = content_type_for(file);
  }
}

// Adds the VBA project, the parts its manifest names and the relationships between them. A missing
// or empty project adds nothing. Manifest lines hold a relationship type, a part name and a
// content type, separated by tabs; lines that don't fit are skipped without failing the rest.
void write_vba(const Document& doc, Flavor flavor, Entries& entries, Overrides& overrides, PartRels& doc_rels) {
  const auto project = doc.raw_parts.find("word/vbaProject.bin");
  if (project == doc.raw_parts.end() || !project->second || project->second->empty()) return;
  if (flavor == Flavor::Document || flavor == Flavor::Template) {
    zaza::base::log_warn(kLogTarget,
                         fmt::format("docx: {} can't hold macros; the VBA project is left out", flavor_name(flavor)));
    return;
  }
  PartRels rels;
  std::vector<std::string> lines;
  if (const auto m = doc.raw_parts.find(kVbaProjectRelatedKey); m != doc.raw_parts.end() && m->second)
    lines = manifest_lines(std::string_view(reinterpret_cast<const char*>(m->second->data()), m->second->size()));
  // The cap comes before any filtering, so malformed lines count towards it.
  if (lines.size() > kMaxVbaLines) lines.resize(kMaxVbaLines);
  std::set<std::string> written;  // lower-case
  for (const std::string& line : lines) {
    const auto f = split_tabs(line);
    if (f.size() != 3) continue;
    const std::string& name = f[1];
    if (name.size() <= 5 || !name.starts_with("word/") || !valid_part_name(name)) continue;
    const auto part = doc.raw_parts.find(name);
    if (part == doc.raw_parts.end()) continue;
    const std::string lower = ascii_lower(name);
    // These are written elsewhere or, for relationship parts, generated from the rels collected
    // here, so a manifest line must not add a second copy.
    if (lower == "word/vbaproject.bin" || lower == "word/document.xml" || lower.ends_with(".rels")) continue;
    // Two lines may name the same part: both get a relationship, but the part is written once.
    // This test has to precede the search of entries, which by then also holds the parts added by
    // this loop; a name found there that is not ours drops the line.
    const bool seen = written.contains(lower);
    if (!seen && std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return ascii_lower(e.first) == lower; }))
      continue;
    std::string target = name.substr(5);
    // A colon in the first segment would make the relative target read as a URI scheme, so
    // "a:b.bin" becomes "./a:b.bin".
    if (target.substr(0, target.find('/')).find(':') != std::string::npos) target = "./" + target;
    rels.add(f[0], target, false);
    if (!seen) {
      push_part(entries, overrides, name, as_string(part->second), f[2], PartRels{});
      written.insert(lower);
    }
  }
  doc_rels.add(consts::kRelVbaProject, "vbaProject.bin", false);
  // Comes after the loop because the project's relationships are complete only then.
  push_part(entries, overrides, "word/vbaProject.bin", as_string(project->second), consts::kCtVbaProject, rels);
}

}  // namespace vuzudizuv_docx::write
