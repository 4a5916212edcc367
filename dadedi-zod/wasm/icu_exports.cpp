// Export over ICU: break opportunities of a UTF-8 text. It checks that the trimmed ICU data of
// the module (break rules only) answers as the full data of the native build does.
#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <memory>
#include <iterator>
#include <string>

#include <fmt/format.h>

#include "exports.hpp"
#include "exports_internal.hpp"
#include "zaza/base/utf8.hpp"

using namespace zaza::wasm;

namespace {

struct BreakCloser {
  void operator()(UBreakIterator* b) const { ubrk_close(b); }
};
struct TextCloser {
  void operator()(UText* t) const { utext_close(t); }
};

}  // namespace

std::int32_t zz_breaks(const char* text, std::uint32_t text_len, std::uint32_t kind) {
  const auto s = text_in(text, text_len);
  if (!zaza::base::utf8::valid(s)) return set_error("text is not valid utf-8");
  UBreakIteratorType type;
  switch (kind) {
    case 0: type = UBRK_CHARACTER; break;
    case 1: type = UBRK_WORD; break;
    case 2: type = UBRK_LINE; break;
    default: return set_error(fmt::format("unknown break kind {}", kind));
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, TextCloser> ut(
      utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status));
  std::unique_ptr<UBreakIterator, BreakCloser> bi(ubrk_open(type, "vi", nullptr, 0, &status));
  if (U_SUCCESS(status)) ubrk_setUText(bi.get(), ut.get(), &status);
  if (U_FAILURE(status)) return set_error(fmt::format("icu break iterator: {}", u_errorName(status)));
  // UTF-8 byte offsets of every boundary after the start, with the rule status for word breaks.
  std::string out;
  for (int32_t b = ubrk_next(bi.get()); b != UBRK_DONE; b = ubrk_next(bi.get())) {
    fmt::format_to(std::back_inserter(out), "{} {}\n", b, ubrk_getRuleStatus(bi.get()));
  }
  return set_result({out.begin(), out.end()});
}
