// The comments of a word-processing package as the editor lists them: word/comments.xml read for
// each comment's author, initials, date and text, and word/commentsExtended.xml for which
// comments are done and which answer another.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "docx/package.hpp"

namespace dadedi_zod::docx {

struct CommentInfo {
  std::int32_t id = 0;  // the model id (comment_model_id)
  std::string author, initials, date, text;
  bool done = false;
  // The comment this one answers, when the extended part links them.
  std::optional<std::int32_t> parent;
};

// In the order of the part; nothing when the package has no comments part.
std::vector<CommentInfo> read_comments(ByteView package);

// The text the editor shows for each comment that answers none: its own text with its answers
// folded in, each on a line of its own as "↳ author: text", in the order of the part.
std::map<std::int32_t, std::string> folded_comment_texts(const std::vector<CommentInfo>& comments);

}  // namespace dadedi_zod::docx
