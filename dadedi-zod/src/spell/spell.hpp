// Spell checking with Hunspell dictionaries: misspelt-word spans of paragraph texts and
// suggestions for single words. The dictionaries are loaded once per process, on first use,
// from ZAZA_DICTS (":"-separated .aff paths) or the installed English and Vietnamese ones.
// Native only: the WebAssembly engine has no spell checker.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "edit/texts.hpp"
#include "layout/model.hpp"

namespace dadedi_zod::docx {

// A loaded list of dictionaries, in load order.
class SpellDicts {
 public:
  // Each ":"-separated entry names an .aff file; its .dic is the entry with every trailing ".aff"
  // removed and ".dic" appended. Entries whose files are unreadable, not UTF-8 or refused by the
  // checker are passed over.
  static SpellDicts load(std::string_view path_list);

  SpellDicts();
  SpellDicts(SpellDicts&&) noexcept;
  SpellDicts& operator=(SpellDicts&&) noexcept;
  ~SpellDicts();

  std::size_t size() const;
  // True when some dictionary, in load order, accepts the word.
  bool accepts(const std::string& word) const;
  // Suggestions of every dictionary in load order, deduplicated, at most `limit`.
  std::vector<std::string> suggest(const std::string& word, std::size_t limit) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// word → suggestions; absent when no dictionary is loaded.
using SpellResult = std::optional<std::vector<std::pair<std::string, std::vector<std::string>>>>;

// The process-wide dictionaries (loaded on the first call, never again).
const SpellDicts& spell_dicts();

std::vector<Typo> spellcheck_paras(const std::vector<Block>& blocks);
SpellResult spell_suggest(const std::vector<std::string>& words);

// The misspelt words of paragraph texts already checked, by text: an edit of a long document
// checks again only the paragraphs whose text it changed.
using SpellSpans = std::vector<std::pair<std::uint64_t, std::uint64_t>>;  // (offset, length)
struct SpellMemo {
  std::unordered_map<std::string, SpellSpans> paras;
};
// The typos of para_texts' texts, as spellcheck_paras gives them; `memo` (may be null) is read
// and left holding these texts' words.
std::vector<Typo> spellcheck_texts(const std::vector<std::string>& texts, SpellMemo* memo);

// The texts of an edited document checked last, their typos, the memo of the paragraphs checked
// between the ones kept, and the dictionaries' answers of the words met (kept for one set of
// dictionaries).
struct SpellEdited {
  std::vector<std::string> texts;
  std::vector<Typo> typos;
  SpellMemo memo;
  std::unordered_map<std::string, bool> verdicts;
};
// The typos of para_texts' texts, as spellcheck_texts gives them. An edit changes paragraphs in
// one place: the paragraphs `kept` shares with `texts` at their start and end keep their typos
// (moved to their new paragraph numbers) and only those between are checked. `kept` is left
// holding `texts`; the typos given are its own.
const std::vector<Typo>& spellcheck_edited(const std::vector<std::string>& texts, SpellEdited& kept);

// The same with explicit dictionaries.
const std::vector<Typo>& spellcheck_edited(const SpellDicts& dicts, const std::vector<std::string>& texts,
                                           SpellEdited& kept);
std::vector<Typo> spellcheck_paras(const SpellDicts& dicts, const std::vector<Block>& blocks);
SpellResult spell_suggest(const SpellDicts& dicts, const std::vector<std::string>& words);
std::vector<Typo> spellcheck_texts(const SpellDicts& dicts, const std::vector<std::string>& texts, SpellMemo* memo);

}  // namespace dadedi_zod::docx
