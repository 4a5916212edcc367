// Footnote and endnote reference marks, numbered in the order of first reference, and the text
// watermark of the header parts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "docx/package.hpp"

namespace dadedi_zod::docx {

// Note key (footnote id, or minus the endnote id) → reference mark; an empty mark means the
// note has a custom mark of its own.
using NoteLabels = std::unordered_map<std::int64_t, std::string>;

NoteLabels note_labels(std::string_view doc_xml, std::optional<std::string_view> settings_xml);

// The labels of the document being loaded on this thread (NOTE_LABELS): the loader replaces the
// whole map before it reads the body, and it stays until the next load on the thread.
void install_note_labels(NoteLabels labels);
const NoteLabels& installed_note_labels();
// The installed label of a key, or nothing (the caller then shows the id).
std::optional<std::string> note_label(std::int64_t key);

// The text and colour (already blended with white by the opacity) of the first header part, in
// archive order, that holds a VML text watermark; the text is interned.
std::optional<std::pair<std::string_view, Rgb>> detect_watermark(ByteView package);

}  // namespace dadedi_zod::docx
