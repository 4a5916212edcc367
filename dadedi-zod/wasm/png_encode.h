/* PNG encoding of 8-bit RGBA pixels with fixed compression settings, so the same pixels give the
 * same bytes in the native build and in WebAssembly. Plain C: libpng reports errors with
 * longjmp, which must not cross C++ frames. */
#ifndef ZAZA_WASM_PNG_ENCODE_H
#define ZAZA_WASM_PNG_ENCODE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Receives the encoded bytes piece by piece; returns 0 to stop the encoder. */
typedef int (*zz_png_sink)(void* ctx, const uint8_t* data, size_t len);

/* Encodes width x height straight (not premultiplied) RGBA rows of width*4 bytes each.
 * Returns 0 on success, -1 when libpng reports an error or the sink refuses bytes. */
int zz_png_encode_rgba(const uint8_t* rgba, uint32_t width, uint32_t height, zz_png_sink sink,
                       void* ctx);

#ifdef __cplusplus
}
#endif

#endif
