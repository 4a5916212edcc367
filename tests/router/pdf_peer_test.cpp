// PDF export through "/pdf" beside LibreOffice's PDFs of the same files, made at test time: a
// report written by python3-docx (heading, table, header and footer), a document pandoc writes
// from Markdown (lists, emphasis, a table) and the decks LibreOffice saved (shapes, a gradient,
// a table). Ours must give LibreOffice's words (pdftotext, a share of at least 0.97), pages that
// match LibreOffice's pages no worse than our page images do, and at most three times
// LibreOffice's bytes. One soffice call converts every file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "router_app.hpp"
#include "zaza/raster/codec.hpp"
#include "zaza/raster/image.hpp"

namespace router_pdf_peer_test {

using namespace router_app;
namespace fs = std::filesystem;

namespace {

const char* kReport = R"PY(
import sys, docx
d = docx.Document()
d.sections[0].header.paragraphs[0].text = 'Sở Giáo dục và Đào tạo'
d.sections[0].footer.paragraphs[0].text = 'Báo cáo tổng kết năm học'
d.add_heading('Báo cáo tổng kết năm học', level=1)
for k in range(6):
    d.add_paragraph(f'Đoạn {k + 1}: nhà trường đã hoàn thành các chỉ tiêu đề ra, chất lượng dạy và học '
                    'được nâng lên rõ rệt; đội ngũ giáo viên tích cực đổi mới phương pháp giảng dạy.')
t = d.add_table(rows=4, cols=3)
t.style = 'Table Grid'
for r, row in enumerate([('Khối', 'Số lớp', 'Sĩ số'), ('Sáu', '8', '312'), ('Bảy', '7', '290'), ('Tám', '7', '281')]):
    for c, v in enumerate(row):
        t.cell(r, c).text = v
d.add_paragraph('Kính đề nghị các cấp xem xét và chỉ đạo.')
d.save(sys.argv[1])
)PY";

const char* kNotes = R"MD(# Ghi chú cuộc họp

Cuộc họp bàn về **kế hoạch** tuyển sinh và *lịch thi* học kỳ.

- Chuẩn bị phòng thi trước ngày mười lăm.
- Phân công giáo viên coi thi theo danh sách.
- Gửi thông báo đến phụ huynh.

1. Tổng hợp ý kiến của các tổ chuyên môn.
2. Báo cáo hiệu trưởng trước cuối tuần.

| Môn | Ngày thi |
|-----|----------|
| Toán | Thứ hai |
| Ngữ văn | Thứ ba |
)MD";

struct Work {
  fs::path dir;
  Work() {
    char tmpl[] = "/tmp/zaza-pdf-peer-XXXXXX";
    dir = mkdtemp(tmpl);
  }
  ~Work() { fs::remove_all(dir); }
};

void write(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::string text_of(const fs::path& pdf) { return run("pdftotext -enc UTF-8 '" + pdf.string() + "' - 2>/dev/null"); }

// The share of LibreOffice's words that stand in our text. A word counts as many times as our
// text, its blanks taken out, holds it: LibreOffice's own files split some words after a
// letter with two marks ("chấ t"), and poppler splits turned lines of both files differently,
// so words are looked for in the letters rather than matched whole.
std::pair<int, int> words_found(const std::string& theirs, const std::string& ours) {
  std::map<std::string, int> want;
  std::istringstream in(theirs);
  for (std::string w; in >> w;) ++want[w];
  std::string letters;
  for (const char c : ours) {
    if (c != ' ' && c != '\n' && c != '\t' && c != '\f' && c != '\r') letters += c;
  }
  int total = 0, found = 0;
  for (const auto& [word, n] : want) {
    int have = 0;
    for (auto at = letters.find(word); at != std::string::npos && have < n; at = letters.find(word, at + word.size())) ++have;
    total += n;
    found += have;
  }
  return {found, total};
}

// Grey pixels of each page of a PDF drawn by pdftoppm at 50 per inch.
std::vector<zaza::raster::Image> pages_of(const fs::path& pdf, const fs::path& stem) {
  run("pdftoppm -r 50 -png '" + pdf.string() + "' '" + stem.string() + "' 2>/dev/null");
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(stem.parent_path())) {
    if (e.path().filename().string().rfind(stem.filename().string() + "-", 0) == 0) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<zaza::raster::Image> out;
  for (const auto& f : files) {
    auto img = zaza::raster::decode(read_file(f.string()));
    if (img) out.push_back(std::move(*img));
  }
  return out;
}

// Mean difference of grey (0..255) between two pages, the second resized to the first.
double difference(const zaza::raster::Image& a, const zaza::raster::Image& b_in) {
  zaza::raster::Image b = b_in;
  if (b.width != a.width || b.height != a.height) {
    auto r = zaza::raster::resize(b_in, a.width, a.height);
    if (!r) return 255;
    b = std::move(*r);
  }
  auto grey = [](const std::uint8_t* p) { return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]; };
  double sum = 0;
  for (std::size_t i = 0; i < a.rgba.size(); i += 4) sum += std::abs(grey(&a.rgba[i]) - grey(&b.rgba[i]));
  return sum / (a.rgba.size() / 4.0);
}

}  // namespace

TEST(PdfPeer, BesideLibreOffice) {
  const Work w;
  const fs::path in = w.dir / "in", lo = w.dir / "lo", ours = w.dir / "ours";
  fs::create_directories(in);
  fs::create_directories(lo);
  fs::create_directories(ours);
  {
    std::ofstream(w.dir / "report.py") << kReport;
    std::ofstream(w.dir / "notes.md") << kNotes;
  }
  ASSERT_EQ(std::system(("/usr/bin/python3 '" + (w.dir / "report.py").string() + "' '" + (in / "report.docx").string() + "'").c_str()), 0);
  ASSERT_EQ(std::system(("pandoc -o '" + (in / "notes.docx").string() + "' '" + (w.dir / "notes.md").string() + "'").c_str()), 0);
  for (const char* deck : {"lo-wide.pptx", "lo-four-three.pptx"}) {
    fs::copy_file(fs::path(ZAZA_FIXTURES) / "pptx" / deck, in / deck);
  }
  const std::vector<std::string> names = {"report.docx", "notes.docx", "lo-wide.pptx", "lo-four-three.pptx"};
  std::string files;
  for (const auto& n : names) files += " '" + (in / n).string() + "'";
  ASSERT_EQ(std::system(("cd '" + w.dir.string() + "' && soffice -env:UserInstallation=file://" + w.dir.string() +
                         "/profile --headless --convert-to pdf --outdir '" + lo.string() + "'" + files + " >/dev/null 2>&1")
                            .c_str()),
            0);

  std::uintmax_t our_bytes = 0, lo_bytes = 0;
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const std::string stem = name.substr(0, name.rfind('.'));
    const fs::path theirs = lo / (stem + ".pdf"), mine = ours / (stem + ".pdf");
    ASSERT_TRUE(fs::exists(theirs));
    const Bytes file = read_file((in / name).string());
    App app;
    h::Resp r = app.call("POST", "/pdf", "", multipart(name, file), "multipart/form-data; boundary=XyZ");
    ASSERT_EQ(r.status, 200) << r.body_text();
    write(mine, r.body);
    our_bytes += fs::file_size(mine);
    lo_bytes += fs::file_size(theirs);

    // LibreOffice's words, found in ours.
    const auto [found, total] = words_found(text_of(theirs), text_of(mine));
    ASSERT_GT(total, 10);
    const double share = static_cast<double>(found) / total;
    EXPECT_GE(share, 0.97) << found << " of " << total << " words";

    // Pages: ours as PDF against LibreOffice's, beside our page images against LibreOffice's.
    const auto lo_pages = pages_of(theirs, w.dir / (stem + "-lo"));
    const auto pdf_pages = pages_of(mine, w.dir / (stem + "-ours"));
    ASSERT_EQ(app.upload(name, file).status, 200);
    const bool deck = name.find(".pptx") != std::string::npos;
    const std::size_t n = std::min(lo_pages.size(), pdf_pages.size());
    ASSERT_GT(n, 0u);
    double pdf_diff = 0, png_diff = 0;
    for (std::size_t p = 0; p < n; ++p) {
      h::Resp img = deck ? app.call("GET", "/pptx-page", "slide=" + std::to_string(p + 1))
                         : app.call("GET", "/page/" + std::to_string(p + 1));
      ASSERT_EQ(img.status, 200) << "page " << p + 1;
      auto png = zaza::raster::decode(img.body);
      ASSERT_TRUE(png);
      pdf_diff += difference(lo_pages[p], pdf_pages[p]);
      png_diff += difference(lo_pages[p], *png);
    }
    std::printf("%s: words %.3f, page difference pdf %.2f png %.2f, bytes %ju (LibreOffice %ju)\n", name.c_str(),
                share, pdf_diff / n, png_diff / n, static_cast<std::uintmax_t>(fs::file_size(mine)),
                static_cast<std::uintmax_t>(fs::file_size(theirs)));
    EXPECT_LE(pdf_diff / n, png_diff / n + 0.5);
  }
  EXPECT_LE(our_bytes, 3 * lo_bytes) << "ours " << our_bytes << ", LibreOffice " << lo_bytes;
}

}  // namespace router_pdf_peer_test
