// The text of an XML part for the readers: size-capped, UTF-8, or UTF-16 with a byte order mark
// (legal XML, which some writers produce) converted to UTF-8. What cannot be read is recorded
// in the loading's budget (layout/limits.hpp), so the user is told instead of seeing a blank page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "docx/package.hpp"

namespace dadedi_zod::docx {

// Nothing when the part is missing (not a fault), over limits::kMaxPartBytes (kCutPartSize), or
// unreadable: bad ZIP data, or text that is neither UTF-8 nor UTF-16 with a BOM (kCutUnreadable).
std::optional<std::string> read_xml_part(ByteView package, std::string_view name);

// Why a readable ZIP archive must be refused as damaged: two entries of one name (readers that
// take different copies would show different documents). Nothing for a sound archive, and for
// bytes that are no archive at all (the openers refuse those with their own messages).
std::optional<std::string> package_damage(ByteView package);

// UTF-16 text with a byte order mark as UTF-8 (its encoding declaration then names UTF-8);
// nothing for anything else.
std::optional<std::string> utf16_xml_to_utf8(std::string_view bytes);

}  // namespace dadedi_zod::docx
