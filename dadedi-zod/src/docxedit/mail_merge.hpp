// Mail merge: one DOCX holding a copy of the document per data record, each copy changed by its
// record's edit ops, every copy starting on a new page.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "docx/package.hpp"

namespace dadedi_zod::docx {

inline constexpr std::size_t kMaxMergeRecords = 2000;

// `records` are op texts (line form), one per copy in output order; 1 to kMaxMergeRecords.
Result<Bytes> mail_merge_docx(ByteView package, const std::vector<std::string>& records);

}  // namespace dadedi_zod::docx
