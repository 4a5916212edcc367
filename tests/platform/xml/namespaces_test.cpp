// Tests of namespace scopes over the reader's events.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "zaza/xml/namespaces.hpp"

using namespace zaza::xml;

namespace {

// For each element of the text, "name=uri" of the element and then of each attribute, with "-"
// for no namespace.
std::string resolve_all(std::string_view xml) {
  Reader r(xml);
  Namespaces ns;
  std::string out;
  while (auto ev = r.next()) {
    if (ev->kind == Kind::End) {
      ns.leave();
      continue;
    }
    if (ev->kind != Kind::Start && ev->kind != Kind::Empty) continue;
    ns.enter(*ev);
    out += out.empty() ? "" : " ";
    out += std::string(ev->name) + "=" + std::string(ns.element_uri(ev->name).value_or("-"));
    for (const Attr& a : ev->attrs()) {
      if (a.name == "xmlns" || a.name.starts_with("xmlns:")) continue;
      out += "," + std::string(a.name) + "=" + std::string(ns.attribute_uri(a.name).value_or("-"));
    }
    if (ev->kind == Kind::Empty) ns.leave();
  }
  EXPECT_FALSE(r.error()) << xml;
  EXPECT_EQ(ns.depth(), 0u) << xml;
  return out;
}

}  // namespace

TEST(XmlNamespaces, ScopesDefaultsAndUndeclaring) {
  struct Case {
    const char* xml;
    const char* want;
  };
  const Case cases[] = {
      // A prefix means its binding, whatever letters it uses; unprefixed attributes have none.
      {"<x:p xmlns:x='W' a='1' x:b='2'/>", "x:p=W,a=-,x:b=W"},
      // The default namespace covers unprefixed elements only, and can be undeclared.
      {"<p xmlns='D'><q a='1'/><r xmlns=''/><s/></p>", "p=D q=D,a=- r=- s=D"},
      // Inner declarations shadow outer ones until their element ends, Empty elements included.
      {"<a:r xmlns:a='1'><a:s xmlns:a='2'/><a:t xmlns:a='3'><a:u/></a:t><a:v/></a:r>",
       "a:r=1 a:s=2 a:t=3 a:u=3 a:v=1"},
      // Undeclared prefixes resolve to nothing; xml is always bound.
      {"<u:p xml:space='preserve'/>", "u:p=-,xml:space=http://www.w3.org/XML/1998/namespace"},
      // Values are decoded and normalised like any attribute value.
      {"<a:p xmlns:a='urn:a&amp;b&#x43;'/>", "a:p=urn:a&bC"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_all(c.xml), c.want) << c.xml;
  Namespaces ns;
  ns.leave();  // an extra leave() is harmless
  EXPECT_EQ(ns.uri("xmlns"), std::optional<std::string_view>(kXmlnsNamespace));
  EXPECT_FALSE(ns.uri(""));
}

TEST(XmlNamespaces, RealDocumentUsesItsDeclarations) {
  const std::filesystem::path doc = "/usr/share/pandoc/data/docx/word/document.xml";
  if (!std::filesystem::exists(doc)) GTEST_FAIL() << "pandoc data missing";
  std::ifstream in(doc, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string xml = ss.str();
  Reader r(xml);
  Namespaces ns;
  std::size_t paragraphs = 0;
  while (auto ev = r.next()) {
    if (ev->kind == Kind::Start || ev->kind == Kind::Empty) {
      ns.enter(*ev);
      auto uri = ns.element_uri(ev->name);
      ASSERT_TRUE(uri) << ev->name;
      if (ev->local() == "p" && *uri == "http://schemas.openxmlformats.org/wordprocessingml/2006/main") ++paragraphs;
      if (ev->kind == Kind::Empty) ns.leave();
    } else if (ev->kind == Kind::End) {
      ns.leave();
    }
  }
  EXPECT_FALSE(r.error());
  EXPECT_GT(paragraphs, 10u);
}
