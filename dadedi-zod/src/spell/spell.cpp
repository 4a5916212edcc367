// Spell checking over Hunspell: the process-wide dictionary list, the word scanner of paragraph
// texts and the suggester of the spelling route.
#include "spell/spell.hpp"

#include <hunspell/hunspell.hxx>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <span>
#include <unordered_map>

#include <unicode/uchar.h>

#include "zaza/base/env.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/base/ascii.hpp"

namespace dadedi_zod::docx {

namespace {

namespace utf8 = zaza::base::utf8;

// English, then Vietnamese with tone marks placed the new way (vi-DauMoi), then the old way
// (vi-DauCu). Debian ships no vi-DauMoi/vi-DauCu; its hunspell-vi (vi_VN, old placement only)
// stands last in for the old-placement dictionary. Missing files are skipped.
constexpr const char* kDefaultDicts =
    "/usr/share/hunspell/en_US.aff:/usr/share/hunspell/vi-DauMoi.aff:/usr/share/hunspell/vi-DauCu.aff:"
    "/usr/share/hunspell/vi_VN.aff";
// Longer words are never handed to the suggester (its cost grows fast with length).
constexpr std::size_t kSuggestMaxBytes = 360;
constexpr std::size_t kMaxSuggestions = 6;
// Verdicts remembered while checking one document (a few megabytes of words at most).
constexpr std::size_t kMaxRememberedWords = 100000;

std::optional<std::string> read_utf8_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(std::istreambuf_iterator<char>(in), {});
  if (in.bad() || !utf8::valid(text)) return std::nullopt;
  return text;
}

// Hunspell reads a .dic without a leading word count as empty without saying so; such a file
// is refused here instead of becoming a dictionary that accepts nothing.
bool dic_has_count(std::string_view dic) {
  if (dic.substr(0, 3) == "\xEF\xBB\xBF") dic.remove_prefix(3);
  while (!dic.empty() && (dic.front() == ' ' || dic.front() == '\t')) dic.remove_prefix(1);
  return !dic.empty() && dic.front() >= '0' && dic.front() <= '9';
}

const SpellDicts& process_dicts() {
  static std::once_flag DICTS_ONCE;
  static SpellDicts* DICTS = nullptr;
  std::call_once(DICTS_ONCE, [] {
    const auto list = zaza::base::env_text("ZAZA_DICTS");
    DICTS = new SpellDicts(SpellDicts::load(list ? std::string_view(*list) : std::string_view(kDefaultDicts)));
  });
  return *DICTS;
}

bool word_char(char32_t c) {
  if (c < 0x80) return zaza::base::is_ascii_alpha(static_cast<char>(c)) || c == '\'';
  return c >= 0xAA && c != utf8::kReplacement && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

}  // namespace

struct SpellDicts::Impl {
  std::vector<std::unique_ptr<Hunspell>> dicts;
  // Hunspell promises nothing about concurrent calls on one handle: they take turns.
  std::mutex lock;
};

SpellDicts::SpellDicts() : impl_(std::make_unique<Impl>()) {}
SpellDicts::SpellDicts(SpellDicts&&) noexcept = default;
SpellDicts& SpellDicts::operator=(SpellDicts&&) noexcept = default;
SpellDicts::~SpellDicts() = default;

SpellDicts SpellDicts::load(std::string_view path_list) {
  SpellDicts out;
  while (!path_list.empty()) {
    const std::size_t colon = path_list.find(':');
    const std::string aff(path_list.substr(0, colon));
    path_list = colon == std::string_view::npos ? std::string_view() : path_list.substr(colon + 1);
    if (aff.empty()) continue;
    std::string stem = aff;
    while (stem.size() >= 4 && stem.compare(stem.size() - 4, 4, ".aff") == 0) stem.resize(stem.size() - 4);
    const std::string dic = stem + ".dic";
    const auto aff_text = read_utf8_file(aff);
    const auto dic_text = read_utf8_file(dic);
    if (!aff_text || !dic_text || !dic_has_count(*dic_text)) continue;
    out.impl_->dicts.push_back(std::make_unique<Hunspell>(aff.c_str(), dic.c_str()));
  }
  return out;
}

std::size_t SpellDicts::size() const { return impl_->dicts.size(); }

bool SpellDicts::accepts(const std::string& word) const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return std::any_of(impl_->dicts.begin(), impl_->dicts.end(), [&](const auto& d) { return d->spell(word); });
}

std::vector<std::string> SpellDicts::suggest(const std::string& word, std::size_t limit) const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  std::vector<std::string> out;
  for (const auto& d : impl_->dicts) {
    for (std::string& s : d->suggest(word)) {
      if (out.size() >= limit) return out;
      if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(std::move(s));
    }
  }
  return out;
}

const SpellDicts& spell_dicts() { return process_dicts(); }

namespace {

// The misspelt words of one paragraph text, as (offset, length); `verdicts` remembers the
// dictionaries' answers across the paragraphs of one call.
SpellSpans check_text(const SpellDicts& dicts, const std::string& t, std::unordered_map<std::string, bool>& verdicts) {
  SpellSpans out;
  std::size_t i = 0;
  while (i < t.size()) {
    auto d = utf8::decode(t, i);
    if (!word_char(d.cp)) {
      i += d.len;
      continue;
    }
    const std::size_t start = i;
    std::size_t letters = 0;
    bool lower_or_caseless = false;
    while (i < t.size()) {
      d = utf8::decode(t, i);
      if (!word_char(d.cp)) break;
      if (d.cp != '\'') {
        ++letters;
        if (!u_isUUppercase(static_cast<UChar32>(d.cp))) lower_or_caseless = true;
      }
      i += d.len;
    }
    if (letters < 2 || !lower_or_caseless) continue;
    std::string word = t.substr(start, i - start);
    bool accepted;
    if (auto it = verdicts.find(word); it != verdicts.end()) {
      accepted = it->second;
    } else {
      accepted = dicts.accepts(word);
      if (verdicts.size() < kMaxRememberedWords) verdicts.emplace(std::move(word), accepted);
    }
    if (!accepted) out.emplace_back(start, i - start);
  }
  return out;
}

}  // namespace

namespace {

// spellcheck_texts with the dictionaries' answers of words met before in `verdicts`.
std::vector<Typo> check_texts(const SpellDicts& dicts, std::span<const std::string> texts, SpellMemo* memo,
                              std::unordered_map<std::string, bool>& verdicts) {
  std::vector<Typo> out;
  if (dicts.size() == 0) return out;
  // The memo keeps only this call's paragraphs, so it never outgrows the document.
  std::unordered_map<std::string, SpellSpans> kept;
  kept.reserve(texts.size());
  for (std::size_t p = 0; p < texts.size(); ++p) {
    const std::string& t = texts[p];
    const SpellSpans* spans = nullptr;
    SpellSpans fresh;
    if (memo) {
      if (auto old = memo->paras.find(t); old != memo->paras.end()) {
        // Taken over with its key: the paragraph's text is not copied again.
        spans = &kept.insert(memo->paras.extract(old)).position->second;
      } else if (auto it = kept.find(t); it != kept.end()) {
        spans = &it->second;
      } else {
        spans = &kept.emplace(t, check_text(dicts, t, verdicts)).first->second;
      }
    } else {
      fresh = check_text(dicts, t, verdicts);
      spans = &fresh;
    }
    for (const auto& [ch, len] : *spans) out.push_back(Typo{p, ch, len});
  }
  if (memo) memo->paras = std::move(kept);
  return out;
}

}  // namespace

std::vector<Typo> spellcheck_texts(const SpellDicts& dicts, const std::vector<std::string>& texts, SpellMemo* memo) {
  // A document repeats its words: each distinct word goes to the dictionaries once.
  std::unordered_map<std::string, bool> verdicts;
  return check_texts(dicts, texts, memo, verdicts);
}

// About a few megabytes of words and their answers.
constexpr std::size_t kVerdictsKept = 1u << 16;

const std::vector<Typo>& spellcheck_edited(const SpellDicts& dicts, const std::vector<std::string>& texts, SpellEdited& kept) {
  // Without dictionaries nothing is marked, and no texts are kept for it.
  if (dicts.size() == 0) {
    kept = {};
    return kept.typos;
  }
  std::vector<std::string>& was = kept.texts;
  // Comparing the texts costs less than looking every paragraph up in the memo by its text.
  std::size_t pre = 0;
  while (pre < texts.size() && pre < was.size() && texts[pre] == was[pre]) ++pre;
  std::size_t suf = 0;
  while (suf < texts.size() - pre && suf < was.size() - pre && texts[texts.size() - 1 - suf] == was[was.size() - 1 - suf]) {
    ++suf;
  }
  const std::span<const std::string> middle(texts.data() + pre, texts.size() - pre - suf);
  // The words of the paragraph typed in were mostly met at the edit before. Every half-typed word
  // joins them too, so a long session starts them afresh now and then rather than growing them.
  if (kept.verdicts.size() > kVerdictsKept) kept.verdicts.clear();
  const std::vector<Typo> fresh = check_texts(dicts, middle, &kept.memo, kept.verdicts);
  std::vector<Typo> out;
  out.reserve(kept.typos.size() + fresh.size());
  auto old = kept.typos.begin();
  for (; old != kept.typos.end() && old->p < pre; ++old) out.push_back(*old);
  for (Typo t : fresh) {
    t.p += pre;
    out.push_back(t);
  }
  // The paragraphs kept at the end: from `old_end` on as they stood, from `now_end` on now.
  const std::size_t old_end = was.size() - suf, now_end = texts.size() - suf;
  while (old != kept.typos.end() && old->p < old_end) ++old;
  for (; old != kept.typos.end(); ++old) out.push_back(Typo{old->p - old_end + now_end, old->ch, old->len});
  was.erase(was.begin() + static_cast<std::ptrdiff_t>(pre), was.begin() + static_cast<std::ptrdiff_t>(old_end));
  was.insert(was.begin() + static_cast<std::ptrdiff_t>(pre), middle.begin(), middle.end());
  kept.typos.swap(out);
  return kept.typos;
}

std::vector<Typo> spellcheck_paras(const SpellDicts& dicts, const std::vector<Block>& blocks) {
  if (dicts.size() == 0) return {};
  return spellcheck_texts(dicts, para_texts(blocks), nullptr);
}

SpellResult spell_suggest(const SpellDicts& dicts, const std::vector<std::string>& words) {
  if (dicts.size() == 0) return std::nullopt;
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (const std::string& w : words) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < w.size() && chars < 2; i += utf8::decode(w, i).len) ++chars;
    if (chars < 2 || dicts.accepts(w)) continue;
    out.emplace_back(w, w.size() < kSuggestMaxBytes ? dicts.suggest(w, kMaxSuggestions) : std::vector<std::string>{});
  }
  return out;
}

std::vector<Typo> spellcheck_paras(const std::vector<Block>& blocks) { return spellcheck_paras(process_dicts(), blocks); }
SpellResult spell_suggest(const std::vector<std::string>& words) { return spell_suggest(process_dicts(), words); }
std::vector<Typo> spellcheck_texts(const std::vector<std::string>& texts, SpellMemo* memo) {
  return spellcheck_texts(process_dicts(), texts, memo);
}
const std::vector<Typo>& spellcheck_edited(const std::vector<std::string>& texts, SpellEdited& kept) {
  return spellcheck_edited(process_dicts(), texts, kept);
}

}  // namespace dadedi_zod::docx
