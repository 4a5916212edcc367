// Page geometry and header/footer references of a main document part, found by text search over
// the section properties (not by a parse), the way the loader has always read them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "layout/model.hpp"

namespace dadedi_zod::docx {

struct PageGeometry {
  PageGeom geom;  // its header_dist and footer_dist are filled too
  float header_dist = 150.0f;
  float footer_dist = 150.0f;
};

// The governing section's page setup; an empty text gives a Letter page with 1-inch margins.
PageGeometry page_geometry(std::string_view doc_xml);

// The relationship id of the default reference of `kind` ("headerReference", "footerReference"):
// the first untyped or default one in the text, else the first typed one.
std::optional<std::string> sect_ref(std::string_view doc_xml, std::string_view kind);
// The relationship id of the first reference of `kind` whose w:type is `type` ("first", "even").
std::optional<std::string> sect_ref_typed(std::string_view doc_xml, std::string_view kind, std::string_view type);

}  // namespace dadedi_zod::docx
