// Tests of the ZIP container against real archives and real readers (unzip, zipinfo), and
// against hostile input: truncations, bit flips, bombs, lying and overlapping headers.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zaza/zip/zip.hpp"

namespace fs = std::filesystem;
using namespace zaza::zip;
using Bytes = std::vector<std::uint8_t>;

namespace {

const char* const kDocxTemplate = "/usr/lib/python3/dist-packages/docx/templates/default.docx";

// Wraps a string in single quotes for the shell, where the one special character left is the quote
// itself. That is written as close, escaped quote, reopen, so it's becomes 'it'\''s'.
std::string shq(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// Result of one shell command. The status stays -1 when the command could not be started or did
// not exit by itself, for example when a signal ended it, so it cannot be mistaken for an exit
// code of 0 to 255.
struct Run {
  int status = -1;
  std::string out;
};

// Runs a command through the shell and collects its standard output. Error output is not captured.
// For a pipeline the status is that of its last command.
Run run(const std::string& cmd) {
  Run r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  // The pipe has to be drained to its end before pclose: a child that still had output to write
  // would otherwise block on the full pipe or be killed by writing to a closed one.
  char buf[65536];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  // The value from pclose is a wait status, not an exit code, so it has to be taken apart with the
  // wait macros before a test can compare it with 0.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// Reads the raw bytes through the stream buffer, so no whitespace is skipped. A file that cannot
// be opened gives an empty vector, not an error; callers notice through the checks that follow.
Bytes read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Creates the missing parent folders first, which lets tests write paths such as
// src/nested/deeper/b.xml directly. An existing file is overwritten.
void write_file(const fs::path& p, std::span<const std::uint8_t> b) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Text overload: it views the characters as bytes and hands them to the overload above. A string
// literal lands here, and its closing zero is not written.
void write_file(const fs::path& p, std::string_view s) {
  write_file(p, std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A scratch folder, removed with the test.
struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp replaces the six X characters in place and creates the folder, so it needs a
    // writable, zero-terminated buffer that holds the full template.
    std::string tmpl = (fs::temp_directory_path() / "zaza-zip-XXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  // Removes the folder with all its contents, also when a failed ASSERT returns from the test
  // early.
  ~TempDir() { fs::remove_all(path); }
};

// unzip takes names as wildcard patterns; bracket the special characters.
std::string unzip_pattern(std::string_view name) {
  // A special character becomes a one-character set: [Content_Types].xml turns into
  // [[]Content_Types].xml. The closing bracket needs no treatment once no set is open. A dash
  // matters only in first place, where unzip would take the name for an option.
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c == '[' || c == '*' || c == '?' || (c == '-' && i == 0))
      out += std::string("[") + c + "]";
    else
      out += c;
  }
  return out;
}

// Content of one entry as unzip extracts it. The exit status is dropped, so a name that unzip does
// not find shows up as empty output. The name is turned into a pattern first and then quoted for
// the shell, since both layers interpret characters.
std::string unzip_p(const fs::path& zip, std::string_view name) {
  return run("unzip -p " + shq(zip.string()) + " " + shq(unzip_pattern(name))).out;
}

// Lets unzip check the whole archive, CRCs included. Exit status 0 means neither errors nor
// warnings, so an archive that unzip merely tolerates fails here too.
bool unzip_t(const fs::path& zip) { return run("unzip -tq " + shq(zip.string())).status == 0; }

// One central-directory entry as `zipinfo -v` shows it.
struct Listed {
  // Kept as the text that zipinfo prints; method_text and hex bring our own values into the same
  // form for comparison.
  std::string name, method, crc, modified;
  std::uint64_t offset = 0, csize = 0, size = 0;
};

// Parses the verbose listing line by line. A heading line opens a new record, the next suitable
// line gives its name, and the "key: value" lines after that fill in the fields until the next
// heading. Records come out in directory order, which the callers rely on when they compare by
// index.
std::vector<Listed> zipinfo(const fs::path& zip) {
  std::vector<Listed> out;
  std::string text = run("zipinfo -v " + shq(zip.string())).out;
  std::size_t pos = 0;
  bool want_name = false;
  // strtoull stops at the first character that is no digit, so a value with a unit behind the
  // number, such as "1234 bytes", gives 1234.
  auto num = [](const std::string& v) { return std::strtoull(v.c_str(), nullptr, 10); };
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    // A last line without a newline runs to the end of the text; pos then moves past the size and
    // the loop ends.
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    if (line.rfind("Central directory entry #", 0) == 0) {
      out.emplace_back();
      want_name = true;
      continue;
    }
    // Lines before the first heading describe the archive as a whole and belong to no entry.
    if (out.empty()) continue;
    if (want_name) {
      // after the dashes and empty lines (and a note on bytes before the entry, if any), the
      // name indented by two spaces
      if (line.empty() || line[0] == '-' || line.rfind("  There are an extra", 0) == 0) continue;
      // The two-space indent is cut off and the rest is kept as it is, so spaces or colons inside
      // a name survive. The indent also keeps a name that starts with a dash from being taken for
      // the dashed rule.
      out.back().name = line.substr(2);
      want_name = 0;
      continue;
    }
    // Splitting at the first colon leaves later ones in the value: a modification time such as
    // 1980 Jan 1 00:00:00 stays whole.
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    // Keys are indented and values padded to columns, so leading spaces go on both sides. A part
    // made up of spaces alone becomes empty, because erasing up to npos removes everything.
    key.erase(0, key.find_first_not_of(' '));
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    Listed& e = out.back();
    if (key == "offset of local header from start of archive")
      e.offset = num(value);
    else if (key == "compression method")
      e.method = value;
    else if (key == "file last modified on (DOS date/time)")
      e.modified = value;
    else if (key == "32-bit CRC value (hex)")
      e.crc = value;
    else if (key == "compressed size")
      e.csize = num(value);
    else if (key == "uncompressed size")
      e.size = num(value);
  }
  return out;
}

// The wording of zipinfo for the two methods that the tests produce. A different method gives
// "other", meant to match no listing, so such an entry fails the comparison instead of slipping
// through.
std::string method_text(Method m) {
  return m == Method::Stored ? "none (stored)" : m == Method::Deflated ? "deflated" : "other";
}

// Eight lowercase digits with leading zeros, the way zipinfo prints a CRC: 0x1a2b becomes
// 00001a2b.
std::string hex(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08x", v);
  return b;
}

// Our reader agrees with zipinfo on every field and with unzip -p on every content.
void expect_matches_real_readers(const fs::path& zip) {
  // The ASSERTs below return from this helper, not from the test that called it, so a caller
  // carries on with its next statement after a failure here.
  Bytes bytes = read_file(zip);
  auto a = Archive::open(bytes);
  ASSERT_TRUE(a.ok()) << zip << ": " << a.error();
  std::vector<Listed> listed = zipinfo(zip);
  // Has to be an ASSERT: the loop below indexes both lists with the same i and would run out of
  // bounds if their lengths differed.
  ASSERT_EQ(a->entries().size(), listed.size()) << zip;
  // unzip -p without names writes every entry in directory order; with the sizes checked
  // against zipinfo, the concatenation pins down each entry's content.
  std::string all;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const Entry& e = a->entries()[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.name, listed[i].name);
    EXPECT_EQ(method_text(e.method), listed[i].method);
    EXPECT_EQ(hex(e.crc32), listed[i].crc);
    EXPECT_EQ(e.compressed_size, listed[i].csize);
    EXPECT_EQ(e.size, listed[i].size);
    EXPECT_EQ(e.local_offset, listed[i].offset);
    auto content = a->read(e);
    ASSERT_TRUE(content.ok()) << content.error();
    EXPECT_EQ(content->size(), e.size);
    all.append(content->begin(), content->end());
    // Compares addresses, not values: the lookup by name has to return this very element of
    // entries(). That holds only for archives whose names are unique, since with duplicates find
    // gives the first.
    EXPECT_EQ(a->find(e.name), &e);
  }
  std::string theirs = run("unzip -p " + shq(zip.string())).out;
  EXPECT_EQ(all.size(), theirs.size());
  // EXPECT_TRUE on a plain comparison keeps a failure from printing both contents, which can be
  // hundreds of kilobytes; the size check above gives the first clue.
  EXPECT_TRUE(all == theirs);
}

// Deterministic filler: compressible text or incompressible bytes.
std::string text_of(std::size_t n, int seed) {
  // Adds whole lines until there is enough and then cuts to exactly n bytes, which can split the
  // last line or its two-byte letter. The seed multiplies the line number, so seed 3 counts 0, 3,
  // 6 and different seeds give different texts of one shape.
  std::string s;
  for (int i = 0; s.size() < n; ++i)
    s += "<w:p><w:r><w:t>dòng " + std::to_string(i * seed) + "</w:t></w:r></w:p>\n";
  s.resize(n);
  return s;
}

// The standard fixes the output sequence of mt19937, so a seed gives the same bytes on each run
// and platform. Such bytes do not shrink under deflate.
Bytes noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = std::uint8_t(rng());
  return b;
}

// A small package-like archive made by our writer, for hostile mutations.
Bytes small_archive() {
  // Covers the cases a reader has to tell apart: deflated and stored data, an entry without data
  // and a folder entry. Tests depend on the five distinct names and on word/document.xml being the
  // second entry.
  Writer w;
  EXPECT_TRUE(w.add("[Content_Types].xml", text_of(300, 3), Method::Deflated).ok());
  EXPECT_TRUE(w.add("word/document.xml", text_of(700, 7), Method::Deflated).ok());
  EXPECT_TRUE(w.add("word/media/image1.png", noise(100, 1), Method::Stored).ok());
  EXPECT_TRUE(w.add("empty", "", Method::Stored).ok());
  EXPECT_TRUE(w.add("dir/", "", Method::Stored).ok());
  return *w.finish();
}

// Maps names to their contents, the reference that exercise checks against. An archive that does
// not open gives an empty map and an unreadable entry gives empty bytes, so callers should check
// the size of the map before trusting it.
std::map<std::string, Bytes> contents(const Bytes& zip) {
  std::map<std::string, Bytes> out;
  auto a = Archive::open(zip);
  if (a.ok())
    for (const Entry& e : a->entries()) out[e.name] = a->read(e).value_or(Bytes{});
  return out;
}

// Everything a caller might do with an archive; hostile bytes must give errors, never a crash,
// and a read that succeeds must give the original content of that entry.
int exercise(const Bytes& bytes, const std::map<std::string, Bytes>& original,
             const Limits& limits = {}) {
  auto a = Archive::open(bytes, limits);
  if (!a.ok()) {
    // A refusal has to say why. Whether the bytes should have opened at all is left to the caller,
    // because many mutations are harmless or fatal depending on where they land.
    EXPECT_FALSE(a.error().empty());
    return 0;
  }
  int good = 0;
  Writer w;
  for (const Entry& e : a->entries()) {
    auto r = a->read(e);
    if (r.ok()) {
      // Damage can change a name as well. An entry whose name is not in the original has no
      // reference content, so it is counted but not compared.
      auto it = original.find(e.name);
      if (it != original.end()) {
        EXPECT_EQ(*r, it->second) << e.name;
      }
      ++good;
    }
    (void)w.copy_raw(*a, e);
    (void)a->find(e.name);
  }
  (void)w.add("appended.xml", "<x/>", Method::Deflated);
  // Some copies may have been refused, for example as duplicates. Whatever the writer did accept
  // must form an archive that opens again; reading its entries may still fail, since a raw copy
  // carries damage along.
  auto rebuilt = w.finish();
  if (rebuilt.ok()) {
    auto b = Archive::open(*rebuilt);
    EXPECT_TRUE(b.ok()) << b.error();
    if (b.ok())
      for (const Entry& e : b->entries()) (void)b->read(e);
  }
  // The number of entries that could be read, which lets a caller prove that its mutations did not
  // simply make everything fail.
  return good;
}

// Little-endian fields of the given widths, in order.
void put(Bytes& b, std::initializer_list<std::pair<int, std::uint64_t>> fields) {
  // Writes the lowest byte first: {4, 0x04034b50} appends 50 4B 03 04, the "PK" signature of a
  // local header. Bits of a value beyond the given width are dropped.
  for (auto [width, v] : fields)
    for (int i = 0; i < width; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}

// Overwrites a field in place, low byte first. Neither this nor the wider versions below check the
// range: the whole field has to lie inside the vector.
void set16(Bytes& b, std::uint64_t at, std::uint16_t v) {
  b[at] = std::uint8_t(v);
  b[at + 1] = std::uint8_t(v >> 8);
}
void set32(Bytes& b, std::uint64_t at, std::uint32_t v) {
  set16(b, at, std::uint16_t(v));
  set16(b, at + 2, std::uint16_t(v >> 16));
}
void set64(Bytes& b, std::uint64_t at, std::uint64_t v) {
  set32(b, at, std::uint32_t(v));
  set32(b, at + 4, std::uint32_t(v >> 32));
}
// The top byte is made unsigned before the shift, because a value of 0x80 or more shifted by 24
// does not fit a signed int. As with the setters, all four bytes have to exist.
std::uint32_t get32(const Bytes& b, std::uint64_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

}  // namespace

// --- real archives -------------------------------------------------------------------------

TEST(ZipRealArchives, DocxTemplateReadsLikeUnzip) {
  // The test fails rather than skips without the template, so a machine that lacks the package
  // cannot report success for checks it did not run.
  if (!fs::exists(kDocxTemplate)) GTEST_FAIL() << "python3-docx is not installed";
  expect_matches_real_readers(kDocxTemplate);
  Bytes bytes = read_file(kDocxTemplate);
  auto a = Archive::open(bytes);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->entries().size(), 17u);
  EXPECT_EQ(a->entries().front().name, "[Content_Types].xml");
  // The first name contains brackets, so it also tests that unzip_pattern quotes them properly;
  // without that unzip would read a character set and find nothing.
  for (const char* name : {"[Content_Types].xml", "word/document.xml", "docProps/thumbnail.jpeg"}) {
    auto mine = a->read(name);
    ASSERT_TRUE(mine.ok()) << mine.error();
    EXPECT_TRUE(std::string(mine->begin(), mine->end()) == unzip_p(kDocxTemplate, name)) << name;
  }
  // Lookup is by the exact stored name: no leading slash, no change of case and no match on a mere
  // beginning.
  EXPECT_EQ(a->find("/word/document.xml"), nullptr);
  EXPECT_EQ(a->find("WORD/document.xml"), nullptr);
  EXPECT_EQ(a->find("word/document.xm"), nullptr);
  EXPECT_NE(a->find("word/document.xml"), nullptr);
  EXPECT_FALSE(a->read("word/missing.xml").ok());
  EXPECT_TRUE(looks_like_zip(bytes));
}

// The archives are written one level above src, so zip, which packs the current folder
// recursively, does not pick up its own output. The recursion adds folder entries as well, and the
// empty file covers an entry without data.
TEST(ZipRealArchives, ZipToolArchivesReadLikeUnzip) {
  TempDir t;
  fs::path src = t.path / "src";
  write_file(src / "a.txt", text_of(100000, 1));
  write_file(src / "bin/random.bin", noise(50000, 2));  // zip stores what does not shrink
  write_file(src / "empty.txt", "");
  write_file(src / "nested/deeper/b.xml", text_of(3000, 5));
  std::string cd = "cd " + shq(src.string()) + " && ";
  // default (extra fields UT and ux), forced ZIP64 (end record, 64-bit fields), and a stream to
  // a pipe (data descriptors, ZIP64 local fields)
  ASSERT_EQ(run(cd + "zip -q -r ../plain.zip .").status, 0);
  ASSERT_EQ(run(cd + "zip -q -r -fz ../z64.zip .").status, 0);
  ASSERT_EQ(run(cd + "zip -q -r - . | cat > ../stream.zip").status, 0);
  // Here -0 stores all files without compression and -X leaves out the extra file attributes, the
  // counterpart to the default run above.
  ASSERT_EQ(run(cd + "zip -q -r -0 -X ../stored.zip .").status, 0);
  for (const char* name : {"plain.zip", "z64.zip", "stream.zip", "stored.zip"}) {
    SCOPED_TRACE(name);
    expect_matches_real_readers(t.path / name);
  }
}

TEST(ZipRealArchives, HandBuiltZip64ReadsLikeUnzip) {
  // Every size and offset in the central directory deferred to ZIP64 fields, with the ZIP64
  // end record and locator: the layout of archives past 4 GiB, in a few hundred bytes.
  auto build = [](const std::vector<std::pair<std::string, std::string>>& files) {
    const std::uint64_t kAll = 0xFFFFFFFF;  // "see the ZIP64 field"
    Bytes out, cd;
    for (const auto& [name, data] : files) {
      const std::uint64_t off = out.size(), n = name.size(), size = data.size();
      // The CRC sits at offset 14 of a local header: signature 4, version 2, flags 2, method 2,
      // time 2 and date 2 bytes come before it. The first local header starts the file, so offset
      // 14 of the finished archive is the right place.
      Writer tmp;  // borrow our CRC through a stored entry
      EXPECT_TRUE(tmp.add(name, data, Method::Stored).ok());
      const std::uint32_t crc = get32(*tmp.finish(), 14);
      // local header: signature, version, flags, method, time, date, crc, sizes, lengths
      put(out, {{4, 0x04034b50}, {2, 45}, {2, 0}, {2, 0}, {2, 0}, {2, 0x21}, {4, crc}, {4, kAll},
                {4, kAll}, {2, n}, {2, 20}});
      out.insert(out.end(), name.begin(), name.end());
      // ZIP64 extra field with id 1 and 16 bytes of content, the uncompressed and the compressed
      // size. With its own 4 bytes of id and length it makes the 20 announced in the header. Both
      // sizes are equal because the data is stored.
      put(out, {{2, 1}, {2, 16}, {8, size}, {8, size}});
      out.insert(out.end(), data.begin(), data.end());
      // central record: as above plus made-by, comment, disk, attributes and offset
      put(cd, {{4, 0x02014b50}, {2, 0x032D}, {2, 45}, {2, 0}, {2, 0}, {2, 0}, {2, 0x21}, {4, crc},
               {4, kAll}, {4, kAll}, {2, n}, {2, 28}, {2, 0}, {2, 0}, {2, 0}, {4, 0100644u << 16},
               {4, kAll}});
      cd.insert(cd.end(), name.begin(), name.end());
      // The central version also carries the local offset, so its content is 24 bytes and the
      // whole field 28. The order is fixed by the format: size, compressed size, offset.
      put(cd, {{2, 1}, {2, 24}, {8, size}, {8, size}, {8, off}});
    }
    // The directory follows the last entry and the ZIP64 end record follows the directory. The
    // three files used below give cd_off = 68 + 67 + 55 = 190 and a directory of 81 + 83 + 79 =
    // 243 bytes, hence rec = 433.
    const std::uint64_t cd_off = out.size(), rec = cd_off + cd.size(), count = files.size();
    out.insert(out.end(), cd.begin(), cd.end());
    // ZIP64 end record, its locator, and a plain end record that defers everything
    put(out, {{4, 0x06064b50}, {8, 44}, {2, 45}, {2, 45}, {4, 0}, {4, 0}, {8, count}, {8, count},
              {8, cd.size()}, {8, cd_off}});
    // The locator holds the absolute position of the ZIP64 end record, which is how a reader gets
    // there from the plain end record at the end of the file. The last field is the number of
    // disks.
    put(out, {{4, 0x07064b50}, {4, 0}, {8, rec}, {4, 1}});
    put(out, {{4, 0x06054b50}, {2, 0}, {2, 0}, {2, 0xFFFF}, {2, 0xFFFF}, {4, kAll}, {4, kAll},
              {2, 0}});
    return out;
  };
  TempDir t;
  Bytes z = build({{"one.txt", "first entry"}, {"two/b.bin", "second\x01\x02"}, {"three", ""}});
  write_file(t.path / "h64.zip", z);
  ASSERT_TRUE(unzip_t(t.path / "h64.zip"));  // the builder itself is right
  expect_matches_real_readers(t.path / "h64.zip");

  // Its ZIP64 fields lying or missing: errors, not reads out of bounds.
  const std::uint64_t n = z.size();
  // Counts back over the plain end record (22 bytes), the locator (20) and the ZIP64 end record
  // (56): 531 - 98 = 433. The mutations below use offsets in that record: disk at 16, the two
  // counts at 24 and 32, directory size at 40 and directory offset at 48.
  const std::uint64_t rec = n - 22 - 20 - 56;
  struct Case {
    const char* what;
    std::function<void(Bytes&)> mutate;
    const char* error;
  };
  // The values near 2^64 test for wrapping sums: a record offset of ~0 - 10 plus 56 bytes comes to
  // 45 in 64 bits, which would pass a simple "end within file" check. The cases on the extra field
  // go to the first central record, past its 46 fixed bytes and the 7 of "one.txt", then to the id
  // at 0, the length at 2, the size at 4 or the local offset at 20.
  const Case cases[] = {
      {"count 2^40",
       [&](Bytes& b) {
         // Both counts are changed together so that they still agree and the reader has to object
         // to the number itself.
         set64(b, rec + 24, 1ull << 40);
         set64(b, rec + 32, 1ull << 40);
       },
       "too many"},
      {"count above the directory",
       [&](Bytes& b) {
         // 1000 records need at least 46,000 bytes but the directory has 243. The number is low
         // enough to pass the limit on entries, so it is the comparison with the directory size
         // that must catch it.
         set64(b, rec + 24, 1000);
         set64(b, rec + 32, 1000);
       },
       "does not fit"},
      {"record offset past the end", [&](Bytes& b) { set64(b, n - 22 - 20 + 8, n + 100); },
       "outside"},
      {"record offset wraps", [&](Bytes& b) { set64(b, n - 22 - 20 + 8, ~0ull - 10); }, "outside"},
      {"record signature", [&](Bytes& b) { b[rec] ^= 0xFF; }, "bad zip64 end record"},
      {"directory size huge", [&](Bytes& b) { set64(b, rec + 40, ~0ull); }, "outside"},
      {"directory offset huge", [&](Bytes& b) { set64(b, rec + 48, ~0ull - 3); }, "outside"},
      {"disks", [&](Bytes& b) { set32(b, rec + 16, 2); }, "multi-disk"},
      {"extra renamed", [&](Bytes& b) { set16(b, get32(b, rec + 48) + 46 + 7, 0x9999); },
       "missing zip64 field"},
      {"extra short", [&](Bytes& b) { set16(b, get32(b, rec + 48) + 46 + 7 + 2, 8); },
       "short zip64 field"},
      {"local offset huge",
       [&](Bytes& b) { set64(b, get32(b, rec + 48) + 46 + 7 + 4 + 16, 1ull << 62); },
       "bad local header"},
      {"size huge", [&](Bytes& b) { set64(b, get32(b, rec + 48) + 46 + 7 + 4, 1ull << 62); },
       "declares"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that the mutations do not add up.
    Bytes b = z;
    c.mutate(b);
    auto a = Archive::open(b);
    ASSERT_FALSE(a.ok()) << c.what;
    EXPECT_NE(a.error().find(c.error), std::string::npos) << c.what << ": " << a.error();
  }
}

// --- rebuilding ----------------------------------------------------------------------------

TEST(ZipRebuild, ReplacedPartGoesLastOthersCopiedRaw) {
  if (!fs::exists(kDocxTemplate)) GTEST_FAIL() << "python3-docx is not installed";
  TempDir t;
  Bytes old_bytes = read_file(kDocxTemplate);
  auto old = Archive::open(old_bytes);
  ASSERT_TRUE(old.ok());
  const std::string doc = "<w:document>thay thế</w:document>";
  const Bytes png = noise(2000, 9);

  Writer w;
  // Skipping the old part while copying and adding the new one afterwards is what moves it to the
  // end. The writer has no replace step; adding it while the old one is present would be refused
  // as a duplicate.
  for (const Entry& e : old->entries())
    if (e.name != "word/document.xml") {
      ASSERT_TRUE(w.copy_raw(*old, e).ok()) << e.name;
    }
  ASSERT_TRUE(w.add("word/document.xml", doc, Method::Deflated).ok());
  ASSERT_TRUE(w.add("word/media/image1.png", png, Method::Stored).ok());
  auto rebuilt = w.finish();
  ASSERT_TRUE(rebuilt.ok()) << rebuilt.error();
  write_file(t.path / "new.docx", *rebuilt);
  EXPECT_TRUE(unzip_t(t.path / "new.docx"));
  expect_matches_real_readers(t.path / "new.docx");

  std::vector<Listed> before = zipinfo(kDocxTemplate), after = zipinfo(t.path / "new.docx");
  ASSERT_EQ(after.size(), before.size() + 1);
  // Runs over the new listing while the loop runs over the old one. It does not advance for the
  // replaced part, so the unchanged entries must keep their relative order, and after the loop it
  // points to the first added entry.
  std::size_t k = 0;
  for (const Listed& b : before) {
    if (b.name == "word/document.xml") continue;
    const Listed& a = after[k++];
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.crc, b.crc) << b.name;
    EXPECT_EQ(a.method, b.method) << b.name;
    EXPECT_EQ(a.csize, b.csize) << b.name;
    EXPECT_EQ(a.modified, b.modified) << b.name;
  }
  EXPECT_EQ(after[k].name, "word/document.xml");
  EXPECT_EQ(after[k].method, "deflated");
  // No time was passed to add, so the entry carries the default date, the earliest that the format
  // can express.
  EXPECT_EQ(after[k].modified, "1980 Jan 1 00:00:00");
  EXPECT_EQ(after[k + 1].name, "word/media/image1.png");
  EXPECT_EQ(after[k + 1].method, "none (stored)");
  EXPECT_EQ(after[k + 1].modified, "1980 Jan 1 00:00:00");

  // The compressed bytes of copied entries are the old ones, byte for byte.
  auto fresh = Archive::open(*rebuilt);
  ASSERT_TRUE(fresh.ok());
  for (const Entry& e : fresh->entries()) {
    const Entry* o = old->find(e.name);
    // Leaves out the new image, which the old archive does not have, and the replaced document,
    // whose bytes are meant to differ. Each side uses its own data_offset, as the data has moved.
    if (!o || e.name == "word/document.xml") continue;
    EXPECT_TRUE(std::ranges::equal(fresh->bytes().subspan(e.data_offset, e.compressed_size),
                                   old->bytes().subspan(o->data_offset, o->compressed_size)))
        << e.name;
  }
  EXPECT_EQ(*fresh->read("word/document.xml"), bytes_of(doc));
  EXPECT_EQ(*fresh->read("word/media/image1.png"), png);
}

// Copies through copy_raw alone, without inflating anything, from the three layouts in which zip
// stores sizes differently.
TEST(ZipRebuild, CopiesOfZipToolArchivesPassUnzip) {
  // Extra fields, data descriptors and ZIP64 fields of the source must come out as a valid
  // plain archive with the same listing.
  TempDir t;
  fs::path src = t.path / "src";
  write_file(src / "a.txt", text_of(20000, 1));
  write_file(src / "r.bin", noise(3000, 3));
  write_file(src / "d/e.txt", "");
  std::string cd = "cd " + shq(src.string()) + " && ";
  ASSERT_EQ(run(cd + "zip -q -r ../plain.zip .").status, 0);
  ASSERT_EQ(run(cd + "zip -q -r -fz ../z64.zip .").status, 0);
  ASSERT_EQ(run(cd + "zip -q -r - . | cat > ../stream.zip").status, 0);
  for (const char* name : {"plain.zip", "z64.zip", "stream.zip"}) {
    SCOPED_TRACE(name);
    Bytes bytes = read_file(t.path / name);
    auto a = Archive::open(bytes);
    ASSERT_TRUE(a.ok()) << a.error();
    Writer w;
    for (const Entry& e : a->entries()) ASSERT_TRUE(w.copy_raw(*a, e).ok()) << e.name;
    auto copy = w.finish();
    ASSERT_TRUE(copy.ok());
    fs::path out = t.path / (std::string("copy-") + name);
    write_file(out, *copy);
    EXPECT_TRUE(unzip_t(out));
    std::vector<Listed> before = zipinfo(t.path / name), after = zipinfo(out);
    ASSERT_EQ(before.size(), after.size());
    // Compares each field of the listing except the local offset, which may change when headers
    // are written anew.
    for (std::size_t i = 0; i < before.size(); ++i) {
      EXPECT_EQ(after[i].name, before[i].name);
      EXPECT_EQ(after[i].crc, before[i].crc);
      EXPECT_EQ(after[i].method, before[i].method);
      EXPECT_EQ(after[i].csize, before[i].csize);
      EXPECT_EQ(after[i].size, before[i].size);
      EXPECT_EQ(after[i].modified, before[i].modified);
    }
    expect_matches_real_readers(out);
  }
}

// Checks new entries through three views: our reader, the zipinfo listing and unzip.
TEST(ZipWriter, NewEntriesReadBackEverywhere) {
  TempDir t;
  // The time field counts in steps of two seconds: 31 / 2 = 15 is stored and reads back as 30,
  // which is why the expected text ends in :30.
  const auto when = DosTime::make(2024, 2, 29, 13, 45, 31);
  ASSERT_TRUE(when);
  struct Case {
    std::string name;
    Bytes content;
    Method method;
    DosTime time;
    const char* zipinfo_time;
  };
  // Content and method are combined on purpose in awkward ways: empty data and noise are also
  // written as deflated. The listing must still say "deflated", so the writer has to keep to the
  // method asked for even where it gains nothing.
  const std::vector<Case> cases = {
      {"[Content_Types].xml",
       bytes_of(text_of(5000, 2)),
       Method::Deflated,
       {},
       "1980 Jan 1 00:00:00"},
      {"empty-stored", {}, Method::Stored, {}, "1980 Jan 1 00:00:00"},
      {"empty-deflated", {}, Method::Deflated, {}, "1980 Jan 1 00:00:00"},
      {"word/media/photo.jpeg", noise(4000, 4), Method::Stored, {}, "1980 Jan 1 00:00:00"},
      {"noise-deflated.bin", noise(300000, 5), Method::Deflated, *when, "2024 Feb 29 13:45:30"},
      {"tài liệu/ghi chú.xml", bytes_of("<p>Tiếng Việt</p>"), Method::Deflated, *when,
       "2024 Feb 29 13:45:30"},
  };
  Writer w;
  for (const Case& c : cases)
    ASSERT_TRUE(w.add(c.name, c.content, c.method, c.time).ok()) << c.name;
  EXPECT_EQ(w.size(), cases.size());
  auto out = w.finish();
  ASSERT_TRUE(out.ok());
  // Finishing hands over the archive and leaves the writer with no entries.
  EXPECT_EQ(w.size(), 0u);
  write_file(t.path / "w.zip", *out);
  EXPECT_TRUE(unzip_t(t.path / "w.zip"));

  auto a = Archive::open(*out);
  ASSERT_TRUE(a.ok());
  std::vector<Listed> listed = zipinfo(t.path / "w.zip");
  ASSERT_EQ(listed.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Entry& e = a->entries()[i];
    EXPECT_EQ(e.name, cases[i].name);
    EXPECT_EQ(e.method, cases[i].method);
    EXPECT_EQ(e.modified, cases[i].time);
    EXPECT_EQ(*a->read(e), cases[i].content) << e.name;
    EXPECT_EQ(listed[i].modified, cases[i].zipinfo_time) << e.name;
    EXPECT_EQ(listed[i].method, method_text(cases[i].method)) << e.name;
    // Bit 11 marks a name as UTF-8. Among the cases only the name with Vietnamese letters starts
    // with t, so the first letter serves as the test for it: that entry must have the flag and the
    // plain ASCII names must not.
    EXPECT_EQ(bool(e.flags & (1 << 11)), e.name.front() == 't') << "UTF-8 flag of " << e.name;
    // The non-ASCII name is not passed to unzip as a pattern; its content has been compared
    // through our reader above.
    if (e.name.front() != 't') {
      EXPECT_EQ(unzip_p(t.path / "w.zip", e.name),
                std::string(cases[i].content.begin(), cases[i].content.end()));
    }
  }
  // Deflate at level 6, as zlib's default.
  EXPECT_LT(a->find("[Content_Types].xml")->compressed_size, 2000u);
}

// Each refused call must leave the writer usable and unchanged, which the last part of the test
// verifies on the finished archive.
TEST(ZipWriter, RefusesWhatWouldCorruptThePackage) {
  Bytes other_bytes = small_archive();
  auto other = Archive::open(other_bytes);
  ASSERT_TRUE(other.ok());

  Writer w;
  ASSERT_TRUE(w.add("a.xml", "1", Method::Deflated).ok());
  struct Case {
    const char* what;
    std::function<zaza::base::Status()> call;
    const char* error;
  };
  // The entries are copied before they are altered, so the archive keeps its true ones. One copy
  // gets a wrong directory position, the other a wrong name.
  Entry forged = other->entries()[0];
  forged.central_offset += 1;
  Entry renamed = other->entries()[0];
  renamed.name = "a.xml";
  // The renamed entry takes a name that the writer already holds, yet the expected error is about
  // its origin, so that check has to come before the one for duplicates. The name of 70,000
  // characters exceeds the 65,535 that a 16-bit length field can express.
  const Case cases[] = {
      {"duplicate new", [&] { return w.add("a.xml", "2", Method::Stored); }, "duplicate"},
      {"empty name", [&] { return w.add("", "2", Method::Stored); }, "empty"},
      {"long name", [&] { return w.add(std::string(70000, 'n'), "", Method::Stored); }, "too long"},
      {"method", [&] { return w.add("b", "2", Method(12)); }, "method 12"},
      {"forged entry", [&] { return w.copy_raw(*other, forged); }, "not from this archive"},
      {"renamed entry", [&] { return w.copy_raw(*other, renamed); }, "not from this archive"},
  };
  for (const Case& c : cases) {
    auto s = c.call();
    ASSERT_FALSE(s.ok()) << c.what;
    EXPECT_NE(s.error().find(c.error), std::string::npos) << c.what << ": " << s.error();
  }
  ASSERT_TRUE(w.copy_raw(*other, other->entries()[1]).ok());
  // The same entry is valid a first time and refused a second time, so duplicates are caught for
  // raw copies as well as for added data.
  auto dup = w.copy_raw(*other, other->entries()[1]);
  EXPECT_FALSE(dup.ok());
  // A failed call adds nothing: the result holds exactly the two good entries.
  auto out = w.finish();
  ASSERT_TRUE(out.ok());
  auto a = Archive::open(*out);
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_EQ(a->entries().size(), 2u);
  EXPECT_EQ(*a->read("a.xml"), bytes_of("1"));
  EXPECT_EQ(*a->read("word/document.xml"), *other->read("word/document.xml"));
}

// The entry count in the plain end record has 16 bits, so 65,535 is the most it can hold.
TEST(ZipWriter, StopsAtThePlainEntryLimit) {
  Writer w;
  for (int i = 0; i < 65535; ++i) ASSERT_TRUE(w.add(std::to_string(i), "", Method::Stored).ok());
  auto s = w.add("one too many", "", Method::Stored);
  // The refusal must not spoil what was added before: finish still succeeds and the archive holds
  // the names 0 to 65534.
  EXPECT_FALSE(s.ok());
  auto out = w.finish();
  ASSERT_TRUE(out.ok());
  auto a = Archive::open(*out);
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(a->entries().size(), 65535u);
  EXPECT_NE(a->find("65534"), nullptr);
}

// The date packs year - 1980, month and day as 7, 4 and 5 bits, the time packs hour, minute and
// half seconds as 5, 6 and 5. So 1 January 1980 is (0 << 9) | (1 << 5) | 1 = 0x0021, and 2107 =
// 1980 + 127 is the last year that fits.
TEST(ZipDosTime, MakeChecksFields) {
  struct Case {
    int y, mo, d, h, mi, s;
    std::optional<std::pair<std::uint16_t, std::uint16_t>> want;
  };
  // The refused dates include both neighbours of the year range, 29 February in 2023 and in 2100,
  // which is divisible by 100 but not by 400, and 31 April. A second of 1 is valid and rounds down
  // to 0, the same time value as a second of 0.
  const Case cases[] = {
      {1980, 1, 1, 0, 0, 0, {{0x0021, 0x0000}}},
      {2107, 12, 31, 23, 59, 59, {{(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29}}},
      {2000, 2, 29, 0, 0, 1, {{(20 << 9) | (2 << 5) | 29, 0}}},
      {1979, 12, 31, 0, 0, 0, std::nullopt},
      {2108, 1, 1, 0, 0, 0, std::nullopt},
      {2023, 2, 29, 0, 0, 0, std::nullopt},
      {1900 + 200, 2, 29, 0, 0, 0, std::nullopt},
      {2020, 13, 1, 0, 0, 0, std::nullopt},
      {2020, 4, 31, 0, 0, 0, std::nullopt},
      {2020, 1, 1, 24, 0, 0, std::nullopt},
      {2020, 1, 1, 0, 60, 0, std::nullopt},
      {2020, 1, 1, 0, 0, -1, std::nullopt},
  };
  for (const Case& c : cases) {
    auto t = DosTime::make(c.y, c.mo, c.d, c.h, c.mi, c.s);
    // Checking that both sides agree on having a value comes first; it makes the access to the
    // expected pair below valid.
    ASSERT_EQ(t.has_value(), c.want.has_value()) << c.y << "-" << c.mo << "-" << c.d;
    if (t) {
      EXPECT_EQ(std::pair(t->date, t->time), *c.want);
    }
  }
  // The default is a real date. An all-zero date field would mean month 0 and day 0.
  EXPECT_EQ(DosTime{}, *DosTime::make(1980, 1, 1, 0, 0, 0));
}

TEST(ZipArchive, SniffAndEmptyArchives) {
  Writer w;
  Bytes empty = *w.finish();
  // With no entries just the end record remains, and that has 22 bytes when it carries no comment.
  EXPECT_EQ(empty.size(), 22u);
  auto a = Archive::open(empty);
  ASSERT_TRUE(a.ok());
  EXPECT_TRUE(a->entries().empty());
  EXPECT_EQ(a->find(""), nullptr);

  // At 24 bytes this is longer than a minimal end record, so it has to be refused for its content
  // and not for its length.
  const Bytes cfb = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0, 0, 0, 0,
                     0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0};
  struct Case {
    Bytes bytes;
    bool sniff, opens;
  };
  // The sniff and the full check may disagree: "PK\x03\x04 not really" starts like a local header
  // and passes the sniff, but has no end record and does not open. The 100,000 letters exceed 22 +
  // 65,535 bytes, the farthest from the end of a file that an end record with the longest comment
  // can start.
  const Case cases[] = {
      {empty, true, true},
      {small_archive(), true, true},
      {cfb, false, false},
      {{}, false, false},
      {bytes_of("PK"), false, false},
      {bytes_of("PK\x03\x04 not really"), true, false},
      {bytes_of(std::string(100000, 'x')), false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(looks_like_zip(c.bytes), c.sniff) << c.bytes.size();
    EXPECT_EQ(Archive::open(c.bytes).ok(), c.opens) << c.bytes.size();
  }
}

// The writer refuses duplicates, so the archive is written with "aa" and "ab" and then patched.
// Reading accepts such an archive, while writing one does not.
TEST(ZipArchive, DuplicateNamesFindTheFirst) {
  Writer w;
  ASSERT_TRUE(w.add("aa", "first", Method::Stored).ok());
  ASSERT_TRUE(w.add("ab", "second", Method::Deflated).ok());
  Bytes b = *w.finish();
  auto a = Archive::open(b);
  ASSERT_TRUE(a.ok());
  // A copy of the entry, since its offsets are needed to patch the bytes.
  const Entry second = a->entries()[1];
  // The name follows 30 fixed bytes in the local header and 46 in the central record; + 1 reaches
  // its second letter. Both places have to change, because the reader refuses an entry whose two
  // names differ. The CRC covers the content alone and stays right.
  b[second.local_offset + 30 + 1] = 'a';
  b[second.central_offset + 46 + 1] = 'a';
  auto d = Archive::open(b);
  ASSERT_TRUE(d.ok()) << d.error();
  ASSERT_EQ(d->find("aa"), &d->entries()[0]);
  EXPECT_EQ(*d->read(d->entries()[0]), bytes_of("first"));
  // Reading by entry still reaches the second one, which a lookup by name cannot.
  EXPECT_EQ(*d->read(d->entries()[1]), bytes_of("second"));
  // A package with two parts of one name cannot be written.
  Writer w2;
  ASSERT_TRUE(w2.copy_raw(*d, d->entries()[0]).ok());
  EXPECT_FALSE(w2.copy_raw(*d, d->entries()[1]).ok());
}

// A relative target starts from the folder of the source part, one with a leading slash from the
// root of the package. The result has no leading slash, the form that Archive::find expects.
TEST(ZipPaths, RelationshipTargets) {
  struct Case {
    std::string source, target, part;
  };
  // Three steps up from ppt/slides go one beyond the root and simply stay there, giving x.xml. A
  // source ending in a slash, such as xl/, counts as the folder itself, an empty source means the
  // root, and empty or "." segments drop out.
  const Case cases[] = {
      {"ppt/slides/slide3.xml", "../media/image1.png", "ppt/media/image1.png"},
      {"ppt/slides/slide3.xml", "slide4.xml", "ppt/slides/slide4.xml"},
      {"ppt/slides/slide3.xml", "./../notesSlides/./n.xml", "ppt/notesSlides/n.xml"},
      {"ppt/slides/slide3.xml", "/ppt/media/image2.png", "ppt/media/image2.png"},
      {"ppt/slides/slide3.xml", "../../../x.xml", "x.xml"},
      {"xl/", "worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
      {"", "ppt/presentation.xml", "ppt/presentation.xml"},
      {"a/b.xml", "//c//d.xml", "c/d.xml"},
  };
  for (const Case& c : cases) EXPECT_EQ(zaza::zip::resolve_target(c.source, c.target), c.part) << c.source << " " << c.target;
}

// --- hostile input -------------------------------------------------------------------------

TEST(ZipHostile, TruncationsAndCutsFail) {
  Bytes z = small_archive();
  auto original = contents(z);
  ASSERT_EQ(original.size(), 5u);
  // The end record lies at the very end, so each shorter prefix cuts into it or loses it
  // completely and has to be refused, including the empty one.
  for (std::size_t n = 0; n < z.size(); ++n) {
    Bytes prefix(z.begin(), z.begin() + n);
    EXPECT_FALSE(Archive::open(prefix).ok()) << n;
  }
  // Bytes cut out of the middle, or the front cut off.
  for (std::size_t at = 0; at < z.size(); at += 7)
    for (std::size_t len : {1u, 4u, 30u}) {
      // Erasing past the end would be undefined. With len at least 1, this check also keeps the
      // start of the tail below within range.
      if (at + len > z.size()) continue;
      Bytes cut = z;
      cut.erase(cut.begin() + at, cut.begin() + at + len);
      // No particular outcome is demanded for these: they may open or not, but exercise insists
      // that whatever can be read equals the original.
      exercise(cut, original);
      Bytes tail(z.begin() + at + 1, z.end());
      exercise(tail, original);
    }
  if (fs::exists(kDocxTemplate)) {
    Bytes docx = read_file(kDocxTemplate);
    for (std::size_t n = 0; n < docx.size(); n += 397) {
      Bytes prefix(docx.begin(), docx.begin() + n);
      EXPECT_FALSE(Archive::open(prefix).ok()) << n;
    }
  }
}

// Each round damages a fresh copy in one to four random bits. The fixed seed makes a failing round
// come up again in the same place.
TEST(ZipHostile, BitFlipsGiveErrorsOrTrueContent) {
  Bytes z = small_archive();
  auto original = contents(z);
  std::mt19937 rng(20240601);
  int opened = 0, read_ok = 0;
  for (int round = 0; round < 3000; ++round) {
    Bytes b = z;
    int flips = 1 + int(rng() % 4);
    for (int f = 0; f < flips; ++f) b[rng() % b.size()] ^= std::uint8_t(1u << (rng() % 8));
    int good = exercise(b, original);
    // Opened a second time just to count. Without the two counters the test would also pass if the
    // reader refused everything.
    opened += Archive::open(b).ok();
    read_ok += good;
  }
  // Most flips land in entry data and leave the directory readable.
  EXPECT_GT(opened, 300);
  EXPECT_GT(read_ok, 300);
}

// Limits apply when the archive is opened, from the sizes its directory declares, so a bomb is
// turned away before a caller reads any entry.
TEST(ZipHostile, BombsAreRefused) {
  const Bytes zeros(8 << 20, 0);
  Writer w;
  ASSERT_TRUE(w.add("zeros", zeros, Method::Deflated).ok());
  Bytes one = *w.finish();
  EXPECT_LT(one.size(), 20000u);
  {
    // The cap is 1 MiB while the entry holds 8 << 20 bytes, 8 MiB. With the default limits the
    // same archive opens and reads in full.
    auto a = Archive::open(one, Limits{.max_total_inflated = 1 << 20});
    ASSERT_FALSE(a.ok());
    EXPECT_NE(a.error().find("inflates to more than"), std::string::npos) << a.error();
    auto b = Archive::open(one);
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(b->read("zeros")->size(), zeros.size());
  }
  // Many entries, each below the cap, together above it.
  Writer many;
  // Four times 512 KiB is exactly 2 MiB. A cap of 1 MiB refuses the sum although no single entry
  // exceeds it, and a cap of 2 MiB accepts it, so the limit itself is still allowed.
  const Bytes half(512 << 10, 0);
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(many.add("z" + std::to_string(i), half, Method::Deflated).ok());
  Bytes four = *many.finish();
  EXPECT_FALSE(Archive::open(four, Limits{.max_total_inflated = 1 << 20}).ok());
  EXPECT_TRUE(Archive::open(four, Limits{.max_total_inflated = 2 << 20}).ok());
  // More entries than the caller allows.
  auto counted = Archive::open(four, Limits{.max_entries = 3});
  ASSERT_FALSE(counted.ok());
  EXPECT_NE(counted.error().find("too many zip entries (4, at most 3)"), std::string::npos);
  // A ratio beyond what deflate can reach is a lie.
  Bytes lying = one;
  auto a = Archive::open(lying);
  const Entry e = a->entries()[0];
  // Offset 24 of a central record is the uncompressed size. Deflate reaches a ratio of about 1032
  // to 1 at best, so 1100 times the compressed size cannot be true, and the reader can tell
  // without inflating anything.
  set32(lying, e.central_offset + 24, std::uint32_t(e.compressed_size * 1100));
  auto l = Archive::open(lying);
  ASSERT_FALSE(l.ok());
  EXPECT_NE(l.error().find("declares"), std::string::npos) << l.error();

  // Overlapping entries: many central records that all point at one local header.
  Writer dup;
  ASSERT_TRUE(dup.add("x", zeros, Method::Deflated).ok());
  Bytes base = *dup.finish();
  auto ba = Archive::open(base);
  const std::uint64_t cd = ba->entries()[0].central_offset;
  // One whole central record: 46 fixed bytes and the one-letter name.
  Bytes record(base.begin() + cd, base.begin() + cd + 46 + 1);
  Bytes overlap(base.begin(), base.begin() + cd);
  for (int i = 0; i < 100; ++i) overlap.insert(overlap.end(), record.begin(), record.end());
  Bytes end(base.end() - 22, base.end());
  // The end record has to fit the new directory, or the archive would fail for another reason:
  // both counts become 100 and the size 100 * 47 = 4700 bytes. The directory offset stays valid
  // because the directory still starts at cd.
  set16(end, 8, 100);
  set16(end, 10, 100);
  set32(end, 12, 100 * 47);
  overlap.insert(overlap.end(), end.begin(), end.end());
  auto o = Archive::open(overlap);
  ASSERT_FALSE(o.ok());
  EXPECT_NE(o.error().find("overlap"), std::string::npos) << o.error();
}

// The outer archive gets its own "b" with the same name and content as the hidden one. Redirecting
// that entry to the hidden copy therefore passes the checks on name, size and CRC.
TEST(ZipHostile, OverlappingLocalHeaderInsideAnotherEntry) {
  // Entry "b"'s whole local header and data sit inside the stored data of entry "a": both
  // are well-formed, only their byte ranges give the game away.
  Writer inner;
  ASSERT_TRUE(inner.add("b", "hidden", Method::Stored).ok());
  Bytes in = *inner.finish();
  // Cuts off the end record (22 bytes) and the one central record, 46 bytes plus the one-letter
  // name.
  Bytes hidden(in.begin(), in.end() - 22 - 47);  // local header and data of "b"
  Writer outer;
  ASSERT_TRUE(outer.add("a", hidden, Method::Stored).ok());
  ASSERT_TRUE(outer.add("b", "hidden", Method::Stored).ok());
  Bytes z = *outer.finish();
  auto good = Archive::open(z);
  ASSERT_TRUE(good.ok());
  const Entry b = good->entries()[1];
  // Offset 42 of a central record is the position of the local header. It now points to where the
  // stored data of "a" begins, which is where the hidden header starts.
  set32(z, b.central_offset + 42, std::uint32_t(good->entries()[0].data_offset));
  auto a = Archive::open(z);
  ASSERT_FALSE(a.ok());
  EXPECT_NE(a.error().find("overlap"), std::string::npos) << a.error();
}

// Each case changes one thing in a valid archive and names the stage at which it must be noticed.
// Sizes, CRC, flags and method are altered in the central record alone, so the expected errors
// also show that the reader goes by that record.
TEST(ZipHostile, LyingHeaders) {
  Writer w;
  const std::string text = text_of(4096, 11);
  const Bytes raw = noise(64, 12);
  ASSERT_TRUE(w.add("text", text, Method::Deflated).ok());
  ASSERT_TRUE(w.add("raw", raw, Method::Stored).ok());
  const Bytes z = *w.finish();
  auto za = Archive::open(z);
  ASSERT_TRUE(za.ok());
  // Copies of the original entries; their offsets remain the map for patching each mutated copy.
  const Entry t = za->entries()[0], r = za->entries()[1];
  const std::uint64_t n = z.size(), end = n - 22, cd = t.central_offset;

  // Open means that Archive::open must refuse the bytes. ReadText and ReadRaw mean that it opens
  // and reading that one entry fails. Fine means that the change is tolerated.
  enum Where { Open, ReadText, ReadRaw, Fine };
  struct Case {
    const char* what;
    std::function<void(Bytes&)> mutate;
    Where where;
    const char* error;
  };
  // Offsets used in a central record: flags 8, method 10, CRC 16, compressed size 20, size 24,
  // name length 28, local offset 42. In the end record: disk 4, counts 8 and 10, directory size
  // 12, directory offset 16, comment length 20. Stored data must have two equal sizes, so 65
  // against 64 is caught on opening, whereas a wrong size of deflated data shows only on
  // inflating.
  const Case cases[] = {
      {"size one more",
       [&](Bytes& b) { set32(b, t.central_offset + 24, std::uint32_t(t.size + 1)); }, ReadText,
       "inflates to 4096 bytes, declared 4097"},
      {"size one less",
       [&](Bytes& b) { set32(b, t.central_offset + 24, std::uint32_t(t.size - 1)); }, ReadText,
       "more than its declared"},
      {"compressed size short",
       [&](Bytes& b) { set32(b, t.central_offset + 20, std::uint32_t(t.compressed_size - 5)); },
       ReadText, "ends early"},
      {"compressed size past the data",
       [&](Bytes& b) { set32(b, t.central_offset + 20, 0x7FFFFFF0); }, Open, "runs past"},
      {"compressed size into the next entry",
       [&](Bytes& b) { set32(b, t.central_offset + 20, std::uint32_t(t.compressed_size + 10)); },
       Open, "overlap"},
      {"stored sizes differ", [&](Bytes& b) { set32(b, r.central_offset + 24, 65); }, Open,
       "declares 65 bytes but holds 64"},
      {"crc", [&](Bytes& b) { b[t.central_offset + 16] ^= 1; }, ReadText, "crc mismatch"},
      {"stored crc", [&](Bytes& b) { b[r.central_offset + 19] ^= 0x80; }, ReadRaw, "crc mismatch"},
      {"corrupt deflate", [&](Bytes& b) { b[t.data_offset] = 0xFF; }, ReadText, "corrupt deflate"},
      {"local name", [&](Bytes& b) { b[t.local_offset + 30] = 'T'; }, Open, "names another entry"},
      {"local signature", [&](Bytes& b) { b[r.local_offset] = 'Q'; }, Open, "bad local header"},
      {"local offset mid-header", [&](Bytes& b) { set32(b, r.central_offset + 42, 1); }, Open,
       "bad local header"},
      {"local offset at the directory",
       [&](Bytes& b) { set32(b, r.central_offset + 42, std::uint32_t(cd)); }, Open,
       "bad local header"},
      {"local offset past the end", [&](Bytes& b) { set32(b, r.central_offset + 42, 0xFFFFFFF0); },
       Open, "bad local header"},
      {"local extra huge", [&](Bytes& b) { set16(b, r.local_offset + 28, 0xFFFF); }, Open,
       "runs into the central directory"},
      {"central name length huge", [&](Bytes& b) { set16(b, r.central_offset + 28, 0xFFFF); }, Open,
       "truncated central directory"},
      {"central signature", [&](Bytes& b) { b[r.central_offset + 1] = 'Q'; }, Open,
       "bad central directory record 1"},
      {"directory offset", [&](Bytes& b) { set32(b, end + 16, std::uint32_t(cd + 1)); }, Open,
       "central directory"},
      {"directory size", [&](Bytes& b) { set32(b, end + 12, std::uint32_t(n)); }, Open, "outside"},
      {"65535 entries",
       [&](Bytes& b) {
         // Taken as a plain count here, 65,535 records would need about 3 MB, while this directory
         // holds two records of 50 and 49 bytes.
         set16(b, end + 8, 0xFFFF);
         set16(b, end + 10, 0xFFFF);
       },
       Open, "does not fit"},
      {"directory cut short", [&](Bytes& b) { set32(b, end + 12, get32(z, end + 12) - 3); }, Open,
       "truncated central directory record 1"},
      {"multi-disk", [&](Bytes& b) { set16(b, end + 4, 1); }, Open, "multi-disk"},
      {"encrypted", [&](Bytes& b) { b[t.central_offset + 8] |= 1; }, ReadText, "encrypted"},
      {"bzip2 method", [&](Bytes& b) { set16(b, t.central_offset + 10, 12); }, ReadText,
       "unsupported compression method 12"},
      {"end comment too long", [&](Bytes& b) { set16(b, end + 20, 1); }, Open, "not a zip archive"},
      {"fewer entries",
       [&](Bytes& b) {
         // The directory size still covers both records, but the count says one. The reader goes
         // by the count and accepts the rest of the directory unread.
         set16(b, end + 8, 1);
         set16(b, end + 10, 1);
       },
       Fine, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = z;
    c.mutate(b);
    auto a = Archive::open(b);
    if (c.where == Open) {
      ASSERT_FALSE(a.ok());
      EXPECT_NE(a.error().find(c.error), std::string::npos) << a.error();
      continue;
    }
    ASSERT_TRUE(a.ok()) << a.error();
    if (c.where == Fine) continue;
    // Entry 0 is the deflated text and entry 1 the stored noise, in the order in which they were
    // added.
    const Entry& e = a->entries()[c.where == ReadText ? 0 : 1];
    auto got = a->read(e);
    ASSERT_FALSE(got.ok());
    EXPECT_NE(got.error().find(c.error), std::string::npos) << got.error();
    // A raw copy carries the entry over as it is; the damage stays visible to readers.
    Writer copy;
    // copy_raw does not inflate or verify the data, so it succeeds on entries that cannot be read.
    // It must not turn damage into an entry that looks sound.
    ASSERT_TRUE(copy.copy_raw(*a, e).ok());
    Bytes copied = *copy.finish();
    auto again = Archive::open(copied);
    // The copy may already be refused on opening, which is fine too. If it opens, its single entry
    // must fail to read just like the source.
    if (again.ok()) {
      EXPECT_FALSE(again->read(again->entries()[0]).ok());
    }
  }
}
