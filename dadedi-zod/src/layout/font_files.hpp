// Font files on disk: folder walks with the depth rule and a process-wide cache of loaded files,
// so threads that build font contexts share one copy of each file's bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zaza/text/fonts.hpp"

namespace dadedi_zod {

// Folders at depth 5 or more are not entered (depths 0 to 4 are scanned). Unreadable folders and
// entries are skipped. `on_file` gets each file whose lower-cased extension is listed.
void walk_font_dir(std::string_view folder, std::uint32_t depth, std::initializer_list<std::string_view> exts,
                   const std::function<void(const std::string&)>& on_file);

std::optional<std::vector<std::uint8_t>> read_file_bytes(const std::string& path);

// The font file at `path`, loaded once per process while its size and time stay the same.
std::optional<std::shared_ptr<const zaza::text::FontFile>> load_font_file(const std::string& path);

}  // namespace dadedi_zod
