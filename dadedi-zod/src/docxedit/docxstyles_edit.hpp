// The style editor and the style list: create, change or delete one paragraph, character or
// table style of word/styles.xml (or a set of them in one request), and list the styles of a
// package for the style gallery. Part XML is edited as text with the element toolkit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "docx/package.hpp"

namespace dadedi_zod::docxstyles {

using docx::ByteView;
using docx::Bytes;
using zaza::base::Result;

// One style request. `id`, `based` and `next` are used normalized (see normalize_style_id).
struct StyleSpec {
  std::string op;  // "delete" deletes; anything else creates or changes
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> type;  // "character" or "table"; anything else is a paragraph style
  std::optional<std::string> based, next;
  std::optional<std::string> font;
  std::optional<std::uint32_t> sz;  // half-points
  std::optional<bool> b, i, u;
  std::optional<std::string> color;
  std::optional<std::string> jc;
  std::optional<std::int32_t> before, after, line, ind, first;  // twips; line in 240ths
  std::optional<std::uint32_t> bsz;                              // eighths of a point; 0: no borders

  // The record as an object or an array in the order above; the message names the fault.
  static Result<StyleSpec> read(const nlohmann::json& value);
};

// The first 40 ASCII letters and digits of the text, everything else dropped.
std::string normalize_style_id(std::string_view text);

// The package with the style request applied: one spec (a JSON object), or a set (a JSON array)
// whose first 40 specs are applied in order, all or none.
Result<Bytes> apply_style_docx(ByteView package, std::string_view spec_text);
// The styles part with one spec applied.
Result<std::string> apply_style_xml(std::string_view styles, const StyleSpec& spec);
// The paragraph, character and table styles of the package as a compact JSON array; "[]" when
// there are none or no styles part.
std::string list_styles_json(ByteView package);

}  // namespace dadedi_zod::docxstyles
