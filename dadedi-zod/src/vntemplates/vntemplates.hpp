// New documents from the Vietnamese administrative forms (official letter, decision, submission,
// report, notice, invitation), from a sheet of address labels and from a DL envelope: a fixed
// main document written into a copy of the blank package, every format direct.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zaza/base/result.hpp"

namespace dadedi_zod::vntemplates {

// The blank package with "word/document.xml" replaced by the document of `id`: one of the six
// form ids ("congvan", "quyetdinh", "totrinh", "baocao", "thongbao", "giaymoi"),
// "labels|TEXT|COLS|ROWS" or "envelope|TO|FROM" (backslash-n in the texts is a line break).
// Errors: "unknown template <id>", or the package writer's error.
zaza::base::Result<std::vector<std::uint8_t>> template_docx(std::span<const std::uint8_t> blank, std::string_view id);

// A label sheet on A4: cols clamped to 1..4, rows to 1..14, every label holding the text's lines.
std::string labels_document_xml(std::string_view text, std::uint32_t cols, std::uint32_t rows);
// A DL envelope (220 x 110 mm): the sender at the top left, the recipient in larger type.
std::string envelope_document_xml(std::string_view to, std::string_view from);
// The main document of a form; nothing for an id that is not one of the six.
std::optional<std::string> template_document_xml(std::string_view id);

}  // namespace dadedi_zod::vntemplates
