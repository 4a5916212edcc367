/* PNG encoding with fixed settings (see png_encode.h). */
#include "png_encode.h"

#include <png.h>
#include <setjmp.h>
#include <zlib.h>

/* Travels through libpng as its opaque I/O pointer, so write_bytes can get back to the caller's
   sink. It lives on the stack of zz_png_encode_rgba, which outlasts every write. */
struct sink_state {
  zz_png_sink sink;
  void* ctx;
};

static void write_bytes(png_structp png, png_bytep data, size_t len) {
  /* A sink that returns 0 raises a libpng error, which runs on_error and ends as -1 from the
     encoder. */
  struct sink_state* s = (struct sink_state*)png_get_io_ptr(png);
  if (!s->sink(s->ctx, data, len)) png_error(png, "sink refused bytes");
}

static void flush_nothing(png_structp png) { (void)png; }

/* Errors come back through longjmp; warnings are dropped (no stdio in the module). */
static void on_error(png_structp png, png_const_charp msg) {
  (void)msg;
  /* libpng requires that an error handler does not return, so control jumps to the setjmp below. */
  png_longjmp(png, 1);
}

static void on_warning(png_structp png, png_const_charp msg) {
  (void)png;
  (void)msg;
}

int zz_png_encode_rgba(const uint8_t* rgba, uint32_t width, uint32_t height, zz_png_sink sink,
                       void* ctx) {
  struct sink_state state = {sink, ctx};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, on_error, on_warning);
  if (!png) return -1;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, NULL);
    return -1;
  }
  /* Reached a second time when any later libpng call fails. Both pointers are set before setjmp
     and not changed after it, so they still hold valid values for the cleanup. */
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return -1;
  }
  png_set_write_fn(png, &state, write_bytes, flush_nothing);
  /* Every setting that changes the bytes is spelled out rather than left to build defaults. */
  png_set_compression_level(png, 6);
  png_set_compression_mem_level(png, 8);
  png_set_compression_strategy(png, Z_FILTERED);
  png_set_compression_window_bits(png, 15);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  /* Rows are tightly packed; the cast makes the offset a size_t product rather than a 32-bit one. */
  for (uint32_t y = 0; y < height; ++y) png_write_row(png, rgba + (size_t)y * width * 4);
  png_write_end(png, NULL);
  png_destroy_write_struct(&png, &info);
  return 0;
}
