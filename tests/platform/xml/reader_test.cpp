// Tests of the XML pull reader: events and spans, names, attributes, references, both modes,
// errors with their offsets, real WordprocessingML parts, and randomly damaged input.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "zaza/xml/namespaces.hpp"
#include "zaza/xml/reader.hpp"
#include "command.hpp"

using zaza_test::run;

// Counts heap allocations, to check that reading allocates nothing per event.
namespace {
std::atomic<std::size_t> g_allocations{0};
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // malloc and free pair up here
void* operator new(std::size_t n) {
  ++g_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

using namespace zaza::xml;

namespace {

const char* kind_code(Kind k) {
  switch (k) {
    case Kind::Start: return "S";
    case Kind::End: return "E";
    case Kind::Empty: return "M";
    case Kind::Text: return "T";
    case Kind::Ref: return "R";
    case Kind::CData: return "C";
    case Kind::Comment: return "!";
    case Kind::PI: return "P";
    case Kind::Decl: return "D";
    case Kind::DocType: return "Y";
  }
  return "?";
}

// A compact dump of the events: S(name) for starts, T(text) for text and so on; an error ends
// the dump with "#offset:message".
std::string dump(std::string_view xml, Mode mode = Mode::Strict) {
  Reader r(xml, mode);
  std::string out;
  while (auto ev = r.next()) {
    if (!out.empty()) out += ' ';
    out += kind_code(ev->kind);
    out += '(';
    switch (ev->kind) {
      case Kind::Start: case Kind::End: case Kind::Empty: case Kind::Ref: out += ev->name; break;
      case Kind::PI: out += ev->name; out += '|'; out += ev->text; break;
      default: out += ev->text;
    }
    out += ')';
  }
  if (r.error()) {
    out += fmt::format(" #{}:{}", r.error()->offset, r.error()->message);
  }
  return out;
}

// Reads everything, checking that the spans are contiguous from the start position, and gives
// the concatenated span texts (the input itself when the reader got to the end).
std::string concat_spans(std::string_view xml, Mode mode, std::size_t* events = nullptr) {
  Reader r(xml, mode);
  std::string out;
  std::size_t at = r.pos(), n = 0;
  while (auto ev = r.next()) {
    EXPECT_EQ(ev->span.begin, at);
    EXPECT_LT(ev->span.begin, ev->span.end);
    EXPECT_EQ(r.pos(), ev->span.end);
    out.append(xml.substr(ev->span.begin, ev->span.size()));
    at = ev->span.end;
    ++n;
  }
  if (events) *events = n;
  return out;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

TEST(XmlReader, EventsOfEachKind) {
  struct Case {
    const char* xml;
    const char* want;
  };
  const Case cases[] = {
      {"<a>x</a>", "S(a) T(x) E(a)"},
      {"<w:p/>", "M(w:p)"},
      {"<a> \n\t</a>", "S(a) T( \n\t) E(a)"},  // white-space-only text is reported as it stands
      {"<a>x&amp;y&#65;&#x1F600;z</a>", "S(a) T(x) R(amp) T(y) R(#65) R(#x1F600) T(z) E(a)"},
      {"<a>&foo;</a>", "S(a) R(foo) E(a)"},  // unknown names are the caller's business
      {"<a><![CDATA[<b>&amp;]]></a>", "S(a) C(<b>&amp;) E(a)"},
      {"<!-- c - d --><a/>", "!( c - d ) M(a)"},
      {"<?xml version=\"1.0\"?><?pi  x y ?><a/>", "D( version=\"1.0\") P(pi|  x y ) M(a)"},
      {"<!DOCTYPE a [<!ENTITY e \"<>\"><!-- ] > --><?p ]>?>]><a>&e;</a>",
       "Y( a [<!ENTITY e \"<>\"><!-- ] > --><?p ]>?>]) S(a) R(e) E(a)"},
      {"<p/><q>t</q>tail", "M(p) S(q) T(t) E(q) T(tail)"},  // fragments: several top-level elements
      {"<a b='>' c=\"/>\">x</a >", "S(a) T(x) E(a)"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dump(c.xml), c.want) << c.xml;
    EXPECT_EQ(dump(c.xml, Mode::Lenient), c.want) << c.xml;
    EXPECT_EQ(concat_spans(c.xml, Mode::Strict), c.xml);
  }
}

TEST(XmlReader, SpansPositionsAndDepth) {
  const std::string_view xml = "<w:p a=\"1\"><w:r><w:t>hi</w:t></w:r><w:sectPr/></w:p>";
  Reader r(xml);
  struct Want {
    Kind kind;
    std::size_t begin, end, depth;
  };
  const Want want[] = {{Kind::Start, 0, 11, 1},  {Kind::Start, 11, 16, 2}, {Kind::Start, 16, 21, 3},
                       {Kind::Text, 21, 23, 3},  {Kind::End, 23, 29, 2},   {Kind::End, 29, 35, 1},
                       {Kind::Empty, 35, 46, 1}, {Kind::End, 46, 52, 0}};
  for (const Want& w : want) {
    auto ev = r.next();
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->kind, w.kind);
    EXPECT_EQ(ev->span, (Span{w.begin, w.end}));
    EXPECT_EQ(r.pos(), w.end);
    EXPECT_EQ(r.depth(), w.depth);
  }
  EXPECT_FALSE(r.next());
  EXPECT_FALSE(r.error());
}

TEST(XmlReader, NamesPrefixAndLocal) {
  Reader r("<w:p xmlns:w='u' r:id='1' plain='2'></w:p>");
  auto ev = r.next();
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->name, "w:p");
  EXPECT_EQ(ev->prefix(), "w");
  EXPECT_EQ(ev->local(), "p");
  EXPECT_EQ(r.open_name(0), "w:p");
  EXPECT_EQ(r.open_name(1), "");
  std::vector<std::string> got;
  for (const Attr& a : ev->attrs()) got.push_back(std::string(a.prefix()) + "|" + std::string(a.local()));
  EXPECT_EQ(got, (std::vector<std::string>{"xmlns|w", "r|id", "|plain"}));
  EXPECT_EQ(prefix_of("a:b:c"), "a");
  EXPECT_EQ(local_of("a:b:c"), "b:c");
}

TEST(XmlReader, AttributeValues) {
  const std::string_view xml =
      "<rel Id = \"rId1\" Target='a&amp;b&#x41;' ws=\"a\tb\r\nc&#10;d\" bad='&nbsp;' empty=\"\" "
      "Id=\"later\"/>";
  // A repeated name is given each time and find() takes the first, in both modes.
  EXPECT_EQ(dump(xml), "M(rel)");
  Reader r(xml);
  auto ev = r.next();
  ASSERT_TRUE(ev);
  ASSERT_EQ(ev->kind, Kind::Empty);
  std::string scratch;
  auto id = ev->attr("Id");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->raw, "rId1");
  EXPECT_EQ(id->value(scratch), "rId1");
  EXPECT_TRUE(scratch.empty());  // nothing to decode: the raw view comes back
  auto target = ev->attr("Target");
  ASSERT_TRUE(target);
  EXPECT_EQ(target->quote, '\'');
  EXPECT_EQ(target->raw, "a&amp;b&#x41;");
  EXPECT_EQ(target->value(scratch), "a&bA");
  auto ws = ev->attr("ws");
  ASSERT_TRUE(ws);
  EXPECT_EQ(ws->value(scratch), "a\tb\r\nc\nd");
  EXPECT_EQ(ws->normalized(scratch), "a b c\nd");
  EXPECT_FALSE(ev->attr("bad")->value(scratch));  // undecodable: the caller treats it as absent
  EXPECT_EQ(ev->attr("empty")->value(scratch), "");
  EXPECT_FALSE(ev->attr("Target2"));
  std::size_t n = 0;
  for (const Attr& a : ev->attrs()) n += !a.name.empty();
  EXPECT_EQ(n, 6u);

  Reader d("<?xml version='1.0' encoding=\"UTF-8\" standalone='yes'?><a/>");
  auto decl = d.next();
  ASSERT_TRUE(decl);
  EXPECT_EQ(decl->kind, Kind::Decl);
  EXPECT_EQ(decl->attr("encoding")->raw, "UTF-8");
  EXPECT_EQ(decl->attr("standalone")->raw, "yes");
}

TEST(XmlReader, ReferencesAndUnescape) {
  struct RefCase {
    const char* name;
    char32_t want;  // 0: none
  };
  const RefCase refs[] = {
      {"lt", U'<'},     {"gt", U'>'},          {"amp", U'&'},         {"apos", U'\''},
      {"quot", U'"'},   {"#65", U'A'},         {"#x41", U'A'},        {"#X1f600", U'\U0001F600'},
      {"#0", 0},        {"#xD800", 0},         {"#x110000", 0},       {"#99999999999999999999", 0},
      {"nbsp", 0},      {"#", 0},              {"#x", 0},             {"#12a", 0},
      {"Amp", 0},       {"#x10FFFF", U'\U0010FFFF'},
  };
  for (const RefCase& c : refs) {
    auto got = ref_char(c.name);
    if (c.want) {
      EXPECT_EQ(got, std::optional<char32_t>(c.want)) << c.name;
    } else {
      EXPECT_FALSE(got) << c.name;
    }
  }
  struct Case {
    const char* raw;
    const char* want;  // nullptr: fails
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"&lt;b&gt; &amp;amp;", "<b> &amp;"},  // one level only
      {"&#x1F600;!", "\xF0\x9F\x98\x80!"},
      {"a&#1234;", "a\xD3\x92"},
      {"x & y", nullptr},
      {"&amp", nullptr},
      {"&foo;", nullptr},
      {"&#xD800;", nullptr},
  };
  for (const Case& c : cases) {
    std::string scratch = "old";
    auto got = unescape(c.raw, scratch);
    if (c.want) {
      ASSERT_TRUE(got) << c.raw;
      EXPECT_EQ(*got, c.want) << c.raw;
    } else {
      EXPECT_FALSE(got) << c.raw;
    }
  }
  std::string out = "<";
  EXPECT_TRUE(unescape_append("&quot;q&apos;", out));
  EXPECT_EQ(out, "<\"q'");

  // A reference event gives its character; a character reference says so.
  Reader r("<t>&#x263A;&lt;&foo;</t>");
  r.next();
  auto a = r.next(), b = r.next(), c = r.next();
  ASSERT_TRUE(a && b && c);
  EXPECT_TRUE(a->is_char_ref());
  EXPECT_EQ(a->ref(), std::optional<char32_t>(U'\u263A'));
  EXPECT_FALSE(b->is_char_ref());
  EXPECT_EQ(b->ref(), std::optional<char32_t>(U'<'));
  EXPECT_FALSE(c->ref());
}

TEST(XmlReader, MalformedInputStopsAtTheFault) {
  struct Case {
    Mode mode;
    const char* xml;
    std::size_t offset;
    const char* message;
  };
  const Mode S = Mode::Strict, L = Mode::Lenient;
  const Case cases[] = {
      // tags
      {S, "<a><b></a></b>", 6, "mismatched end tag"},
      {S, "<a>x</a></a>", 8, "end tag without open element"},
      {L, "<a>x</a></a>", 8, "end tag without open element"},
      {S, "<a><b>", 3, "element not closed"},
      {S, "<a x='1'", 0, "unterminated start tag"},
      {L, "<a x='1'", 0, "unterminated start tag"},
      {S, "<a x='1></a>", 0, "unterminated attribute value"},
      {L, "<a x='1></a>", 0, "unterminated start tag"},
      {S, "<a></a", 3, "unterminated end tag"},
      {S, "<a></a b>", 3, "bad end tag"},
      {S, "<a></>", 3, "bad end tag"},
      {S, "a < b", 2, "bad element name"},
      {L, "<a>1 <2</a>", 5, "bad element name"},
      {S, "x<", 1, "unterminated markup"},
      {S, "<a b></a>", 3, "attribute without value"},
      {S, "<a b=c></a>", 3, "unquoted attribute value"},
      {S, "<a b='1'c='2'/>", 8, "bad character in start tag"},
      {S, "<a b='<'/>", 3, "'<' in attribute value"},
      {S, "<a b='x&y'/>", 7, "malformed reference in attribute value"},
      {S, "<a 1b='x'/>", 3, "bad attribute name"},
      {S, "<a b='1' / >", 9, "expected '>' after '/'"},
      {S, "<a", 0, "unterminated start tag"},
      // references
      {S, "<a>AT&T</a>", 5, "malformed reference"},
      {S, "<a>& b;</a>", 3, "malformed reference"},
      {S, "<a>&#x;</a>", 3, "malformed reference"},
      {S, "<a>&#12a;</a>", 3, "malformed reference"},
      {S, "<a>x&amp", 4, "unterminated reference"},
      // comments, CDATA, PIs, declarations
      {S, "<!-- a -- b -->", 0, "'--' inside comment"},
      {S, "<a><!-- x </a>", 3, "unterminated comment"},
      {L, "<a><!-- x </a>", 3, "unterminated comment"},
      {S, "<a><![CDATA[x]]</a>", 3, "unterminated CDATA section"},
      {S, "<a><![CDAT", 3, "unterminated markup"},
      {S, "<a><!ELEMENT a></a>", 3, "bad markup declaration"},
      {S, "<a><?pi x</a>", 3, "unterminated processing instruction"},
      {S, "<? x?>", 0, "bad processing instruction"},
      {S, "<?pi\"x\"?>", 0, "bad processing instruction"},
      {S, " <?xml version='1.0'?><a/>", 1, "XML declaration not at the start"},
      {S, "<a/><!DOCTYPE a>", 4, "DOCTYPE after the first element"},
      {S, "<!DOCTYPE a [<!ENTITY e 'x'>", 0, "unterminated DOCTYPE"},
  };
  for (const Case& c : cases) {
    Reader r(c.xml, c.mode);
    std::size_t last_end = r.pos();
    while (auto ev = r.next()) last_end = ev->span.end;
    ASSERT_TRUE(r.error()) << c.xml;
    EXPECT_EQ(r.error()->offset, c.offset) << c.xml;
    EXPECT_STREQ(r.error()->message, c.message) << c.xml;
    EXPECT_EQ(r.pos(), last_end) << c.xml;  // pos() stays after the last good event
    EXPECT_FALSE(r.next()) << c.xml;        // stopped for good
    EXPECT_TRUE(r.error()) << c.xml;
  }
  const Error e{"mismatched end tag", 6};
  EXPECT_EQ(e.text(), "mismatched end tag at byte 6");
}

TEST(XmlReader, LenientMode) {
  struct Case {
    const char* xml;
    const char* want;
  };
  const Case cases[] = {
      // An end tag closes the innermost element whatever its name.
      {"<a><b>x</c>y</a>", "S(a) S(b) T(x) E(c) T(y) E(a)"},
      // Elements still open at the end are not an error.
      {"<a><b>text", "S(a) S(b) T(text)"},
      // A stray '&' is text; well-formed references around it are still events.
      {"<a>AT&T &amp; & x</a>", "S(a) T(AT&T ) R(amp) T( & x) E(a)"},
      {"<a>&</a>", "S(a) T(&) E(a)"},
      {"<a>x&amp</a>", "S(a) T(x&amp) E(a)"},
      // Attributes are read on demand: broken ones do not stop the reader.
      {"<a b c=1 d='2' e=\"3\"/>", "M(a)"},
      {"<a x='1' x='2'>", "S(a)"},
      // The declaration is accepted anywhere; a DOCTYPE after the root too.
      {"<a/><?xml version='1.0'?><!DOCTYPE a>", "M(a) D( version='1.0') Y( a)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dump(c.xml, Mode::Lenient), c.want) << c.xml;
    EXPECT_EQ(concat_spans(c.xml, Mode::Lenient), c.xml) << c.xml;
  }

  // The iterator steps over malformed attributes and keeps the well-formed ones, in order,
  // repeated names included.
  Reader r("<a b c=1 d='2' \"junk\" 9z e = \"3\" x='1' x='2' g=>", Mode::Lenient);
  auto ev = r.next();
  ASSERT_TRUE(ev);
  std::vector<std::string> got;
  for (const Attr& a : ev->attrs()) got.push_back(std::string(a.name) + "=" + std::string(a.raw));
  EXPECT_EQ(got, (std::vector<std::string>{"d=2", "e=3", "x=1", "x=2"}));
  EXPECT_EQ(ev->attr("x")->raw, "1");
}

TEST(XmlReader, ReadToEndGivesTheInnerSpan) {
  const std::string xml = "<m:oMath a='1'><m:r><m:t>x&lt;</m:t></m:r><m:r/></m:oMath><w:t>after</w:t>";
  for (Mode mode : {Mode::Strict, Mode::Lenient}) {
    Reader r(xml, mode);
    auto start = r.next();
    ASSERT_TRUE(start);
    auto inner = r.read_to_end();
    ASSERT_TRUE(inner);
    EXPECT_EQ(xml.substr(inner->begin, inner->size()), "<m:r><m:t>x&lt;</m:t></m:r><m:r/>");
    EXPECT_EQ(r.pos(), xml.find("<w:t>"));
    EXPECT_EQ(r.depth(), 0u);
    auto next = r.next();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->name, "w:t");
  }
  // An empty element has no inner part; with nothing open there is nothing to read.
  Reader e("<a></a>");
  e.next();
  EXPECT_EQ(e.read_to_end(), (Span{3, 3}));
  EXPECT_FALSE(e.read_to_end());
  // Cut input: nothing, and strict says why.
  Reader cut("<a><b>x");
  cut.next();
  EXPECT_FALSE(cut.read_to_end());
  ASSERT_TRUE(cut.error());
  EXPECT_STREQ(cut.error()->message, "element not closed");
  Reader cut_lenient("<a><b>x", Mode::Lenient);
  cut_lenient.next();
  EXPECT_FALSE(cut_lenient.read_to_end());
  EXPECT_FALSE(cut_lenient.error());
}

TEST(XmlReader, ByteOrderMark) {
  const std::string xml = "\xEF\xBB\xBF<?xml version='1.0'?><a>\xEF\xBB\xBF</a>";
  Reader r(xml);
  EXPECT_EQ(r.pos(), 3u);
  auto decl = r.next();
  ASSERT_TRUE(decl);
  EXPECT_EQ(decl->kind, Kind::Decl);  // the declaration still counts as at the start
  EXPECT_EQ(decl->span.begin, 3u);
  EXPECT_EQ(concat_spans(xml, Mode::Strict), xml.substr(3));
  EXPECT_EQ(dump(xml), "D( version='1.0') S(a) T(\xEF\xBB\xBF) E(a)");  // only a leading mark is skipped
}

// A whole part is read with one allocation (the reader's initial stack), whatever its size; the
// namespace scopes allocate nothing once they have grown on a first pass.
TEST(XmlReader, NoAllocationPerEvent) {
  const std::filesystem::path path = "/usr/share/pandoc/data/docx/word/styles.xml";
  if (!std::filesystem::exists(path)) GTEST_FAIL() << "pandoc data missing";
  const std::string xml = read_file(path);
  Namespaces ns;
  std::string scratch;
  scratch.reserve(4096);
  auto read_all = [&](Mode mode) {
    Reader r(xml, mode);
    std::size_t events = 0;
    while (auto ev = r.next()) {
      ++events;
      if (ev->kind == Kind::Start || ev->kind == Kind::Empty) {
        ns.enter(*ev);
        for (const Attr& a : ev->attrs()) (void)a.value(scratch);
        (void)ns.element_uri(ev->name);
        if (ev->kind == Kind::Empty) ns.leave();
      } else if (ev->kind == Kind::End) {
        ns.leave();
      }
    }
    return r.error() ? 0 : events;
  };
  read_all(Mode::Strict);  // lets the scopes grow
  for (Mode mode : {Mode::Strict, Mode::Lenient}) {
    const std::size_t before = g_allocations.load();
    const std::size_t events = read_all(mode);
    const std::size_t allocations = g_allocations.load() - before;
    EXPECT_GT(events, 500u);
    EXPECT_LE(allocations, 1u);
  }
}

// Real parts: every XML part of python-docx's template and of pandoc's reference document reads
// to the end without error, its spans give the part back byte for byte, and its elements,
// attributes and decoded text agree with Python's own XML parser.
TEST(XmlReader, RealWordprocessingParts) {
  const std::string python = "/usr/bin/python3";
  const std::string docx = "/usr/lib/python3/dist-packages/docx/templates/default.docx";
  const std::filesystem::path pandoc = "/usr/share/pandoc/data/docx";
  if (!std::filesystem::exists(python) || !std::filesystem::exists(docx) || !std::filesystem::exists(pandoc))
    GTEST_FAIL() << "python3-docx or pandoc data missing";

  struct Part {
    std::string name, xml;
  };
  auto tmp = std::filesystem::temp_directory_path() / fmt::format("zaza-xml-test-{}", ::getpid());
  std::filesystem::create_directories(tmp / "default");
  run("unzip -q -o '" + docx + "' -d '" + (tmp / "default").string() + "'");
  std::vector<Part> parts;
  for (const auto& root : {tmp / "default", pandoc}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      auto ext = entry.path().extension();
      if (entry.is_regular_file() && (ext == ".xml" || ext == ".rels"))
        parts.push_back({entry.path().string(), read_file(entry.path())});
    }
  }
  ASSERT_GE(parts.size(), 20u);
  bool saw_document = false;

  // Python's view of each part: elements, attributes other than namespace declarations, and the
  // text inside the root element with references decoded.
  const char* script =
      "import json,sys,xml.etree.ElementTree as ET\n"
      "out=[]\n"
      "for p in sys.argv[1:]:\n"
      "  r=ET.parse(p).getroot(); els=list(r.iter())\n"
      "  out.append([len(els),sum(len(e.attrib) for e in els),''.join(r.itertext())])\n"
      "print(json.dumps(out))\n";
  std::string args;
  for (const Part& part : parts) args += " '" + part.name + "'";
  std::ofstream(tmp / "count.py") << script;
  auto expected = nlohmann::json::parse(run(python + " '" + (tmp / "count.py").string() + "'" + args));
  std::filesystem::remove_all(tmp);
  ASSERT_EQ(expected.size(), parts.size());

  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    saw_document |= part.name.ends_with("word/document.xml");
    for (Mode mode : {Mode::Strict, Mode::Lenient}) {
      std::size_t events = 0;
      EXPECT_EQ(concat_spans(part.xml, mode, &events), part.xml) << part.name;
      EXPECT_GT(events, 2u) << part.name;
    }
    Reader r(part.xml);
    std::size_t elements = 0, attributes = 0;
    std::string text, scratch;
    while (auto ev = r.next()) {
      if (ev->kind == Kind::Start || ev->kind == Kind::Empty) {
        ++elements;
        for (const Attr& a : ev->attrs()) {
          if (a.name != "xmlns" && !a.name.starts_with("xmlns:")) ++attributes;
          EXPECT_TRUE(a.normalized(scratch)) << part.name << " " << a.name;
        }
      } else if (r.depth() > 0 && (ev->kind == Kind::Text || ev->kind == Kind::CData)) {
        std::string t(ev->text);
        if (ev->kind == Kind::Text) {  // the XML end-of-line rule, which the raw text keeps
          for (std::size_t k; (k = t.find("\r\n")) != std::string::npos;) t.erase(k, 1);
          std::replace(t.begin(), t.end(), '\r', '\n');
        }
        text += t;
      } else if (r.depth() > 0 && ev->kind == Kind::Ref) {
        ASSERT_TRUE(unescape_append(part.xml.substr(ev->span.begin, ev->span.size()), text)) << part.name;
      }
    }
    EXPECT_FALSE(r.error()) << part.name << ": " << r.error()->text();
    EXPECT_EQ(elements, expected[i][0].get<std::size_t>()) << part.name;
    EXPECT_EQ(attributes, expected[i][1].get<std::size_t>()) << part.name;
    EXPECT_EQ(text, expected[i][2].get<std::string>()) << part.name;
  }
  EXPECT_TRUE(saw_document);
}

// Damaged copies of a real part and of a sample with every construct: the reader never crashes
// or loops, its spans stay contiguous and inside the input, it either reaches the end (and gives
// the input back) or stops with an error inside the input, and whatever strict mode accepts,
// lenient mode reads to the same events.
TEST(XmlReader, RandomMutationsNeverBreakTheReader) {
  std::vector<std::string> seeds = {
      "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?>\n<!DOCTYPE d [<!ENTITY e 'x'><!-- ]> -->]>"
      "<d xmlns:w='u'><w:p w:a=\"1&amp;2\" b='&#x41;'><w:r><w:t xml:space='preserve'> a&lt;b&#233;"
      "</w:t></w:r><![CDATA[<x>]]><!-- note --><?pi data?><w:br/></w:p>tail&foo;</d>",
  };
  const std::filesystem::path pandoc_doc = "/usr/share/pandoc/data/docx/word/document.xml";
  if (std::filesystem::exists(pandoc_doc)) seeds.push_back(read_file(pandoc_doc));

  const std::string specials = "<>&;/!?[]\"'=-#x: \n";
  std::mt19937 rng(20261212);
  auto pick = [&](std::size_t n) { return n == 0 ? std::size_t{0} : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  std::string scratch;
  int completed = 0, failed = 0;
  for (int iter = 0; iter < 3000; ++iter) {
    std::string s = seeds[iter % seeds.size()];
    int ops = 1 + static_cast<int>(pick(4));
    for (int k = 0; k < ops && !s.empty(); ++k) {
      std::size_t at = pick(s.size());
      switch (pick(5)) {
        case 0: s[at] = specials[pick(specials.size())]; break;
        case 1: s[at] = static_cast<char>(pick(256)); break;
        case 2: s.erase(at, 1 + pick(16)); break;
        case 3: s.insert(at, s.substr(pick(s.size()), 1 + pick(24))); break;
        case 4: s.resize(at); break;
      }
    }
    std::vector<std::tuple<Kind, std::size_t, std::size_t>> strict_events;
    bool strict_ok = false;
    for (Mode mode : {Mode::Strict, Mode::Lenient}) {
      Reader r(s, mode);
      std::size_t at = r.pos(), count = 0;
      std::vector<std::tuple<Kind, std::size_t, std::size_t>> events;
      while (auto ev = r.next()) {
        ASSERT_EQ(ev->span.begin, at);
        ASSERT_LT(ev->span.begin, ev->span.end);
        ASSERT_LE(ev->span.end, s.size());
        at = ev->span.end;
        events.emplace_back(ev->kind, ev->span.begin, ev->span.end);
        ASSERT_LT(++count, s.size() + 2);
        if (ev->kind == Kind::Start || ev->kind == Kind::Empty || ev->kind == Kind::Decl) {
          for (const Attr& a : ev->attrs()) {
            ASSERT_FALSE(a.name.empty());
            (void)a.value(scratch);
            (void)a.normalized(scratch);
          }
        } else if (ev->kind == Kind::Text || ev->kind == Kind::CData) {
          (void)unescape(ev->text, scratch);
        } else if (ev->kind == Kind::Ref) {
          (void)ev->ref();
        }
      }
      if (r.error()) {
        ASSERT_LE(r.error()->offset, s.size());
        ++failed;
      } else {
        ASSERT_EQ(at, s.size());
        ++completed;
      }
      if (mode == Mode::Strict) {
        strict_ok = !r.error();
        strict_events = std::move(events);
      } else if (strict_ok) {
        ASSERT_EQ(strict_events, events);
      }
    }
    // Skipping elements whole stays inside the input and ends where the reader stands.
    Reader r(s, iter % 2 ? Mode::Lenient : Mode::Strict);
    while (auto ev = r.next()) {
      if (ev->kind != Kind::Start || pick(3) != 0) continue;
      const std::size_t from = r.pos();
      if (auto inner = r.read_to_end()) {
        ASSERT_EQ(inner->begin, from);
        ASSERT_LE(inner->end, r.pos());
        ASSERT_LE(r.pos(), s.size());
      }
    }
  }
  // The mutations must exercise both outcomes.
  EXPECT_GT(completed, 100);
  EXPECT_GT(failed, 100);
}
