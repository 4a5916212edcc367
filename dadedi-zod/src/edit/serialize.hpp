// Paragraph and run serialisation for saving: an edited model paragraph becomes a w:p element
// again. The source paragraph properties are kept with only the changed children replaced, kept
// XML (fragments, objects, verbatim runs) is written back as read, and bookmarks, fields,
// hyperlinks, comment ranges and tracked changes held per run become their elements again.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "layout/model.hpp"

namespace dadedi_zod::docx {

// What every paragraph of one save shares.
struct CommentCtx {
  // Comment id → walk indexes of the first and the last paragraph holding a run with it.
  std::map<std::int32_t, std::pair<std::uint64_t, std::uint64_t>> ranges;
  // Web address → relationship id.
  std::map<std::string, std::string> links;
  std::uint32_t next_rev_id = 970000;
  // The document part the paragraphs were read from: runs left as read are copied from it.
  std::string_view source;
};

// Every comment a run lies in, its own first, without repeats.
std::vector<std::int32_t> run_comments(const DirectFmt& f);
bool has_comment(const DirectFmt& f, std::int32_t id);

// The paragraph's own w:pPr element (its first child), or the empty text.
std::string ppr_of_span(std::string_view para_xml);
// The w:p element of a model paragraph, given the pPr text of the span it comes from.
std::string para_to_xml_c(const Para& para, std::string_view src_ppr, CommentCtx& ctx, std::uint64_t walk_index);
// The source pPr with the children the paragraph's edited bits name replaced.
std::string merge_ppr(const Para& para, std::string_view src_ppr);
// One run's XML with its text from byte `skip` on (may be empty).
std::string run_to_xml(const StyledRun& run, std::size_t skip = 0);
std::string rev_wrap(std::string xml, const StyledRun& run, CommentCtx& ctx);
// The effect switches: on bits as "<w:x/>", off bits as "<w:x w:val=\"0\"/>".
std::string fx_xml(std::uint8_t on, std::uint8_t off);
// Text for XML: malformed UTF-8 becomes U+FFFD, characters XML cannot hold (C0 controls but TAB
// and LF, U+FFFE, U+FFFF) are dropped, & < > escaped and, for attribute values, the double quote.
std::string xml_text(std::string_view text, bool attribute);
// Layout px to twips, rounded half away from zero (saturating).
std::int64_t px_to_twips(float px);

}  // namespace dadedi_zod::docx
