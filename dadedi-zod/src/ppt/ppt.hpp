// The text of legacy PowerPoint 97–2003 presentations (.ppt), one text per slide. The file is a
// compound file whose "PowerPoint Document" stream is a tree of records. A slide's text stands in
// two places: the slide list of the document (placeholder text, as PowerPoint writes it) and the
// slide's own container (text boxes, and every text as LibreOffice writes it); both are read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dadedi_zod::ppt {

// One text per slide that has text, in presentation order; empty when the file cannot be read or
// holds no text. A file whose slides give nothing but whose other records hold text gives one
// text with all of it.
std::vector<std::string> extract_ppt_slides(std::span<const std::uint8_t> bytes);

// The "PowerPoint Document" stream; none when the bytes are no compound file or lack it.
std::optional<std::vector<std::uint8_t>> ppt_document(std::span<const std::uint8_t> bytes);

// Appends one text for every slide container (record type 1006) in a record sequence, in stream
// order; containers nested deeper than 24 levels are not read.
void collect_slides(std::span<const std::uint8_t> seq, std::vector<std::string>& out, std::uint32_t depth);
// Appends the text atoms of a record sequence and its containers, each followed by a line feed.
void walk(std::span<const std::uint8_t> seq, std::string& text, std::uint32_t depth);

}  // namespace dadedi_zod::ppt
