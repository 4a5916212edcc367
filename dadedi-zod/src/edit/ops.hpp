// The edit-op stream: the line form every replayer reads (kind, para, at, escaped payload,
// separated by TABs), its payload escaping, and the conversion from the web client's JSON form.
// No files, no threads: the same code runs inside the WebAssembly engine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace dadedi_zod::docx {

// One op as read from a line; `kind` borrows from the line text.
struct OpLine {
  std::string_view kind;
  std::uint64_t para = 0;  // flat paragraph index, or the table index of table ops
  std::uint64_t at = 0;    // byte offset, or a row, column or picture index
  std::string payload;     // unescaped
};

// Backslash doubled, then TAB as \t and LF as \n; carriage returns pass.
std::string escape_payload(std::string_view payload);
// \\ \n \t decoded; any other escape and a trailing backslash are kept as written.
std::string unescape_payload(std::string_view escaped);

// One line (without its LF): nothing when it has fewer than four fields or when para or at is
// not an unsigned decimal ("+" allowed, 64 bits).
std::optional<OpLine> parse_op_line(std::string_view line);
// Every readable line of the text in order; a CR before a LF is dropped, a last line without LF
// is read too.
std::vector<OpLine> read_op_lines(std::string_view text);

// An unsigned decimal with an optional '+': digits only, at least one, within 64 bits.
std::optional<std::uint64_t> parse_udec(std::string_view text);

// The "ops" member of a request (a JSON array of [kind, para, at, payload]) as line-form text.
// Anything but an array gives the empty text; never fails.
std::string ops_json_to_tsv(const nlohmann::json& ops);
// The same from JSON text (the desktop client sends the list as a query parameter); text that is
// not JSON gives the empty text.
std::string ops_json_text_to_tsv(std::string_view json_text);

}  // namespace dadedi_zod::docx
