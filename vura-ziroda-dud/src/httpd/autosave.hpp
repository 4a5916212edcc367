// The autosave store: drafts of open documents kept on disk so that unsaved work survives the end
// of the process (closing the window ends it without a prompt). One folder, one file per draft
// named from the draft's id and format, and "index.json" listing them. Nothing is kept in memory;
// every operation reads the index from disk.
//
// Every change of the folder happens under an exclusive lock on its ".lock" file, so two writers
// (two windows, two processes) keep each other's drafts, and every file is written to a temporary
// name, flushed and renamed, so a crash mid-write leaves the previous draft and index whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "zaza/base/result.hpp"

namespace zaza_vezuzo::httpd::autosave {

using Bytes = std::vector<std::uint8_t>;

// Drafts beyond this many push out the oldest ones (by their write time) with their files.
inline constexpr std::size_t kMaxDrafts = 50;
// A draft larger than this is refused: it would be a document no one can open again either.
inline constexpr std::uint64_t kMaxDraftBytes = 256ull << 20;
// Title and snippet are cut to this many bytes (at a character boundary) in the index.
inline constexpr std::size_t kMaxLabelBytes = 1024;
// A larger "index.json" is not ours: it reads as an empty index.
inline constexpr std::uint64_t kMaxIndexBytes = 16ull << 20;

// The folder: ZAZA_AUTOSAVE_DIR when set to non-empty UTF-8, else "ZazaVezuzo/autosave" under the
// XDG data folder ($XDG_DATA_HOME, else $HOME/.local/share, else the temporary folder). Not created.
std::filesystem::path dir();

// The id as stored: its ASCII letters, digits, "-" and "_", cut to 64 characters.
std::string reduce_id(std::string_view id);
// SipHash-1-3 (both key halves zero) of the length as a little-endian u64 followed by the bytes.
std::uint64_t content_hash(std::span<const std::uint8_t> bytes);

// The index as a list; empty when missing, unreadable, too large, not JSON or not an array.
std::vector<nlohmann::json> read_index();
// Creates the folder and replaces "index.json" atomically.
zaza::base::Status write_index(const std::vector<nlohmann::json>& index);

// Stores a draft; true when written, false when the stored draft already had these bytes.
// Errors: "bad id", "bad format", "draft too large", and "write draft: ..." / "write index: ..."
// with the system's reason.
zaza::base::Result<bool> upsert(std::string_view id, std::string_view title, std::string_view snippet,
                                std::string_view format, std::span<const std::uint8_t> bytes);
// The stored draft of the id, or nothing.
std::optional<Bytes> open(std::string_view id);
// Removes the draft and its index entries; fails only when the index could not be written.
zaza::base::Status delete_draft(std::string_view id);
// The index sorted newest first, as compact JSON.
std::string list_json();

// For tests: called after each temporary file is written and flushed, before it is renamed over
// its target, with the target's file name ("index.json", "abc.docx"). A crash test ends the
// process here.
using StepHook = void (*)(std::string_view file_name);
void set_step_hook_for_tests(StepHook hook);

}  // namespace zaza_vezuzo::httpd::autosave
