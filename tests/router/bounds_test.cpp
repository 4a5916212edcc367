// Bounded work on any document: the crafted and large files of tools/hostile_docs, built at test
// time and opened through "/render" in-process. Each opens (whole, or truncated with the notice
// the page shows) or is refused with its message, and the work is bounded by counting: the
// allocations made, the most memory held at once, and the size of the answer. Damaged packages
// (a main part in UTF-16, unreadable or over the size cap, malformed XML in the middle, two
// entries of one name) are never a silent blank page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "alloc_count.hpp"
#include "docx/package.hpp"
#include "docx/part_text.hpp"
#include "hostile_docs.hpp"
#include "httpd/doc_session.hpp"
#include "httpd/router.hpp"
#include "layout/limits.hpp"

namespace router_bounds_test {

namespace {

namespace h = zaza_vezuzo::httpd;
namespace limits = dadedi_zod::limits;
namespace hd = hostile_docs;
using nlohmann::json;

const bool kEnv = [] {
  setenv("ZAZA_NO_SYSTEM_FONTS", "1", 1);
  setenv("ZAZA_FONTS_DIR", "/nonexistent-zaza-fonts", 1);
  setenv("ZAZA_DICTS", "", 1);
  return true;
}();

constexpr std::uint64_t kMiB = 1ull << 20;

using alloc_count::Cost;

struct App {
  zaza_vezuzo::Session session;
  const h::Router& router = h::app_router();

  h::Resp call(std::string_view method, std::string_view path, std::string_view body,
               std::string_view content_type, Cost& cost) {
    h::Request req{method, path, "", content_type, {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()}};
    const alloc_count::Meter meter;
    h::Resp r = router.handle(req, session);
    cost = meter.stop();
    return r;
  }
  h::Resp upload(const std::string& name, const hd::Bytes& file, Cost& cost) {
    std::string b = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name +
                    "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    b.append(file.begin(), file.end());
    b += "\r\n--XyZ--\r\n";
    return call("POST", "/render", b, "multipart/form-data; boundary=XyZ", cost);
  }
  h::Resp edit(const std::string& ops_json, Cost& cost) {
    return call("POST", "/edit", "{\"ops\":" + ops_json + "}", "application/json", cost);
  }
};

json parse(const h::Resp& r) { return json::parse(r.body_text(), nullptr, false); }

enum class Expect { Whole, Truncated, Refused };

struct Case {
  const char* name;
  hd::Bytes (*make)();
  Expect expect;
  std::uint32_t cuts;           // the caps the notice must name (Truncated)
  const char* refusal;          // part of the message (Refused)
  std::uint64_t max_peak_mib;   // memory held at once
  std::uint64_t max_allocs;     // allocations made
};

// Under the sanitizers the crafted files keep their shape at sizes that still pass every cap the
// case checks, so each assertion holds as written, for a fraction of the work: at full size they
// took minutes each there. The native suite builds them at full size.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
constexpr std::size_t sized(std::size_t full, std::size_t sanitized) { return kSanitized ? sanitized : full; }

// The crafted documents of the issue that froze or exhausted the process.
const Case kCases[] = {
    {"stacked_marks", [] { return hd::stacked_marks(sized(5000, 500)); }, Expect::Truncated, limits::kCutMarks, "",
     400, 3'000'000},
    // 300,000 tabs are still over the 256 KiB of text a paragraph may hold.
    {"many_tabs", [] { return hd::many_tabs(sized(1'000'000, 300'000)); }, Expect::Truncated, limits::kCutParaText,
     "", 900, 20'000'000},
    {"numbering_decimal", [] { return hd::hostile_numbering("decimal", "2147483647", sized(20'000, 2'000)); },
     Expect::Truncated, limits::kCutLabel, "", 900, 40'000'000},
    {"numbering_letter", [] { return hd::hostile_numbering("upperLetter", "-2147483648", sized(20'000, 2'000)); },
     Expect::Truncated, limits::kCutLabel, "", 900, 40'000'000},
    {"line_breaks", [] { return hd::many_line_breaks(sized(50'000, 5'000)); }, Expect::Whole, 0, "", 900, 10'000'000},
    {"long_word", [] { return hd::long_word(sized(10'000'000, 1'000'000)); }, Expect::Truncated, limits::kCutParaText,
     "", 900, 10'000'000},
    {"empty_64m", [] { return hd::empty_paragraphs(64'000'000); }, Expect::Refused, 0, "lớn quá 64 MB", 50, 20'000},
    {"far_leader", [] { return hd::far_leader(); }, Expect::Whole, 0, "", 200, 200'000},
    // 150,000 runs of three letters: over the runs and the text of a paragraph.
    {"many_runs", [] { return hd::many_runs(sized(1'000'000, 150'000)); }, Expect::Truncated,
     limits::kCutRuns | limits::kCutParaText, "", 900, 30'000'000},
    // Reading stops at the paragraph cap either way, and those paragraphs fill the page cap.
    {"many_paragraphs", [] { return hd::many_paragraphs(sized(1'000'000, 250'000)); }, Expect::Truncated,
     limits::kCutParagraphs | limits::kCutPages, "", 900, 40'000'000},
    {"styled_headings", [] { return hd::styled_headings(); }, Expect::Truncated, limits::kCutPages, "", 900,
     60'000'000},
    {"long_footnote", [] { return hd::long_footnote(sized(5'000, 1'000)); }, Expect::Whole, 0, "", 600, 10'000'000},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Hostile : public testing::TestWithParam<Case> {};

TEST_P(Hostile, OpensOrIsRefusedWithinItsBudget) {
  const Case& c = GetParam();
  hd::Bytes file = c.make();
  ASSERT_FALSE(file.empty());
  App app;
  Cost cost;
  const h::Resp r = app.upload(std::string(c.name) + ".docx", file, cost);
  file = {};
  const json p = parse(r);
  ASSERT_TRUE(p.is_object()) << r.body_text().substr(0, 300);
  if (c.expect == Expect::Refused) {
    EXPECT_EQ(r.status, 413);  // over a limit, not damaged
    EXPECT_NE(p.value("error", "").find(c.refusal), std::string::npos) << p.value("error", "");
  } else {
    ASSERT_EQ(r.status, 200) << r.body_text().substr(0, 300);
    EXPECT_GE(p["pageCount"].get<std::uint64_t>(), 1u);
    EXPECT_LE(p["pageCount"].get<std::uint64_t>(), limits::kMaxPages);
    if (c.expect == Expect::Whole) {
      EXPECT_FALSE(p.contains("loadNotice")) << p.value("loadNotice", "");
      EXPECT_EQ(p["viewOnly"], false);
    } else {
      // The notice names what was left out, and the document cannot be saved over the original.
      ASSERT_TRUE(p.contains("loadNotice"));
      EXPECT_EQ(p["loadNotice"], limits::notice_text(p.contains("loadNotice") ? c.cuts : 0))
          << "cuts expected " << c.cuts;
      EXPECT_EQ(p["viewOnly"], true);
    }
  }
  // The answer stays small, whatever the document.
  EXPECT_LT(r.body.size(), 256 * kMiB);
  EXPECT_LE(cost.peak, c.max_peak_mib * kMiB) << "peak " << cost.peak / kMiB << " MiB";
  EXPECT_LE(cost.allocs, c.max_allocs);
  std::printf("[ cost     ] %s: status %d, peak %llu MiB, %llu allocations\n", c.name, r.status,
              static_cast<unsigned long long>(cost.peak / kMiB), static_cast<unsigned long long>(cost.allocs));
}

INSTANTIATE_TEST_SUITE_P(Crafted, Hostile, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// A package of the default parts with `document` as its main part, written as given.
hd::Bytes with_main_part(std::string document) {
  hd::Parts parts;
  parts.raw_document = std::move(document);
  return hd::package(parts);
}

std::string utf16(std::string_view utf8, bool little) {
  const std::u16string units = zaza::base::utf8::to_utf16(utf8);
  std::string out = little ? std::string("\xFF\xFE") : std::string("\xFE\xFF");
  for (char16_t u : units) {
    const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
    out += little ? lo : hi;
    out += little ? hi : lo;
  }
  return out;
}

TEST(Damaged, MainPartInUtf16IsRead) {
  std::string doc = hd::document_xml(hd::para("Xin chào UTF-16"));
  doc.replace(doc.find("UTF-8"), 5, "UTF-16");
  for (bool little : {true, false}) {
    App app;
    Cost cost;
    const h::Resp r = app.upload("u16.docx", with_main_part(utf16(doc, little)), cost);
    ASSERT_EQ(r.status, 200) << r.body_text().substr(0, 300);
    const json p = parse(r);
    EXPECT_EQ(p["baseText"], json::parse(R"(["Xin chào UTF-16"])")) << little;
    EXPECT_FALSE(p.contains("loadNotice"));
  }
}

TEST(Damaged, UnreadableOrOversizedMainPartIsRefused) {
  struct Bad {
    const char* name;
    std::string document;
    const char* message;
    int status;  // damaged 422, over the size cap 413
  };
  std::string latin1 = hd::document_xml(hd::para("caf\xE9"));  // ISO-8859-1 bytes under a UTF-8 declaration
  std::string odd = "\xFF\xFE<";                               // a BOM and half a unit
  const Bad cases[] = {
      {"latin1", latin1, "không đọc được", 422},
      {"odd_utf16", odd, "không đọc được", 422},
      {"oversized", hd::document_xml(hd::repeat("<w:p/>", (limits::kMaxPartBytes / 6) + 1)), "lớn quá", 413},
  };
  for (const Bad& b : cases) {
    App app;
    Cost cost;
    const h::Resp r = app.upload(std::string(b.name) + ".docx", with_main_part(b.document), cost);
    EXPECT_EQ(r.status, b.status) << b.name;
    EXPECT_NE(parse(r).value("error", "").find(b.message), std::string::npos) << b.name << ": " << r.body_text();
  }
}

TEST(Damaged, MalformedXmlKeepsWhatCameBeforeAndSaysSo) {
  // The fault is in the middle of a paragraph inside an open table cell.
  const std::string body = hd::para("một") + hd::para("hai") +
                           "<w:tbl><w:tr><w:tc>" + hd::para("trong ô") + "<w:p><w:r><w:t>ba</w:t></w:r><w:r><w:t>bốn</w:x>" +
                           hd::para("never read");
  App app;
  Cost cost;
  const h::Resp r = app.upload("broken.docx", with_main_part(hd::document_xml(body)), cost);
  ASSERT_EQ(r.status, 200) << r.body_text().substr(0, 300);
  const json p = parse(r);
  // Everything read before the fault stays, the table and the paragraph it broke off in too.
  EXPECT_EQ(p["baseText"], json::parse(R"(["một","hai","trong ô","babốn"])"));
  EXPECT_EQ(p["loadNotice"], limits::notice_text(limits::kCutDamaged));
  EXPECT_NE(p["loadNotice"].get<std::string>().find("tệp bị hỏng"), std::string::npos);
  EXPECT_EQ(p["viewOnly"], true);
}

TEST(Damaged, MalformedBeforeAnyParagraphIsRefused) {
  // Nothing of the body can be read: the file is refused with the failure card, not opened as a
  // blank page.
  for (const std::string& body : {std::string("<w:p><w:pPr><w:jc w:val=\"left\"></w:p>") + hd::para("sau"),
                                  std::string("<w:p/><w:tbl><w:tblPr></w:tbl>") + hd::para("sau")}) {
    App app;
    Cost cost;
    const h::Resp r = app.upload("broken.docx", with_main_part(hd::document_xml(body)), cost);
    EXPECT_EQ(r.status, 422) << body;
    EXPECT_NE(parse(r).value("error", "").find("bị hỏng (XML sai cấu trúc) ngay từ đầu"), std::string::npos)
        << r.body_text();
  }
}

TEST(Damaged, TwoEntriesOfOneNameAreRefused) {
  // A second main part under a name of the same length, renamed in place afterwards (the
  // checksums cover the content, not the name), so the directory names word/document.xml twice.
  hd::Parts parts;
  parts.document_body = hd::para("first");
  parts.extra = {{"word/documenX.xml", hd::document_xml(hd::para("second"))}};
  const hd::Bytes sound = hd::package(parts);
  std::string s(sound.begin(), sound.end());
  for (std::size_t at = s.find("word/documenX.xml"); at != std::string::npos; at = s.find("word/documenX.xml", at)) {
    s[at + 12] = 't';
  }
  const hd::Bytes twins(s.begin(), s.end());
  ASSERT_FALSE(dadedi_zod::docx::package_damage(sound));
  ASSERT_TRUE(dadedi_zod::docx::package_damage(twins));
  App app;
  Cost cost;
  const h::Resp r = app.upload("twins.docx", twins, cost);
  EXPECT_EQ(r.status, 422);
  EXPECT_NE(parse(r).value("error", "").find("tệp bị hỏng"), std::string::npos) << r.body_text();
}

TEST(Edits, ManySplitsReplayAndTooManyOpsAreRefused) {
  App app;
  Cost cost;
  ASSERT_EQ(app.upload("short.docx", hd::body_package(hd::para("ab")), cost).status, 200);
  // Sixty thousand splits, each after the first character of the paragraph before it.
  std::string ops = "[";
  for (int i = 0; i < 60'000; ++i) {
    if (i) ops += ',';
    ops += "[\"splitp\"," + std::to_string(i) + ",1,\"\"]";
  }
  ops += "]";
  h::Resp r = app.edit(ops, cost);
  ASSERT_EQ(r.status, 200) << r.body_text().substr(0, 300);
  EXPECT_EQ(parse(r)["curText"].size(), 60'001u);
  EXPECT_LE(cost.peak, 900 * kMiB) << cost.peak / kMiB;

  std::string many = "[";
  for (std::uint64_t i = 0; i <= limits::kMaxOps; ++i) many += i ? ",[\"ins\",0,0,\"x\"]" : "[\"ins\",0,0,\"x\"]";
  many += "]";
  r = app.edit(many, cost);
  EXPECT_EQ(r.status, 413);
  EXPECT_NE(parse(r).value("error", "").find("thao tác"), std::string::npos);
}

}  // namespace

}  // namespace router_bounds_test
