// Page counts beside LibreOffice on documents made at test time with python3-docx: a 150-row
// table with a repeated header row (every row's text must appear exactly once across our pages),
// a 60-line paragraph with widow control, and a two- and a three-column section. One soffice call
// converts them all.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "../docx/docx_fixtures.hpp"
#include "doc_fixture.hpp"
#include "docx/body.hpp"
#include "docx/loader.hpp"
#include "layout/pagination.hpp"

namespace pages_peer_test {

using namespace doc_fixture;

namespace {

// Takes the output directory as its only argument and writes table150, para60, cols2 and cols3.
// The file names, the row texts and the factor 7 are repeated in the test below, so change them
// together. The 60 lines are breaks within one paragraph, not paragraphs of their own.
const char* kMake = R"PY(
import sys, docx
from docx.oxml.ns import qn
from docx.oxml import OxmlElement
out = sys.argv[1]
d = docx.Document()
t = d.add_table(rows=151, cols=3)
t.style = 'Table Grid'
hdr = t.rows[0]._tr.get_or_add_trPr()
e = OxmlElement('w:tblHeader'); hdr.append(e)
for c, name in enumerate(['Tên', 'Số', 'Ghi chú']):
    t.cell(0, c).text = name
for r in range(1, 151):
    t.cell(r, 0).text = f'Hàng {r}'
    t.cell(r, 1).text = str(r * 7)
    t.cell(r, 2).text = 'văn bản'
d.save(f'{out}/table150.docx')

d = docx.Document()
for k in range(30):
    d.add_paragraph(f'Đoạn mở đầu {k}')
p = d.add_paragraph()
r = p.add_run('Dòng 1')
for k in range(2, 61):
    r.add_break()
    r.add_text(f'Dòng {k}')
d.save(f'{out}/para60.docx')

for n in (2, 3):
    d = docx.Document()
    words = 'Bản tin của trường có nhiều cột chữ để thử việc dàn trang theo cột. '
    d.add_paragraph('Tiêu đề bản tin')
    sect = d.sections[0]
    for k in range(30):
        d.add_paragraph(f'{k}: ' + words * 2)
    cols = sect._sectPr.find(qn('w:cols'))
    if cols is None:
        cols = OxmlElement('w:cols'); sect._sectPr.append(cols)
    cols.set(qn('w:num'), str(n)); cols.set(qn('w:space'), '720')
    d.save(f'{out}/cols{n}.docx')
)PY";

// mkdtemp writes the final name into its argument, which is why the template is a local array and
// not a literal. An empty result means that no directory was made; the caller must stop there,
// since it builds shell commands from the path.
std::string work_dir() {
  char tmpl[] = "/tmp/zaza-pages-peer.XXXXXX";
  const char* d = mkdtemp(tmpl);
  return d ? d : "";
}

struct Ours {
  std::size_t pages = 0;
  std::map<std::string, int> lines;  // text of each laid-out line → times seen
};

// Lays the file out with our engine and rebuilds each line's text from the cluster boxes. An
// unreadable file gives 0 pages and no lines.
Ours paginate_file(const std::string& path) {
  Ours out;
  const auto bytes = docx_test::read_file(path);
  if (!bytes) return out;
  para_fixture::fonts();
  const auto doc = dadedi_zod::docx::load_doc({bytes->data(), bytes->size()}, dadedi_zod::docx::kModeBody);
  DocParts p;
  // DocParts holds pointers into doc, so doc has to stay alive until the rendering call returns.
  p.body = &doc.body;
  p.header = &doc.header;
  p.footer = &doc.footer;
  p.header_dist = doc.header_dist;
  p.footer_dist = doc.footer_dist;
  std::vector<ClusterBox> boxes;
  out.pages = render_doc_pages_geom(p, doc.geom, &boxes).size();
  // Boxes with the same page and the same rounded y count as one line, so table cells side by side
  // are joined into one text.
  std::map<std::pair<std::uint64_t, long>, std::string> by_line;
  for (const auto& b : boxes) {
    // These boxes would add characters to the joined text and make the exact lookups in the test
    // fail.
    if (b.text.empty() || b.text == "\n" || b.text.rfind("\xEF\xBF\xBC", 0) == 0) continue;
    // Text is appended in box order: "Hàng 3" followed by "21" becomes "Hàng 321".
    by_line[{b.page, std::lround(b.y)}] += b.text;
  }
  // The page is dropped from the key here, so a line drawn on two pages counts 2.
  for (const auto& [k, text] : by_line) ++out.lines[text];
  return out;
}

}  // namespace

TEST(PagesPeer, PageCountsMatchLibreOffice) {
  // A missing tool fails the test instead of skipping it.
  if (system("command -v soffice >/dev/null 2>&1 && command -v pdfinfo >/dev/null 2>&1 && "
             "/usr/bin/python3 -c 'import docx' >/dev/null 2>&1") != 0) {
    GTEST_FAIL() << "LibreOffice, poppler-utils or python3-docx missing (scripts/setup installs them)";
  }
  const std::string dir = work_dir();
  ASSERT_FALSE(dir.empty());
  {
    // The temporary stream closes at the end of this statement, so the script is fully written
    // before Python reads it.
    std::ofstream(dir + "/make.py") << kMake;
  }
  ASSERT_EQ(system(("/usr/bin/python3 " + dir + "/make.py " + dir).c_str()), 0);
  const std::vector<std::string> names = {"table150", "para60", "cols2", "cols3"};
  std::string files;
  for (const auto& n : names) files += " " + dir + "/" + n + ".docx";
  // A profile inside the work directory keeps the conversion apart from the user's own LibreOffice
  // settings and any running instance.
  ASSERT_EQ(system(("cd " + dir + " && soffice -env:UserInstallation=file://" + dir +
                    "/profile --headless --convert-to pdf --outdir " + dir + files + " >/dev/null 2>&1")
                       .c_str()),
            0);
  for (const auto& n : names) {
    const auto info = docx_test::run("pdfinfo " + dir + "/" + n + ".pdf");
    ASSERT_TRUE(info) << n;
    const auto at = info->find("Pages:");
    ASSERT_NE(at, std::string::npos);
    // "Pages:" is six characters long; stoi skips the blanks after it and stops at the line end.
    const int lo = std::stoi(info->substr(at + 6));
    // Not const, because the lookups below use operator[], which yields 0 for a text that was
    // never seen.
    Ours ours = paginate_file(dir + "/" + n + ".docx");
    EXPECT_EQ(static_cast<int>(ours.pages), lo) << n;
    if (n == "table150") {
      for (int r = 1; r <= 150; ++r) {
        // The first two cells of a row share one line (the third may sit a fraction lower).
        const std::string row = "Hàng " + std::to_string(r) + std::to_string(r * 7);
        // Depending on how the third cell's y rounds, row 3 reads "Hàng 321" or "Hàng 321văn bản".
        // The sum must be 1, so a lost row and a repeated one both fail.
        EXPECT_EQ(ours.lines[row] + ours.lines[row + "văn bản"], 1) << "row " << r;
      }
    }
    if (n == "para60") {
      // Whole lines are compared, so "Dòng 6" is not mistaken for "Dòng 60".
      for (int k = 1; k <= 60; ++k) EXPECT_EQ(ours.lines["Dòng " + std::to_string(k)], 1) << k;
    }
  }
  (void)system(("rm -rf " + dir).c_str());
}

}  // namespace pages_peer_test
