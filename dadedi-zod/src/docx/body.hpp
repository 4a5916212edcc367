// The body reader: one forward pass over the XML of one story (main document, a note, a header or
// footer, text-box content) that turns it into a flat list of layout blocks: paragraphs, tables,
// page and column breaks and section column settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "docx/para.hpp"
#include "docx/styles.hpp"
#include "layout/model.hpp"

namespace dadedi_zod::docx {

// Mode 0 reads headers, footers and text boxes; any other mode is body mode (the main document
// and the notes), in which section ends and hard page or column breaks become blocks. Bit 0 also
// asks for the page break after a section end that does not continue on the same page.
inline constexpr std::uint32_t kModeBody = 1;

// Never fails: malformed XML ends the reading with the blocks finished so far. Without a context
// no list labels are made; with one for a header or footer, no list labels either.
std::vector<Block> parse_blocks_mode(std::string_view xml, const DocDefaults& defaults, const Styles& styles,
                                     const Theme& theme, std::uint32_t mode, std::optional<PartCtx> ctx);

// The same, also giving for every paragraph of the result, in depth-first order through table
// cells (not into text boxes), the byte offset of the w:p tag it was read from. A paragraph split
// at a hard page break gives two paragraphs with one offset.
std::vector<Block> parse_blocks_with_sources(std::string_view xml, const DocDefaults& defaults, const Styles& styles,
                                             const Theme& theme, std::uint32_t mode, std::optional<PartCtx> ctx,
                                             std::vector<std::uint64_t>& para_sources);

// "AlternateContent", "Choice" or "Fallback" for those local names under the prefix "mc" or "ve";
// nothing for any other name.
std::optional<std::string_view> mc_local(std::string_view qname);

}  // namespace dadedi_zod::docx
