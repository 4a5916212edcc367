// The C functions engine.wasm exports. The native tools/wasm-parity calls the same functions, so
// a test can compare both builds on one input. Every call that produces data leaves it in the
// result buffer (zz_result_ptr/zz_result_len) and returns 0; on failure it returns -1 and the
// buffer holds a short error text. Inputs are copied in with zz_alloc and released with zz_free.
#pragma once

#include <cstdint>

#ifdef __EMSCRIPTEN__
#define ZZ_EXPORT extern "C" __attribute__((used, visibility("default")))
#else
#define ZZ_EXPORT extern "C"
#endif

ZZ_EXPORT void* zz_alloc(std::uint32_t size);
ZZ_EXPORT void zz_free(void* p);
ZZ_EXPORT const std::uint8_t* zz_result_ptr();
ZZ_EXPORT std::uint32_t zz_result_len();

// Shapes a UTF-8 line with the given font at size_px pixels per em and rasterises it to PNG.
ZZ_EXPORT std::int32_t zz_text_png(const std::uint8_t* font, std::uint32_t font_len,
                                   const char* text, std::uint32_t text_len,
                                   std::uint32_t size_px);

// The entries of a ZIP archive, one line each: name, method, size, CRC-32 (hex), tab-separated.
ZZ_EXPORT std::int32_t zz_zip_entries(const std::uint8_t* zip, std::uint32_t zip_len);
// The content of one entry of a ZIP archive, inflated and checked.
ZZ_EXPORT std::int32_t zz_zip_read(const std::uint8_t* zip, std::uint32_t zip_len,
                                   const char* name, std::uint32_t name_len);

// Every event of an XML text, one line each: kind, byte span, name, and for start tags the
// attributes with their decoded values. lenient is 0 for strict reading.
ZZ_EXPORT std::int32_t zz_xml_events(const char* xml, std::uint32_t xml_len,
                                     std::uint32_t lenient);

// Break opportunities of a UTF-8 text with ICU (kind 0 characters, 1 words, 2 lines), one line
// each: the byte offset and the rule status.
ZZ_EXPORT std::int32_t zz_breaks(const char* text, std::uint32_t text_len, std::uint32_t kind);
