// Document-level changes on packages other programs wrote: python-docx's default template,
// pandoc's reference document and a LibreOffice file. Each change touches only the parts it
// names (every other entry is copied byte for byte), the parts it writes pass xmllint,
// python-docx reads the results, and LibreOffice, converting all of them to PDF in one start,
// shows each effect: an A4 landscape page in two columns, "Trang 1" and "Trang 2" in the footer,
// a watermark on every page, the pictures where they were put, and one copy per merged record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>

#include "docxedit/headers_footers.hpp"
#include "docxedit/insertions.hpp"
#include "docxedit/mail_merge.hpp"
#include "docxedit/section_props.hpp"
#include "docxedit/watermark_protection.hpp"
#include "edit/ops.hpp"
#include "output/raster.hpp"
#include "save_util.hpp"
#include "zaza/zip/zip.hpp"

namespace docbake_peer_test {

using namespace save_test;
using namespace dadedi_zod::docx;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

struct Source {
  std::string name;
  Bytes bytes;
};

std::vector<Source> sources(const TempDir& tmp) {
  std::vector<Source> out;
  // python-docx's default template with enough text for three pages.
  const fs::path py = tmp.path / "pydocx.docx";
  run(std::string(kPython) +
      " -c \"import docx,sys; d=docx.Document(); "
      "[d.add_paragraph('Đoạn %d của tài liệu python-docx, đủ dài để lấp đầy ba trang giấy khi in ra.' % i) for i in range(130)]; "
      "d.save(sys.argv[1])\" '" +
      py.string() + "' 2>&1");
  if (fs::exists(py)) out.push_back({"pydocx", read_file(py)});
  const fs::path ref = tmp.path / "pandoc.docx";
  run("pandoc -o '" + ref.string() + "' --print-default-data-file reference.docx 2>&1");
  if (fs::exists(ref)) out.push_back({"pandoc", read_file(ref)});
  out.push_back({"lo", read_file(fs::path(ZAZA_FIXTURES) / "docx" / "lo_page_and_section_breaks.docx")});
  return out;
}

// A w × h PNG of one colour.
Bytes solid_png(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t i = 0; i < w * h; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
  auto png = dadedi_zod::rgba_to_png(rgba, w, h);
  return png ? *png : Bytes{};
}

struct Op {
  std::string name;
  std::function<zaza::base::Result<Bytes>(const Bytes&)> apply;
  std::function<bool(const std::string&)> may_change;  // the parts the change may write
  bool render;                                         // converted by LibreOffice
};

bool is_one_of(const std::string& n, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* x) { return n == x; });
}
bool links(const std::string& n) { return is_one_of(n, {"word/document.xml", "word/_rels/document.xml.rels", "[Content_Types].xml"}); }

// Pixels of a page a little darker than white and lighter than text: the half-transparent
// silver of the watermark.
std::size_t silver_pixels(const fs::path& pdf, int page) {
  const fs::path out = pdf.parent_path() / (pdf.stem().string() + "-g" + std::to_string(page));
  run("pdftoppm -gray -r 24 -f " + std::to_string(page) + " -l " + std::to_string(page) + " -singlefile '" + pdf.string() + "' '" +
      out.string() + "' 2>&1");
  const Bytes pgm = read_file(out.string() + ".pgm");
  std::size_t newlines = 0, pos = 0;
  while (pos < pgm.size() && newlines < 3) newlines += pgm[pos++] == '\n';
  std::size_t n = 0;
  for (; pos < pgm.size(); ++pos) n += pgm[pos] >= 200 && pgm[pos] <= 240;
  return n;
}

}  // namespace

TEST(DocbakePeer, RealPackagesBeforeAndAfter) {
  TempDir tmp;
  const std::vector<Source> srcs = sources(tmp);
  ASSERT_EQ(srcs.size(), 3u) << "python-docx and pandoc come with scripts/setup";
  const Bytes red = solid_png(96, 48, 230, 20, 20), blue = solid_png(48, 48, 20, 20, 230);
  auto merge_records = [] {
    std::vector<std::string> r;
    for (int i = 1; i <= 3; ++i) r.push_back(ops_json_text_to_tsv("[[\"ins\",0,0,\"Người nhận " + std::to_string(i) + ": \"]]"));
    return r;
  }();
  const std::vector<Op> ops = {
      {"sect", [](const Bytes& b) { return set_section_docx(b, "w=11906;h=16838;orient=landscape;cols=2"); },
       [](const std::string& n) { return n == "word/document.xml"; }, true},
      {"hf", [](const Bytes& b) { return apply_hf_spec(b, "footer:pagenum-of:center"); },
       [](const std::string& n) { return links(n) || n.starts_with("word/footer"); }, true},
      {"wm", [](const Bytes& b) { return set_watermark_docx(b, "BẢN NHÁP"); },
       [](const std::string& n) { return links(n) || n.starts_with("word/header"); }, true},
      {"protect", [](const Bytes& b) { return set_protection_docx(b, "readOnly"); },
       [](const std::string& n) { return links(n) || n == "word/settings.xml"; }, false},
      {"evenodd", [](const Bytes& b) { return set_even_odd_docx(b, true); },
       [](const std::string& n) { return links(n) || n == "word/settings.xml"; }, false},
      {"personal", [](const Bytes& b) { return clear_personal_info(b); },
       [](const std::string& n) { return n == "docProps/core.xml" || n == "docProps/app.xml"; }, false},
      {"template", [](const Bytes& b) { return set_main_content_type(b, true); }, [](const std::string& n) { return n == "[Content_Types].xml"; },
       false},
      {"table", [](const Bytes& b) { return insert_table_docx(b, 2, 3, 4); }, [](const std::string& n) { return n == "word/document.xml"; },
       false},
      {"pic",
       [&](const Bytes& b) -> zaza::base::Result<Bytes> {
         auto one = insert_image_docx_at(b, 0, 96, 48, red, "png", "đỏ", std::nullopt);
         if (!one) return one;
         auto two = insert_image_docx_at(*one, 0, 48, 48, blue, "png", "xanh", PicPos{600, 0});
         if (!two) return two;
         return make_video_docx(*two, 0, "https://www.youtube.com/watch?v=dQw4w9WgXcQ", 48, 48);
       },
       [](const std::string& n) { return links(n) || n.starts_with("word/media/"); }, true},
      {"merge", [&](const Bytes& b) { return mail_merge_docx(b, merge_records); }, [](const std::string& n) { return n == "word/document.xml"; },
       true},
  };

  std::vector<fs::path> xml_files, to_render, for_python;
  std::map<std::string, Bytes> results;  // "source.op"
  for (const Source& s : srcs) {
    const fs::path orig = tmp.path / (s.name + ".orig.docx");
    write_file(orig, s.bytes);
    to_render.push_back(orig);
    for (const Op& op : ops) {
      auto r = op.apply(s.bytes);
      ASSERT_TRUE(r.ok()) << s.name << " " << op.name << ": " << r.error();
      const std::string key = s.name + "." + op.name;
      results[key] = *r;
      for (const std::string& n : changed(s.bytes, *r)) EXPECT_TRUE(op.may_change(n)) << key << " wrote " << n;
      // The written XML parts only: copied ones are as the other program wrote them.
      for (const fs::path& p : extract_xml(*r, tmp.path, key + "_")) {
        std::string entry = p.filename().string().substr(key.size() + 1);
        bool written = false;
        for (const std::string& n : changed(s.bytes, *r)) {
          std::string flat = n;
          for (char& c : flat) c = c == '/' || c == '[' || c == ']' ? '_' : c;
          written = written || flat == entry;
        }
        if (written) xml_files.push_back(p);
      }
      const fs::path f = tmp.path / (key + ".docx");
      write_file(f, *r);
      if (op.render) to_render.push_back(f);
      if (op.name != "template") for_python.push_back(f);
    }
  }
  EXPECT_EQ(xmllint(xml_files), "");
  EXPECT_GT(xml_files.size(), 20u);

  // Read back by our own readers.
  for (const Source& s : srcs) {
    EXPECT_EQ(protection_mode(results[s.name + ".protect"]), "readOnly") << s.name;
    EXPECT_TRUE(even_odd_on(results[s.name + ".evenodd"])) << s.name;
    const std::string core = part(results[s.name + ".personal"], "docProps/core.xml");
    if (!core.empty()) {
      const std::size_t at = core.find("<dc:creator");
      if (at != std::string::npos && core[core.find('>', at) - 1] != '/') {
        EXPECT_EQ(core.substr(core.find('>', at) + 1, 13), "</dc:creator>") << s.name;
      }
    }
    EXPECT_NE(part(results[s.name + ".template"], "[Content_Types].xml").find("wordprocessingml.template.main+xml"), std::string::npos);
    const std::string vid = part(results[s.name + ".pic"], "word/document.xml");
    EXPECT_NE(vid.find("name=\"Video image"), std::string::npos) << s.name;
    EXPECT_NE(part(results[s.name + ".pic"], "word/_rels/document.xml.rels").find("TargetMode=\"External\""), std::string::npos);
  }
  // The python-docx template names its author; the change leaves the element empty.
  EXPECT_NE(part(srcs[0].bytes, "docProps/core.xml").find("<dc:creator>python-docx</dc:creator>"), std::string::npos);
  EXPECT_NE(part(results["pydocx.personal"], "docProps/core.xml").find("<dc:creator></dc:creator>"), std::string::npos);

  // python-docx opens every result; the new table stands after paragraph 2 with 3 rows of 4.
  std::string files;
  for (const fs::path& f : for_python) files += " '" + f.string() + "'";
  const std::string py = run(std::string(kPython) +
                             " -c \"import docx,sys\n"
                             "from docx.oxml.ns import qn\n"
                             "for f in sys.argv[1:]:\n"
                             "  d=docx.Document(f)\n"
                             "  if f.endswith('.table.docx'):\n"
                             "    t=list(d.element.body.iter(qn('w:p')))[2].getnext()\n"
                             "    print('TABLE', f.split('/')[-1], t.tag==qn('w:tbl'), len(t.findall(qn('w:tr'))), "
                             "len(t.find(qn('w:tblGrid')).findall(qn('w:gridCol'))))\n"
                             "  print('OK', f.split('/')[-1], len(d.paragraphs))\n"
                             "\"" +
                             files + " 2>&1");
  EXPECT_EQ(std::count(py.begin(), py.end(), '\n'), static_cast<std::ptrdiff_t>(for_python.size() + srcs.size())) << py;
  EXPECT_EQ(py.find("Error"), std::string::npos) << py;
  for (const Source& s : srcs) {
    EXPECT_NE(py.find("TABLE " + s.name + ".table.docx True 3 4"), std::string::npos) << py;
  }

  // LibreOffice: one start for every file.
  std::string cmd = "cd '" + tmp.path.string() + "' && HOME='" + tmp.path.string() +
                    "' timeout 600 soffice --headless --norestore --convert-to pdf --outdir pdf";
  for (const fs::path& f : to_render) cmd += " '" + f.string() + "'";
  run(cmd + " >/dev/null 2>&1");
  auto pdf = [&](const std::string& stem) { return tmp.path / "pdf" / (stem + ".pdf"); };
  for (const fs::path& f : to_render) ASSERT_TRUE(fs::exists(pdf(f.stem().string()))) << f;

  for (const Source& s : srcs) {
    const fs::path orig = pdf(s.name + ".orig");
    const int n = pages(orig);
    ASSERT_GT(n, 0) << s.name;
    // The changes go to the section that closes the body: the LibreOffice file's earlier
    // sections (its first pages) keep their own page setup, headers and footers.
    const int from = s.name == "lo" ? n : 1;
    // A4 landscape; the python-docx text fills two columns with a gap between them.
    const int m = pages(pdf(s.name + ".sect"));
    const std::string info = run("pdfinfo -f " + std::to_string(m) + " -l " + std::to_string(m) + " '" + pdf(s.name + ".sect").string() + "' 2>&1");
    EXPECT_NE(info.find("841.89 x 595.3"), std::string::npos) << s.name << info;
    if (s.name == "pydocx") {
      const std::string words = run("pdftotext -f 1 -l 1 -bbox '" + pdf(s.name + ".sect").string() + "' - 2>&1");
      int left = 0, right = 0, across = 0;
      for (std::size_t at = words.find("<word xMin=\""); at != std::string::npos; at = words.find("<word xMin=\"", at + 1)) {
        const double x0 = std::atof(words.c_str() + at + 12);
        const std::size_t xm = words.find("xMax=\"", at);
        const double x1 = std::atof(words.c_str() + xm + 6);
        (x1 < 421 ? left : x0 > 421 ? right : across) += 1;
      }
      EXPECT_GT(left, 100);
      EXPECT_GT(right, 100);
      EXPECT_EQ(across, 0);
    }
    // Page numbers with the total in the footer.
    for (int p = from; p <= std::min(n, 3); ++p) {
      const std::string text = run("pdftotext -f " + std::to_string(p) + " -l " + std::to_string(p) + " '" + pdf(s.name + ".hf").string() + "' - 2>&1");
      EXPECT_NE(text.find("Trang " + std::to_string(p) + " / " + std::to_string(n)), std::string::npos) << s.name << " page " << p << "\n" << text;
    }
    // The watermark: far more silver on the page than without it.
    ASSERT_EQ(pages(pdf(s.name + ".wm")), n) << s.name;
    for (int p = from; p <= n; ++p) {
      const std::size_t with = silver_pixels(pdf(s.name + ".wm"), p), without = silver_pixels(orig, p);
      EXPECT_GT(with, without + 300) << s.name << " page " << p << ": " << with << " vs " << without;
    }
    // The inline picture is drawn, 1 × 0.5 inch; the anchored one (the video's poster) 600 px at
    // 96 per inch from the page's left edge.
    const Bbox r = colour_box(pdf(s.name + ".pic"), 1, 48, 230, 20, 20);
    ASSERT_FALSE(r.empty()) << s.name;
    EXPECT_NEAR(r.x1 - r.x0 + 1, 48, 3) << s.name;
    EXPECT_NEAR(r.y1 - r.y0 + 1, 24, 3) << s.name;
    const Bbox b = colour_box(pdf(s.name + ".pic"), 1, 48, 20, 20, 230);
    ASSERT_FALSE(b.empty()) << s.name;
    EXPECT_NEAR(b.x0, 300, 3) << s.name;
    EXPECT_NEAR(b.x1 - b.x0 + 1, 24, 3) << s.name;
    // Three copies, each with its record's text at the top of a new page.
    const fs::path merged = pdf(s.name + ".merge");
    const int mp = pages(merged);
    EXPECT_GE(mp, 3 * n) << s.name;
    int next = 1;
    for (int p = 1; p <= mp && next <= 3; ++p) {
      std::string text = run("pdftotext -f " + std::to_string(p) + " -l " + std::to_string(p) + " '" + merged.string() + "' - 2>&1");
      text.erase(0, text.find_first_not_of(" \n\f"));
      if (text.starts_with("Người nhận " + std::to_string(next) + ":")) ++next;
    }
    EXPECT_EQ(next, 4) << s.name << ": copy " << next << " does not open a page";
  }
}

}  // namespace docbake_peer_test
