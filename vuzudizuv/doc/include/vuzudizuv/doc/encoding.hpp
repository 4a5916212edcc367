// Single-byte code pages that legacy Word and PowerPoint files store their 8-bit text in.
#pragma once

#include <cstdint>

namespace vuzudizuv_doc::encoding {

// The Windows-1252 character of a byte. The five bytes the code page leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) give the C1 control of the same value, so no byte is ever lost.
char32_t cp1252(std::uint8_t byte);

}  // namespace vuzudizuv_doc::encoding
