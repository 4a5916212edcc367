// The C functions engine.wasm exports. The native tools/wasm-parity calls the same functions, so
// a test can compare both builds on one input. Every call that produces data leaves it in the
// result buffer (zz_result_ptr/zz_result_len) and returns 0 (a call that answers a count returns
// the count); on failure it returns -1 and the buffer holds a short error text. Inputs are
// copied in with zz_alloc and released with zz_free.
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

// Registers a TrueType/OpenType file with the layout engine's fonts (no font is compiled into
// the module: the caller brings every face). A file already registered is not added again.
// Returns the number of registered font files, or -1 with the error text in the result buffer.
ZZ_EXPORT std::int32_t zz_font_register(const std::uint8_t* font, std::uint32_t font_len);

// Lays out two sample paragraphs with the layout engine (Vietnamese text in plain, bold, italic,
// underlined and coloured runs; a line with a tab to a right-aligned stop and a dot leader) in a
// registered family on a page width_px wide (200-5000, 300 px per inch) and as tall as the text,
// and rasterises it to PNG with the engine's page output.
ZZ_EXPORT std::int32_t zz_para_png(const char* family, std::uint32_t family_len,
                                   std::uint32_t width_px);
