// Saving edited documents written by other programs (LibreOffice, python-docx, pandoc, our
// fixtures): untouched parts are copied byte for byte, untouched paragraphs keep their XML,
// every XML part stays well formed, and python-docx and LibreOffice read the edit back.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <cstdlib>

#include "docx/body.hpp"
#include "docx/loader.hpp"
#include "docx/package.hpp"
#include "save_util.hpp"
#include "zaza/zip/zip.hpp"

using namespace save_test;
using namespace dadedi_zod::docx;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

struct Doc {
  std::string name;
  Bytes bytes;
};

std::vector<Doc> documents(const TempDir& tmp) {
  std::vector<Doc> out;
  const fs::path fixtures = ZAZA_FIXTURES;
  for (const char* dir : {"docx", "edit"}) {
    for (const auto& e : fs::directory_iterator(fixtures / dir)) {
      if (e.path().extension() == ".docx") out.push_back({e.path().filename().string(), read_file(e.path())});
    }
  }
  // python-docx and pandoc write their documents here, at test time.
  const fs::path py = tmp.path / "python-docx.docx";
  run(std::string(kPython) +
      " -c \"import docx,sys; d=docx.Document(); d.add_heading('Tiêu đề', 1); d.add_paragraph('Đoạn một có chữ.'); "
      "t=d.add_table(rows=2, cols=2); t.cell(0,0).text='ô một'; t.cell(1,1).text='ô bốn'; d.add_paragraph('Đoạn cuối.'); "
      "d.save(sys.argv[1])\" '" +
      py.string() + "' 2>&1");
  if (fs::exists(py)) out.push_back({"python-docx.docx", read_file(py)});
  // A picture: a 4 by 4 PNG written with zlib, placed by python-docx.
  const fs::path pic = tmp.path / "python-docx-picture.docx";
  run(std::string(kPython) +
      " -c \"import docx,sys,zlib,struct,io\n"
      "def ch(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d))\n"
      "png=b'\\x89PNG\\r\\n\\x1a\\n'+ch(b'IHDR',struct.pack('>IIBBBBB',4,4,8,2,0,0,0))+"
      "ch(b'IDAT',zlib.compress(b''.join(b'\\x00'+b'\\xff\\x00\\x00'*4 for _ in range(4))))+ch(b'IEND',b'')\n"
      "d=docx.Document(); d.add_paragraph('Ảnh dưới đây.'); d.add_paragraph('Hai.'); d.add_picture(io.BytesIO(png)); "
      "t=d.add_table(rows=1, cols=2); t.cell(0,0).text='x'; d.save(sys.argv[1])\" '" +
      pic.string() + "' 2>&1");
  if (fs::exists(pic)) out.push_back({"python-docx-picture.docx", read_file(pic)});
  const fs::path md = tmp.path / "in.md", pd = tmp.path / "pandoc.docx";
  write_file(md, [] {
    const std::string t =
        "# Tiêu đề\n\nĐoạn đầu tiên có chú thích.[^1]\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nĐoạn cuối.\n\n[^1]: Chú thích một.\n";
    return Bytes(t.begin(), t.end());
  }());
  run("pandoc '" + md.string() + "' -o '" + pd.string() + "' 2>&1");
  if (fs::exists(pd)) out.push_back({"pandoc.docx", read_file(pd)});
  return out;
}

bool identity_spans(const LoadedDoc& d) {
  if (d.para_spans.size() != d.span_count) return false;
  for (std::size_t i = 0; i < d.para_spans.size(); ++i) {
    if (d.para_spans[i] != i) return false;
  }
  return true;
}

// The first body paragraph with a picture, if any.
std::optional<std::size_t> picture_para(const LoadedDoc& d) {
  const std::vector<const dadedi_zod::Para*> paras = body_paragraphs(d.body);
  for (std::size_t i = 2; i < paras.size(); ++i) {
    if (!paras[i]->images.empty()) return i;
  }
  return std::nullopt;
}

// The edit of the issue: a table row (when a table and a plain span map allow it), a word in
// paragraph 1, a bold range, a split, a comment, a footnote and a link; a table format and a
// picture format where there are such.
std::string edit_ops(const LoadedDoc& d) {
  std::string ops = "[";
  if (d.tables > 0 && identity_spans(d)) ops += R"(["insrow",0,1,"0"],["tblfmt",0,1,"w=3000;hdr=1"],)";
  if (auto k = picture_para(d)) ops += "[\"imgfmt\"," + std::to_string(*k) + ",0,\"wrap=square;bright=20;bdr=FF0000\"],";
  ops += R"(["ins",0,0,"Zazaword "],["fmt",0,0,"8,b,1"],["splitp",0,9,"0"],)";
  ops += R"(["fmt",0,0,"4,cmt,7"],["cmtdef",0,0,"7|Tác giả \"A\" & B|TG|2024-01-02T03:04:05Z|Ghi chú\nhai dòng"],)";
  ops += R"(["ins",1,0,"\ue000"],["fmt",1,0,"3,note,5"],["notedef",0,0,"5|Chú thích của zaza"],)";
  ops += R"(["ins",1,3,"liên kết"],["fmt",1,3,"8,href,https://example.com/?a=1&b=\"x\""]])";
  return ops;
}

struct RawEntry {
  zaza::zip::Entry entry;
  Bytes raw;
};

std::map<std::string, RawEntry> raw_entries(const Bytes& package) {
  std::map<std::string, RawEntry> out;
  auto a = zaza::zip::Archive::open(package);
  if (!a) return out;
  for (const auto& e : a->entries()) {
    const auto* p = package.data() + e.data_offset;
    out[e.name] = RawEntry{e, Bytes(p, p + e.compressed_size)};
  }
  return out;
}

}  // namespace

TEST(SaveRoundTrip, RealDocuments) {
  TempDir tmp;
  const std::vector<Doc> docs = documents(tmp);
  ASSERT_GE(docs.size(), 7u) << "python-docx or pandoc did not write their documents";
  const std::set<std::string> may_change = {"word/document.xml",        "[Content_Types].xml", "word/_rels/document.xml.rels",
                                            "word/comments.xml",        "word/footnotes.xml",  "word/numbering.xml",
                                            "word/commentsExtended.xml", "word/styles.xml"};
  std::vector<fs::path> xml_files, saved;
  for (const Doc& doc : docs) {
    SCOPED_TRACE(doc.name);
    const LoadedDoc before = load_doc(doc.bytes, kModeBody);
    auto out = save_ops(doc.bytes, edit_ops(before));
    ASSERT_TRUE(out.ok()) << out.error();

    // Untouched parts: the same compressed bytes, CRC, method and sizes.
    const auto old_entries = raw_entries(doc.bytes), new_entries = raw_entries(*out);
    for (const auto& [name, e] : old_entries) {
      if (may_change.count(name)) continue;
      auto it = new_entries.find(name);
      ASSERT_NE(it, new_entries.end()) << name;
      EXPECT_EQ(it->second.entry.crc32, e.entry.crc32) << name;
      EXPECT_EQ(it->second.entry.method, e.entry.method) << name;
      EXPECT_EQ(it->second.entry.size, e.entry.size) << name;
      EXPECT_EQ(it->second.raw, e.raw) << name;
    }
    EXPECT_EQ(entry_names(*out).back(), "word/document.xml");

    // Untouched paragraphs: every span after the two edited paragraphs is there byte for byte.
    const std::string new_xml = part(*out, "word/document.xml");
    const std::vector<Span> spans = scan_para_spans(before.doc_xml);
    const std::optional<std::size_t> pic = picture_para(before);
    if (pic) {
      EXPECT_NE(new_xml.find("<wp:wrapSquare wrapText=\"bothSides\"/>"), std::string::npos);
      EXPECT_NE(new_xml.find("<a:lum bright=\"20000\"/>"), std::string::npos);
    }
    if (before.tables > 0 && identity_spans(before)) EXPECT_NE(new_xml.find("<w:tblHeader/>"), std::string::npos);
    for (std::size_t s = 2; s < spans.size(); ++s) {
      if (pic && before.para_spans[*pic] == s) continue;
      const std::string_view text = std::string_view(before.doc_xml).substr(spans[s].start, spans[s].end - spans[s].start);
      EXPECT_NE(new_xml.find(text), std::string::npos) << "span " << s;
    }
    EXPECT_NE(part(*out, "word/comments.xml").find("Tác giả &quot;A&quot; &amp; B"), std::string::npos);
    EXPECT_NE(part(*out, "word/footnotes.xml").find("Chú thích của zaza"), std::string::npos);
    EXPECT_NE(part(*out, "word/_rels/document.xml.rels").find("Target=\"https://example.com/?a=1&amp;b=&quot;x&quot;\""),
              std::string::npos);

    for (const fs::path& p : extract_xml(*out, tmp.path, doc.name + "-")) xml_files.push_back(p);
    const fs::path file = tmp.path / ("saved-" + doc.name);
    write_file(file, *out);
    saved.push_back(file);
  }
  EXPECT_EQ(xmllint(xml_files), "");

  // python-docx reads the edited text and the new comment and note parts without complaint.
  for (const fs::path& f : saved) {
    const std::string text = run(std::string(kPython) +
                                 " -c \"import docx,sys; d=docx.Document(sys.argv[1]); "
                                 "print('\\n'.join(p.text for p in d.paragraphs + [p for t in d.tables for r in t.rows "
                                 "for c in r.cells for p in c.paragraphs]))\" '" +
                                 f.string() + "' 2>&1");
    EXPECT_NE(text.find("Zazaword"), std::string::npos) << f << "\n" << text;
  }

  // LibreOffice opens every saved file (one start for all of them) and shows the edit.
  std::string cmd = "cd '" + tmp.path.string() + "' && HOME='" + tmp.path.string() +
                    "' timeout 300 soffice --headless --norestore --convert-to pdf --outdir pdf";
  for (const fs::path& f : saved) cmd += " '" + f.string() + "'";
  run(cmd + " >/dev/null 2>&1");
  for (const fs::path& f : saved) {
    const fs::path pdf = tmp.path / "pdf" / (f.stem().string() + ".pdf");
    ASSERT_TRUE(fs::exists(pdf)) << pdf;
    const std::string text = run("pdftotext '" + pdf.string() + "' - 2>&1");
    EXPECT_NE(text.find("Zazaword"), std::string::npos) << pdf;
  }
}

TEST(SaveRoundTrip, EmptyStream) {
  TempDir tmp;
  for (const Doc& doc : documents(tmp)) {
    SCOPED_TRACE(doc.name);
    const LoadedDoc d = load_doc(doc.bytes, kModeBody);
    auto out = save_ops(doc.bytes, "[]");
    ASSERT_TRUE(out.ok()) << out.error();
    if (scan_para_spans(d.doc_xml).size() != d.para_spans.size()) {
      EXPECT_EQ(*out, doc.bytes);  // counts differ: the input as it was
    } else {
      EXPECT_EQ(part(*out, "word/document.xml"), d.doc_xml);
      EXPECT_EQ(entry_names(*out).back(), "word/document.xml");
    }
  }
}
