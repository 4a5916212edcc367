// Case mapping on ICU's UTF-8 case map (common library only, so it builds for WebAssembly).
#include "zaza/text/casemap.hpp"

#include <limits>
#include <memory>

#include <unicode/ucasemap.h>

namespace zaza::text {
namespace {

// Maps UTF-8 text to upper or lower case through an ICU case map cached per thread. Both public
// functions go through map_case, which returns a plain copy of the input whenever ICU cannot do
// the job.
template <class T, void (*P)(T*)>
struct Deleter {
  void operator()(T* p) const { P(p); }
};
using CaseMap = std::unique_ptr<UCaseMap, Deleter<UCaseMap, ucasemap_close>>;

// One map per thread: a UCaseMap is not safe to share.
UCaseMap* case_map() {
  thread_local CaseMap MAP;
  if (!MAP) {
    UErrorCode ec = U_ZERO_ERROR;
    MAP.reset(ucasemap_open("", 0, &ec));
    // Leaves the slot empty, so the next call on this thread tries to open the map again.
    if (U_FAILURE(ec)) MAP.reset();
  }
  return MAP.get();
}

std::string map_case(std::string_view s, bool upper) {
  UCaseMap* m = case_map();
  // Keeps lengths within ICU's 32-bit counts even if the text triples.
  if (!m || s.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 3)) return std::string(s);
  auto len = static_cast<std::int32_t>(s.size());
  std::string out(s.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode ec = U_ZERO_ERROR;
    auto cap = static_cast<std::int32_t>(out.size());
    std::int32_t n = upper ? ucasemap_utf8ToUpper(m, out.data(), cap, s.data(), len, &ec)
                           : ucasemap_utf8ToLower(m, out.data(), cap, s.data(), len, &ec);
    if (ec == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow n is the full length needed, so the second pass fits: ten "ΐ" are 20 bytes,
      // get a 36-byte buffer, need 60 and retry with 61.
      out.assign(static_cast<std::size_t>(n) + 1, '\0');
      continue;
    }
    if (U_FAILURE(ec)) break;
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return std::string(s);
}

}  // namespace

std::string to_upper(std::string_view text) { return map_case(text, true); }
std::string to_lower(std::string_view text) { return map_case(text, false); }

}  // namespace zaza::text
