// Note labels and watermark detection, both by plain text search.
#include "docx/notes.hpp"

#include <algorithm>
#include <limits>

#include "docx/read_util.hpp"
#include "layout/pagemarks.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/ascii.hpp"
#include "zaza/zip/zip.hpp"

namespace dadedi_zod::docx {

namespace {

using util::element_at;
using util::value_in;

// Reached through a function rather than named across translation units: the compiler's access
// wrappers for such a thread_local trip the null-pointer check of the sanitizer build.
NoteLabels& note_labels_of_thread() {
  thread_local NoteLabels NOTE_LABELS;
  return NOTE_LABELS;
}

// The sign puts both kinds in one map: footnote 2 gets key 2 and endnote 2 gets key -2. The
// default code applies when no number format is given.
struct NoteKind {
  std::string_view ref_tag;
  std::string_view props_tag;
  std::int64_t sign;
  std::uint8_t default_code;
};
// A header part larger than any real one is not searched (the loader skips such parts too).
constexpr std::uint64_t kMaxHeaderBytes = 64ull << 20;

constexpr NoteKind kKinds[] = {
    {"<w:footnoteReference", "<w:footnotePr", 1, 0},
    {"<w:endnoteReference", "<w:endnotePr", -1, 1},
};

// From the first `tag` in `text` up to its closing tag (or the end of the text); nothing without one.
std::optional<std::string_view> props_text(std::string_view text, std::string_view tag) {
  // A missing closing tag is tolerated: the text then runs to the end of what was passed in.
  std::size_t at = text.find(tag);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string close = "</" + std::string(tag.substr(1)) + ">";
  std::size_t end = text.find(close, at);
  return text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
}

// The four references a VML string attribute uses, decoded in one left-to-right pass.
std::string decode_vml_text(std::string_view s) {
  static constexpr std::pair<std::string_view, char> kRefs[] = {
      {"&amp;", '&'}, {"&quot;", '"'}, {"&lt;", '<'}, {"&gt;", '>'}};
  std::string out;
  // Text already written is never looked at again, so "&amp;lt;" gives "&lt;" and not "<". Any
  // other reference is copied unchanged, character by character.
  for (std::size_t i = 0; i < s.size();) {
    bool hit = false;
    if (s[i] == '&') {
      for (auto [ref, c] : kRefs) {
        if (s.substr(i).starts_with(ref)) {
          out.push_back(c);
          i += ref.size();
          hit = true;
          break;
        }
      }
    }
    if (!hit) out.push_back(s[i++]);
  }
  return out;
}

// A missing fill, a colour name not listed here and a "#" value that hex_rgb rejects all give
// silver.
Rgb fill_colour(std::string_view start_tag) {
  constexpr Rgb kSilver{192, 192, 192};
  auto v = value_in(start_tag, " fillcolor=\"");
  if (!v) return kSilver;
  if (v->starts_with('#')) return hex_rgb(v->substr(1)).value_or(kSilver);
  if (*v == "red") return {255, 0, 0};
  if (*v == "gray" || *v == "grey") return {128, 128, 128};
  if (*v == "black") return {0, 0, 0};
  return kSilver;
}

float opacity(std::string_view shape) {
  std::size_t at = shape.find("<v:fill");
  if (at == std::string_view::npos) return 1.0f;
  auto v = value_in(element_at(shape, at), " opacity=\"");
  if (!v) return 1.0f;
  std::string_view t = zaza::base::ascii_trim(*v);
  std::optional<float> o;
  // A trailing "f" means 65536ths, so "32768f" gives 0.5, the same as a plain "0.5". A missing or
  // unreadable value counts as opaque, and the result is held within 0 to 1.
  if (t.ends_with('f')) {
    if (auto n = util::num_f32(std::string(t.substr(0, t.size() - 1)))) o = *n / 65536.0f;
  } else {
    o = util::num_f32(std::string(t));
  }
  return zaza::base::clamp_lo_hi(o.value_or(1.0f), 0.0f, 1.0f);
}

std::optional<std::pair<std::string_view, Rgb>> watermark_of(std::string_view part) {
  constexpr std::string_view kMarker = "PowerPlusWaterMarkObject";
  std::size_t marker = part.find(kMarker);
  if (marker == std::string_view::npos) return std::nullopt;
  // The marker sits inside the shape, so the search goes back to the nearest opening tag and
  // forward to the closing one. This keeps the text path and fill of other shapes in the header
  // out of the lookup.
  std::size_t from = part.rfind("<v:shape", marker);
  if (from == std::string_view::npos) from = marker;
  std::size_t to = part.find("</v:shape>", marker);
  std::string_view shape = part.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from);
  std::size_t tp = shape.find("<v:textpath");
  if (tp == std::string_view::npos) return std::nullopt;
  const std::string decoded = decode_vml_text(value_in(element_at(shape, tp), " string=\"").value_or(""));
  const std::string_view text = zaza::base::ascii_trim(decoded);
  // Text of nothing but white space counts as no watermark.
  if (text.empty()) return std::nullopt;
  Rgb c = fill_colour(element_at(shape, 0));
  const float o = opacity(shape);
  for (std::uint8_t& ch : c) {
    // Blends each channel towards white: a channel of 155 at opacity 0.5 becomes 255 - 100 * 0.5 =
    // 205, and opacity 0 gives plain white.
    const float v = 255.0f - (255.0f - static_cast<float>(ch)) * o;
    ch = static_cast<std::uint8_t>(std::min(zaza::base::round_to_int<std::int32_t>(v), 255));
  }
  // The text is a view into the local decoded string, so it must be interned before it is
  // returned.
  return std::pair{intern(text), c};
}

}  // namespace

NoteLabels note_labels(std::string_view doc, std::optional<std::string_view> settings) {
  NoteLabels out;
  std::string_view section;
  // Only what follows the last section's opening tag is searched for note properties.
  if (std::size_t s = doc.rfind("<w:sectPr"); s != std::string_view::npos) section = doc.substr(s);
  for (const NoteKind& kind : kKinds) {
    std::optional<std::string_view> props = props_text(section, kind.props_tag);
    // The settings count only when the section has no such element at all; one that merely lacks a
    // format or start gets the defaults, not the settings' values.
    if (!props && settings) props = props_text(*settings, kind.props_tag);
    const std::string_view p = props.value_or(std::string_view());

    auto fmt = attr_after(p, "<w:numFmt", "w:val=\"");
    const std::uint8_t code = fmt ? num_fmt_code(*fmt) : kind.default_code;
    std::uint32_t counter = 1;
    if (auto s = util::num_f32(attr_after(p, "<w:numStart", "w:val=\""))) {
      // A start below 1 is raised to 1, and one too large for the counter saturates.
      counter = zaza::base::to_int_sat<std::uint32_t>(std::max(*s, 1.0f));
    }

    for (std::size_t at = doc.find(kind.ref_tag); at != std::string_view::npos;
         at = doc.find(kind.ref_tag, at + kind.ref_tag.size())) {
      const std::size_t next = at + kind.ref_tag.size();
      // The search matches a prefix, so the next character must end the tag name; a longer element
      // name is passed over.
      if (next >= doc.size() || (doc[next] != ' ' && doc[next] != '/' && doc[next] != '>')) continue;
      auto id_text = attr_after(doc.substr(at), kind.ref_tag, "w:id=\"");
      auto id = id_text ? zaza::base::parse_i64(*id_text) : std::nullopt;
      // The most negative id has no positive counterpart: its key would overflow.
      if (!id || *id == std::numeric_limits<std::int64_t>::min()) continue;
      const std::int64_t key = *id * kind.sign;
      const std::string_view tag = element_at(doc, at);
      if (tag.find("w:customMarkFollows=\"1\"") != std::string_view::npos ||
          tag.find("w:customMarkFollows=\"true\"") != std::string_view::npos) {
        // A custom mark overwrites a number given earlier to the same note and leaves the counter
        // alone. With ids 5, 7 (custom) and 9 and a start of 1, notes 5 and 9 get numbers 1 and 2.
        out.insert_or_assign(key, std::string());
        continue;
      }
      // A repeated reference keeps its first label and uses up no number.
      if (out.contains(key)) continue;
      out.emplace(key, format_number(counter, code));
      // The counter stays at its maximum instead of wrapping to 0.
      if (counter < std::numeric_limits<std::uint32_t>::max()) ++counter;
    }
  }
  return out;
}

void install_note_labels(NoteLabels labels) { note_labels_of_thread() = std::move(labels); }

// The reference is to this thread's own map, so the next install on the thread changes what it
// shows.
const NoteLabels& installed_note_labels() { return note_labels_of_thread(); }

std::optional<std::string> note_label(std::int64_t key) {
  const NoteLabels& labels = note_labels_of_thread();
  auto it = labels.find(key);
  // Nothing means an unknown key, while an empty string is a found label, that of a note with a
  // custom mark.
  if (it == labels.end()) return std::nullopt;
  return it->second;
}

std::optional<std::pair<std::string_view, Rgb>> detect_watermark(ByteView package) {
  auto archive = zaza::zip::Archive::open(package);
  if (!archive) return std::nullopt;
  for (const zaza::zip::Entry& e : archive->entries()) {
    if (!e.name.starts_with("word/header") || !e.name.ends_with(".xml") || e.size > kMaxHeaderBytes) continue;
    auto text = zip_entry(package, e.name);
    // An unreadable header is skipped and the search goes on with the next one.
    if (!text) continue;
    if (auto w = watermark_of(*text)) return w;
  }
  return std::nullopt;
}

}  // namespace dadedi_zod::docx
