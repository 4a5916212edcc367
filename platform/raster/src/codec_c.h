/* The libpng and libjpeg halves of the codecs, written in C because both libraries report errors
 * with longjmp: no C++ object may live in a frame that a longjmp skips. The C++ side hands in
 * callbacks (which must not throw) for allocating decoded pixels and for collecting output. */
#ifndef ZAZA_RASTER_CODEC_C_H
#define ZAZA_RASTER_CODEC_C_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Returns storage for `size` bytes that stays valid after the call, or NULL. */
typedef unsigned char* (*zr_alloc_fn)(void* ctx, size_t size);
/* Appends bytes to the output; returns 0 when it cannot. */
typedef int (*zr_write_fn)(void* ctx, const unsigned char* data, size_t size);

typedef struct zr_limits {
  uint32_t max_side;
  uint64_t max_pixels;
} zr_limits;

/* Decoders: on success return 1, set *width and *height and fill the width × height × 4 bytes
 * got from `alloc` with straight RGBA. On failure return 0 with a message in err. */
int zr_png_decode(const unsigned char* data, size_t size, zr_limits limits, zr_alloc_fn alloc,
                  void* alloc_ctx, uint32_t* width, uint32_t* height, char* err, size_t err_len);
int zr_jpeg_decode(const unsigned char* data, size_t size, zr_limits limits, zr_alloc_fn alloc,
                   void* alloc_ctx, uint32_t* width, uint32_t* height, char* err, size_t err_len);

/* Encoders: straight RGBA (PNG) or RGB (JPEG) rows in, file bytes out through `write`. */
int zr_png_encode(const unsigned char* rgba, uint32_t width, uint32_t height, zr_write_fn write,
                  void* write_ctx, char* err, size_t err_len);
int zr_jpeg_encode(const unsigned char* rgb, uint32_t width, uint32_t height, int quality, zr_write_fn write,
                   void* write_ctx, char* err, size_t err_len);

#ifdef __cplusplus
}
#endif

#endif
