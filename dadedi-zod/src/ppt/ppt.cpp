// Legacy PowerPoint text; see ppt.hpp.
//
// Where a slide's text stands: PowerPoint keeps the text of title and body placeholders in the
// document's slide list (SlideListWithText, type 4080, instance 0: each slide's SlidePersistAtom
// followed by its text atoms) and leaves only a reference in the slide's drawing; the text of
// other shapes is in the slide container (type 1006). LibreOffice leaves the slide list without
// text and writes everything into the slide container. So each slide takes the text of its slide
// list entry, then the text atoms of its container, found through the persist directory that the
// last edit of the "Current User" stream names.
#include "ppt/ppt.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string_view>

#include "vuzudizuv/doc/encoding.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/cfb/cfb.hpp"

namespace dadedi_zod::ppt {
namespace {

using Span = std::span<const std::uint8_t>;
namespace u8 = zaza::base::utf8;

constexpr std::uint32_t kMaxDepth = 24;
constexpr std::uint16_t kDocument = 1000, kSlide = 1006, kSlidePersist = 1011, kSlideList = 4080;
constexpr std::uint16_t kTextChars = 4000, kTextBytes = 4008, kUserEdit = 4085, kPersistDir = 6002;
// Edits followed back through the persist directories: real files have a few.
constexpr std::size_t kMaxEdits = 4096;

std::uint16_t u16_at(Span b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); }
std::uint32_t u32_at(Span b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

struct Record {
  std::uint16_t version = 0;  // low 4 bits of the first field; 0xF marks a container
  std::uint16_t instance = 0;
  std::uint16_t type = 0;
  std::size_t offset = 0;  // of the header, in the sequence
  Span body;               // cut at the end of the sequence
};

// The records of a sequence in order; a body that runs past the end is cut there.
template <class F>
void for_each_record(Span seq, F&& f) {
  std::size_t at = 0;
  while (seq.size() - at >= 8) {
    Record r;
    const std::uint16_t vi = u16_at(seq, at);
    r.version = vi & 0xF;
    r.instance = vi >> 4;
    r.type = u16_at(seq, at + 2);
    r.offset = at;
    const std::size_t len = std::min<std::size_t>(u32_at(seq, at + 4), seq.size() - at - 8);
    r.body = seq.subspan(at + 8, len);
    f(r);
    at += 8 + len;
  }
}

void add_char(std::string& text, char32_t c) {
  if (c == 0x0B || c == 0x0D) {
    text += '\n';
  } else if (c >= 0x20 || c == '\t' || c == '\n') {
    u8::append(text, c);
  }
}

// A text atom's characters, then a line feed. UTF-16 pairs make one character; a lone surrogate
// becomes U+FFFD.
void atom_text(const Record& r, std::string& text) {
  if (r.type == kTextChars) {
    const std::size_t n = r.body.size() / 2;
    for (std::size_t i = 0; i < n; ++i) {
      const char32_t u = u16_at(r.body, 2 * i);
      if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
        const char32_t lo = u16_at(r.body, 2 * i + 2);
        if (lo >= 0xDC00 && lo <= 0xDFFF) {
          add_char(text, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
          ++i;
          continue;
        }
      }
      add_char(text, u >= 0xD800 && u <= 0xDFFF ? u8::kReplacement : u);
    }
  } else {
    for (std::uint8_t b : r.body) add_char(text, vuzudizuv_doc::encoding::cp1252(b));
  }
  text += '\n';
}

bool blank(std::string_view text) { return u8::trim_space(text).empty(); }

// The body of the record of `type` that starts at `at`; none when there is no such record.
std::optional<Span> record_at(Span doc, std::size_t at, std::uint16_t type) {
  if (doc.size() < 8 || at > doc.size() - 8 || u16_at(doc, at + 2) != type) return std::nullopt;
  return doc.subspan(at + 8, std::min<std::size_t>(u32_at(doc, at + 4), doc.size() - at - 8));
}

// Persist id → stream offset, from the newest edit back to the first; a newer entry wins. The
// chain of edits may loop and directories may repeat in a crafted file: each edit is visited once
// and at most kMaxPersist entries are read in all.
constexpr std::size_t kMaxPersist = 1u << 20;
std::map<std::uint32_t, std::uint32_t> persist_map(Span doc, std::uint32_t edit, std::uint32_t& doc_ref) {
  std::map<std::uint32_t, std::uint32_t> map;
  std::set<std::uint32_t> seen;
  std::size_t read = 0;
  bool newest = true;
  while (seen.size() < kMaxEdits && seen.insert(edit).second) {
    auto ue = record_at(doc, edit, kUserEdit);
    if (!ue || ue->size() < 20) break;
    if (newest) doc_ref = u32_at(*ue, 16);
    newest = false;
    if (auto d = record_at(doc, u32_at(*ue, 12), kPersistDir)) {
      for (std::size_t at = 0; d->size() - at >= 4 && read < kMaxPersist;) {
        const std::uint32_t head = u32_at(*d, at);
        const std::uint32_t first = head & 0xFFFFF, count = head >> 20;
        at += 4;
        for (std::uint32_t k = 0; k < count && d->size() - at >= 4 && read < kMaxPersist; ++k, at += 4, ++read) {
          map.emplace(first + k, u32_at(*d, at));
        }
      }
    }
    edit = u32_at(*ue, 8);
    if (edit == 0) break;
  }
  return map;
}

// The offset of the current edit, from the "Current User" stream.
std::optional<std::uint32_t> current_edit(const zaza::cfb::File& file) {
  auto cu = file.read("Current User");
  if (!cu || cu->size() < 20) return std::nullopt;
  return u32_at(*cu, 16);
}

struct ListEntry {
  std::uint32_t persist = 0;
  std::string text;
  std::multiset<std::string> atoms;  // each atom's text, to know it again in the slide container
};

// The text atoms of a sequence and its containers, in order, each handed to `f`.
template <class F>
void each_atom(Span seq, std::uint32_t depth, F&& f) {
  if (seq.size() <= 7 || depth > kMaxDepth) return;
  for_each_record(seq, [&](const Record& r) {
    if (r.type == kTextChars || r.type == kTextBytes) f(r);
    else if (r.version == 0xF) each_atom(r.body, depth + 1, f);
  });
}

// The slides' entries of the slide list (instance 0) of a document container.
std::vector<ListEntry> slide_list(Span document) {
  std::vector<ListEntry> out;
  for_each_record(document, [&](const Record& r) {
    if (r.type != kSlideList || r.instance != 0) return;
    for_each_record(r.body, [&](const Record& a) {
      if (a.type == kSlidePersist) out.push_back({a.body.size() >= 4 ? u32_at(a.body, 0) : 0, {}, {}});
      else if ((a.type == kTextChars || a.type == kTextBytes) && !out.empty()) {
        std::string t;
        atom_text(a, t);
        out.back().text += t;
        out.back().atoms.insert(std::move(t));
      }
    });
  });
  return out;
}

// Slide containers of the stream in stream order, as offsets (at any depth up to the limit).
void slide_offsets(Span seq, std::size_t base, std::uint32_t depth, std::vector<std::size_t>& out) {
  if (depth > kMaxDepth) return;
  for_each_record(seq, [&](const Record& r) {
    if (r.type == kSlide) out.push_back(base + r.offset);
    else if (r.version == 0xF) slide_offsets(r.body, base + r.offset + 8, depth + 1, out);
  });
}

// The slide list joined with the slide containers; nothing when the file has no slide list.
std::optional<std::vector<std::string>> listed_slides(const zaza::cfb::File& file, Span doc) {
  std::uint32_t doc_ref = 0;
  std::map<std::uint32_t, std::uint32_t> persist;
  if (auto edit = current_edit(file)) persist = persist_map(doc, *edit, doc_ref);
  std::optional<Span> document;
  if (auto it = persist.find(doc_ref); it != persist.end()) document = record_at(doc, it->second, kDocument);
  if (!document) {
    for_each_record(doc, [&](const Record& r) {
      if (r.type == kDocument && !document) document = r.body;
    });
  }
  std::vector<ListEntry> list = slide_list(document.value_or(Span()));
  if (list.empty()) return std::nullopt;

  std::vector<std::size_t> containers;
  for (const ListEntry& e : list) {
    auto it = persist.find(e.persist);
    containers.push_back(it == persist.end() ? SIZE_MAX : it->second);
  }
  // Without a persist directory, the containers in stream order stand for the list in order.
  if (std::all_of(containers.begin(), containers.end(), [](std::size_t c) { return c == SIZE_MAX; })) {
    std::vector<std::size_t> found;
    slide_offsets(doc, 0, 0, found);
    if (found.size() == list.size()) containers = found;
  }
  std::vector<std::string> out;
  std::set<std::size_t> used;
  // A real file gives each slide its own container, so the slides read the stream about once; a
  // crafted list that points many slides into one large container stops at this budget.
  std::size_t budget = 4 * doc.size() + (1u << 20);
  for (std::size_t i = 0; i < list.size(); ++i) {
    std::string text = std::move(list[i].text);
    if (auto body = record_at(doc, containers[i], kSlide); body && body->size() <= budget && used.insert(containers[i]).second) {
      budget -= body->size();
      // A writer that also copies a placeholder's text into the slide's drawing (PowerPoint
      // leaves a reference there) would show it twice: an atom the list already gave is skipped.
      each_atom(*body, 0, [&](const Record& r) {
        std::string t;
        atom_text(r, t);
        if (auto it = list[i].atoms.find(t); it != list[i].atoms.end()) {
          list[i].atoms.erase(it);
        } else {
          text += t;
        }
      });
    }
    out.push_back(std::move(text));
  }
  return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ppt_document(std::span<const std::uint8_t> bytes) {
  auto file = zaza::cfb::File::open(bytes);
  if (!file) return std::nullopt;
  auto doc = file->read("PowerPoint Document");
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

void walk(std::span<const std::uint8_t> seq, std::string& text, std::uint32_t depth) {
  each_atom(seq, depth, [&](const Record& r) { atom_text(r, text); });
}

void collect_slides(std::span<const std::uint8_t> seq, std::vector<std::string>& out, std::uint32_t depth) {
  if (depth > kMaxDepth) return;
  for_each_record(seq, [&](const Record& r) {
    if (r.type == kSlide) {
      std::string text;
      walk(r.body, text, 0);
      out.push_back(std::move(text));
    } else if (r.version == 0xF) {
      collect_slides(r.body, out, depth + 1);
    }
  });
}

std::vector<std::string> extract_ppt_slides(std::span<const std::uint8_t> bytes) {
  auto file = zaza::cfb::File::open(bytes);
  if (!file) return {};
  auto stream = file->read("PowerPoint Document");
  if (!stream) return {};
  const Span doc(*stream);
  std::vector<std::string> texts;
  if (auto listed = listed_slides(*file, doc)) {
    texts = std::move(*listed);
  } else {
    collect_slides(doc, texts, 0);
  }
  std::erase_if(texts, [](const std::string& t) { return blank(t); });
  if (!texts.empty()) return texts;
  std::string all;
  walk(doc, all, 0);
  if (blank(all)) return {};
  return {std::move(all)};
}

}  // namespace dadedi_zod::ppt
