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
// A merged document larger than the cap on a part is refused with an error of kind `limit`: before
// any copy is built when the least the copies can take passes it, else as soon as it is passed.
Result<Bytes> mail_merge_docx(ByteView package, const std::vector<std::string>& records);

// The least bytes the copies of a merge take in the merged document's body, the separators between
// them included (at most one past the cap on a part): never more than mail_merge_docx writes.
std::uint64_t merge_least_bytes(ByteView package, const std::vector<std::string>& records);

}  // namespace dadedi_zod::docx
