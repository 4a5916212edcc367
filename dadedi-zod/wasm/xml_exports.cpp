// Exports over the XML pull reader: every event of a text with its kind, span and name.
#include <iterator>
#include <string>

#include <fmt/format.h>

#include "exports.hpp"
#include "exports_internal.hpp"
#include "zaza/xml/reader.hpp"

using namespace zaza::wasm;

namespace {

// Indexed by the numeric value of the reader's Kind, so the order here must match that enum; a
// kind added or moved there needs the same change here.
constexpr const char* kKindNames[] = {"start", "end",     "empty", "text",    "ref",
                                      "cdata", "comment", "pi",    "decl",    "doctype"};

}  // namespace

std::int32_t zz_xml_events(const char* xml, std::uint32_t xml_len, std::uint32_t lenient) {
  zaza::xml::Reader reader(text_in(xml, xml_len),
                           lenient ? zaza::xml::Mode::Lenient : zaza::xml::Mode::Strict);
  std::string out;
  std::string scratch;
  // The loop ends both at the end of the text and on an error, so reader.error() has to be asked
  // afterwards.
  while (auto ev = reader.next()) {
    fmt::format_to(std::back_inserter(out), "{} {} {} {}", kKindNames[static_cast<int>(ev->kind)],
                   ev->span.begin, ev->span.end, ev->name);
    if (ev->kind == zaza::xml::Kind::Start || ev->kind == zaza::xml::Kind::Empty) {
      for (const auto& a : ev->attrs()) {
        // An attribute whose value cannot be obtained is listed as <bad> and the listing goes on.
        auto v = a.value(scratch);
        fmt::format_to(std::back_inserter(out), " {}={}", a.name, v ? *v : "<bad>");
      }
    }
    out += '\n';
  }
  // On an error the lines gathered so far are dropped and only the error text is handed over.
  if (reader.error()) return set_error(reader.error()->text());
  return set_result({out.begin(), out.end()});
}
