// Saving the edited document: the op stream of a session becomes a new DOCX package. Table ops
// are applied to the table XML first; then only the paragraphs that text ops touched are written
// again from the edited model paragraphs, every other byte of word/document.xml is copied, the
// numbering definitions, comments, notes and hyperlink relationships the edits need are added,
// and every other part is copied raw; word/document.xml is written last.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "docx/package.hpp"
#include "layout/model.hpp"

namespace dadedi_zod::docx {

// `blocks` are the body blocks after the same ops were replayed on them; `base_count` is the
// number of paragraphs before the ops. With `para_spans` (the loader's map from body paragraph to
// paragraph span) a document whose paragraphs and spans differ is saved through that map when
// the stream holds no table op.
Result<Bytes> save_docx(ByteView package, std::string_view doc_xml, std::string_view ops, const std::vector<Block>& blocks,
                        std::uint64_t base_count, const std::vector<std::uint32_t>* para_spans = nullptr);

// Every body paragraph in flat paragraph order: table cells row by row, no text boxes, no notes.
void walk(const std::vector<Block>& blocks, std::vector<const Para*>& out);

}  // namespace dadedi_zod::docx
