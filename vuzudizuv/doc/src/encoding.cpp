// Windows-1252: Latin-1 apart from the range 0x80..0x9F, which holds typographic punctuation and a
// few letters instead of the C1 controls.
#include "vuzudizuv/doc/encoding.hpp"

namespace vuzudizuv_doc::encoding {
namespace {

// 0x80..0x9F; the undefined bytes keep their own value.
constexpr char32_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

}  // namespace

char32_t cp1252(std::uint8_t byte) {
  return byte >= 0x80 && byte <= 0x9F ? kHigh[byte - 0x80] : char32_t{byte};
}

}  // namespace vuzudizuv_doc::encoding
