// The frame of a written package, below the writer's state so that the steps carrying parts
// into it can name it alone: the package kinds, relationships, content types and the archive
// members in order.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "vuzudizuv/docx/xml.hpp"

namespace vuzudizuv_docx::write {

// The package kind; the odd values can hold macros. Only the main part's content type differs.
enum class Flavor : std::uint8_t { Document = 0, MacroDocument = 1, Template = 2, MacroTemplate = 3 };

// The fixed XML declaration that begins every part (with its line feed, 56 bytes).
inline constexpr std::string_view kXmlDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

struct Relationship {
  std::string id;
  std::string type;
  std::string target;
  bool external = false;
};

// The relationships of one part, ids rId1, rId2 ... in order of first use; one id per
// (type, target, external) triple.
struct PartRels {
  std::vector<Relationship> rels;
  std::map<std::tuple<std::string, std::string, bool>, std::string> lookup;

  std::string add(std::string_view type, std::string_view target, bool external);
  void add_with_id(std::string_view id, std::string_view type, std::string_view target, bool external);
  bool empty() const { return rels.empty(); }
  std::string xml() const;
};

using Entries = std::vector<std::pair<std::string, std::string>>;    // archive members in order
using Overrides = std::vector<std::pair<std::string, std::string>>;  // "/name", content type

// Appends the part (its .rels first when it has relationships) and its content-type override.
void push_part(Entries& entries, Overrides& overrides, std::string name, std::string bytes, std::string_view content_type,
               const PartRels& rels);
std::string content_type_for(std::string_view name);
std::string content_types_xml(const std::map<std::string, std::string>& defaults, const Overrides& overrides);

namespace package {
// A ZIP of the entries in order: pictures stored, the rest deflated, every entry dated 1980-01-01.
DocxResult<std::vector<std::uint8_t>> zip_entries(const Entries& entries);
}  // namespace package

}  // namespace vuzudizuv_docx::write
