// Legacy Word 97–2003 documents (.doc) turned into DOCX packages that the document view opens
// read-only. The text-only reader pulls the plain text out of the piece table with a lenient walk
// of its own (it gives up rather than fails), re-decodes text typed in legacy Vietnamese 8-bit
// fonts, and wraps it, one paragraph per line, in a minimal package.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zaza/base/result.hpp"

namespace dadedi_zod::doc {

using Bytes = std::vector<std::uint8_t>;

// What a conversion could not carry over, for the user to be told.
struct LeftOut {
  std::uint64_t pictures = 0;
  std::uint64_t text_boxes = 0;
  std::uint64_t comments = 0;
  std::uint32_t cut = 0;  // the reader's caps that cut the document short (vuzudizuv_docbin::Cut)
};

// A conversion: the DOCX bytes, 1 when they keep the formatting (0 for the text only), and what
// the formatted conversion left out.
struct Converted {
  Bytes docx;
  std::uint8_t formatted = 0;
  LeftOut left_out;
};

// doc_to_docx_mode with what was left out.
std::optional<Converted> doc_to_docx_converted(std::span<const std::uint8_t> bytes);

// The formatted conversion: the document read with its formatting, text in legacy Vietnamese
// fonts re-decoded run by run, written as a DOCX package. None when the file cannot be read, or
// when a word of its text did not reach the package (VN_DEBUG prints a line then).
// ZAZA_DOC_DUMP names a file the package is also written to.
std::optional<Bytes> doc_to_docx_formatted(std::span<const std::uint8_t> bytes, LeftOut* left_out = nullptr);

// True when the text-only reading decodes the document's 8-bit text as a legacy Vietnamese
// encoding (by VN_ENCODING, or by its font table and letter statistics).
bool text_reading_redecodes(std::span<const std::uint8_t> bytes);

// The DOCX bytes of a .doc and a flag: 1 when they keep the formatting, 0 when only the text was
// kept. None when the file cannot be read. ZAZA_DOC_TEXTONLY set (even empty) asks for the text
// reading with field instructions kept, unless its value is "nofields".
std::optional<std::pair<Bytes, std::uint8_t>> doc_to_docx_mode(std::span<const std::uint8_t> bytes);

// The plain text of a .doc, cleaned by finish_text; none when the file cannot be read, is
// encrypted, or holds nothing but white space. `nofields` leaves out the instruction part of
// fields. VN_ENCODING ("tcvn3", "vni", "viscii", "none"/"off", "auto") overrides how 8-bit text is
// re-decoded; VN_DEBUG prints a line when a legacy encoding is chosen. The text stops at the
// formatted reader's character cap, and where the pieces have read as many bytes as the stream
// holds; `cut`, when given, receives which of these cut it short (vuzudizuv_docbin::Cut).
std::optional<std::string> extract_doc_text_opts(std::span<const std::uint8_t> bytes, bool nofields,
                                                 std::uint32_t* cut = nullptr);

// True when the bytes are a .doc whose File Information Block marks it encrypted (a password to
// open, by RC4 or by XOR obfuscation).
bool is_encrypted_doc(std::span<const std::uint8_t> bytes);

// True when the UTF-16LE bytes of `name` occur anywhere in the table stream (at any offset,
// case-sensitively); false for an empty name.
bool table_has_utf16(std::span<const std::uint8_t> table, std::string_view name);

// The document text with its marks resolved: paragraph ends, line and page breaks become line
// feeds, cell ends tabs, field marks and other control characters go. With `nofields` the text
// between a field's begin and its separator (the instruction) goes too.
std::string finish_text(std::string_view text, bool nofields);

// A minimal DOCX package holding the text, one paragraph per line, in Times New Roman 13 pt on an
// A4 page. Fails only when the archive cannot be written.
zaza::base::Result<Bytes> text_to_docx(std::string_view text);

}  // namespace dadedi_zod::doc
