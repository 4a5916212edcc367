// Comment definitions; see comments.hpp.
#include "docx/comments.hpp"

#include <map>
#include <utility>

#include "docx/para.hpp"
#include "docx/part_text.hpp"
#include "docx/read_util.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/xml/reader.hpp"

namespace dadedi_zod::docx {
namespace {

namespace xml = zaza::xml;
using util::attr;

// A comment text longer than this is cut: the pane shows a card, not a document.
constexpr std::size_t kMaxCommentText = 20000;
// Comments past this count are skipped with their content.
constexpr std::size_t kMaxComments = 100000;

}  // namespace

// Works in two passes. The first reads the comments and notes in by_para which comment ends with
// which paragraph id; the second follows those ids to set done and parent, because the extended
// part knows comments just by paragraph.
std::vector<CommentInfo> read_comments(ByteView package) {
  std::vector<CommentInfo> out;
  const std::optional<std::string> part = read_xml_part(package, "word/comments.xml");
  if (!part) return out;
  // The paragraph id of each comment's last paragraph, which the extended part names.
  std::map<std::string, std::size_t> by_para;
  xml::Reader reader(*part, xml::Mode::Lenient);
  CommentInfo* cur = nullptr;
  bool in_text = false;
  bool first_para = true;
  std::optional<std::string> last_para_id;
  while (auto ev = reader.next()) {
    const bool start = ev->kind == xml::Kind::Start, empty = ev->kind == xml::Kind::Empty;
    if ((start || empty) && ev->name == "w:comment") {
      // While cur is null the content is passed over, so a comment that is refused below leaves no
      // text in the one before it.
      cur = nullptr;
      const auto id = attr(*ev, "w:id");
      const auto model_id = id ? comment_model_id(*id) : std::nullopt;
      if (!model_id || out.size() >= kMaxComments || empty) continue;
      CommentInfo c;
      c.id = *model_id;
      c.author = attr(*ev, "w:author").value_or(std::string());
      c.initials = attr(*ev, "w:initials").value_or(std::string());
      c.date = attr(*ev, "w:date").value_or(std::string());
      out.push_back(std::move(c));
      // push_back may move the elements, so the pointer is taken anew after each one and dropped
      // at the comment's end.
      cur = &out.back();
      first_para = true;
      last_para_id.reset();
    } else if (ev->kind == xml::Kind::End && ev->name == "w:comment") {
      // An index is stored rather than a pointer, since out can still grow. Should two comments
      // end with the same id, the later one takes it.
      if (cur && last_para_id) by_para[*last_para_id] = static_cast<std::size_t>(cur - out.data());
      cur = nullptr;
    } else if (!cur) {
      continue;
    } else if ((start || empty) && ev->name == "w:p") {
      // The line break goes between paragraphs: two paragraphs "a" and "b" give "a\nb", with none
      // at the start or end.
      if (!first_para) cur->text += '\n';
      first_para = false;
      // A paragraph without an id keeps the one seen before it.
      if (auto pid = attr(*ev, "w14:paraId")) last_para_id = std::move(pid);
    } else if (start && ev->name == "w:t") {
      in_text = true;
    } else if (ev->kind == xml::Kind::End && ev->name == "w:t") {
      in_text = false;
    } else if ((start || empty) && ev->name == "w:tab") {
      cur->text += '\t';
    } else if (in_text && cur->text.size() < kMaxCommentText) {
      if (ev->kind == xml::Kind::Text || ev->kind == xml::Kind::CData) {
        // A piece that is not valid UTF-8 is dropped whole, which keeps the text valid.
        if (zaza::base::utf8::valid(ev->text)) cur->text += ev->text;
      } else if (ev->kind == xml::Kind::Ref) {
        if (auto c = ev->ref()) zaza::base::utf8::append(cur->text, *c);
      }
    }
  }
  for (CommentInfo& c : out) {
    if (c.text.size() > kMaxCommentText) c.text = std::string(zaza::base::utf8::first_chars(c.text, kMaxCommentText));
  }

  const std::optional<std::string> ext = read_xml_part(package, "word/commentsExtended.xml");
  // Without the extended part the comments keep done as false and have no parent.
  if (!ext) return out;
  xml::Reader er(*ext, xml::Mode::Lenient);
  while (auto ev = er.next()) {
    if ((ev->kind != xml::Kind::Start && ev->kind != xml::Kind::Empty) || ev->name != "w15:commentEx") continue;
    const auto pid = attr(*ev, "w15:paraId");
    const auto it = pid ? by_para.find(*pid) : by_para.end();
    if (it == by_para.end()) continue;
    CommentInfo& c = out[it->second];
    c.done = attr(*ev, "w15:done") == "1";
    if (const auto parent = attr(*ev, "w15:paraIdParent")) {
      const auto p = by_para.find(*parent);
      // A comment named as its own parent stays a top-level one; otherwise folded_comment_texts
      // would leave it out.
      if (p != by_para.end() && p->second != it->second) c.parent = out[p->second].id;
    }
  }
  return out;
}

std::map<std::int32_t, std::string> folded_comment_texts(const std::vector<CommentInfo>& comments) {
  std::map<std::int32_t, std::string> texts;
  for (const CommentInfo& c : comments) {
    // Top-level comments are entered first, in a loop of their own, so that an answer finds its
    // parent even when it stands before it in the part. Comments with the same id have their texts
    // joined.
    if (!c.parent) texts[c.id] += c.text;
  }
  for (const CommentInfo& c : comments) {
    // An answer is added when its parent has an entry, that is, when the parent itself answers
    // none.
    if (c.parent && texts.count(*c.parent)) texts[*c.parent] += "\n↳ " + c.author + ": " + c.text;
  }
  return texts;
}

}  // namespace dadedi_zod::docx
