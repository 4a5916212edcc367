/* PNG decoding to straight RGBA and encoding from it, over libpng's row interface. C because
 * libpng reports errors by longjmp (see codec_c.h). */
#include <png.h>
#include <setjmp.h>
#include <string.h>

#include "codec_c.h"

/* Decodes a PNG held in memory into caller-allocated RGBA, 8 bits a channel, and encodes such
   pixels through a write callback. libpng reaches the input and output through the small structs
   below, passed as its io pointer, and reports errors into the text buffer held here. After setup,
   any failure jumps to the setjmp branch of the running function, which destroys the libpng
   structs and returns 0. Decoding reads the header, checks the size, sets up conversions to one
   fixed pixel layout and then reads rows. */
typedef struct zr_png_err {
  char* text;
  size_t len;
} zr_png_err;

/* pos stays at or below size, which read_bytes relies on when it subtracts them. */
typedef struct zr_png_src {
  const unsigned char* data;
  size_t size;
  size_t pos;
} zr_png_src;

typedef struct zr_png_dst {
  zr_write_fn write;
  void* ctx;
} zr_png_dst;

/* Cuts the message to leave room for the closing zero: with err_len 8, "not a png file" becomes
   "not a p". */
static void put_err(char* err, size_t err_len, const char* msg) {
  if (err_len == 0) return;
  size_t n = strlen(msg);
  if (n >= err_len) n = err_len - 1;
  memcpy(err, msg, n);
  err[n] = 0;
}

/* Keeps the first message only: later ones come from cleanup after the real fault. */
static void on_error(png_structp png, png_const_charp msg) {
  zr_png_err* e = (zr_png_err*)png_get_error_ptr(png);
  if (e && e->len && e->text[0] == 0) put_err(e->text, e->len, msg);
  png_longjmp(png, 1);
}

/* Replaces libpng's default handler, which prints to stderr. */
static void on_warning(png_structp png, png_const_charp msg) {
  (void)png;
  (void)msg;
}

static void read_bytes(png_structp png, png_bytep out, size_t n) {
  zr_png_src* s = (zr_png_src*)png_get_io_ptr(png);
  /* Compares with what is left rather than adding to pos, so a huge n can't wrap round. At pos 90
     of 100, 10 bytes pass and 11 fail; png_error doesn't return, so the copy is not reached. */
  if (n > s->size - s->pos) png_error(png, "truncated data");
  memcpy(out, s->data + s->pos, n);
  s->pos += n;
}

static void write_bytes(png_structp png, png_bytep data, size_t n) {
  zr_png_dst* d = (zr_png_dst*)png_get_io_ptr(png);
  if (!d->write(d->ctx, data, n)) png_error(png, "out of memory");
}

/* Nothing is buffered here, but the function must exist: given NULL, libpng falls back to a flush
   that treats the io pointer as a FILE. */
static void flush_bytes(png_structp png) {
  (void)png;
}

int zr_png_decode(const unsigned char* data, size_t size, zr_limits limits, zr_alloc_fn alloc,
                  void* alloc_ctx, uint32_t* width, uint32_t* height, char* err, size_t err_len) {
  if (err_len) err[0] = 0;
  /* The length test comes first so that the comparison has 8 bytes to read. These bytes aren't
     consumed: src starts at 0 and libpng reads the signature again. */
  if (size < 8 || png_sig_cmp(data, 0, 8) != 0) {
    put_err(err, err_len, "not a png file");
    return 0;
  }
  zr_png_err perr = {err, err_len};
  zr_png_src src = {data, size, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &perr, on_error, on_warning);
  if (!png) {
    put_err(err, err_len, "out of memory");
    return 0;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, NULL, NULL);
    put_err(err, err_len, "out of memory");
    return 0;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, NULL);
    if (err_len && err[0] == 0) put_err(err, err_len, "corrupt data");
    return 0;
  }
  png_set_read_fn(png, &src, read_bytes);
  /* Our own caps below give the size error; libpng's would only say "invalid IHDR data". */
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_read_info(png, info);

  png_uint_32 w = 0, h = 0;
  int depth = 0, ctype = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &ctype, NULL, NULL, NULL);
  *width = w;
  *height = h;
  /* Result 2 means too large, with err left empty and the size already stored. The product is
     taken in 64 bits so that it can't wrap. */
  if (w > limits.max_side || h > limits.max_side || (uint64_t)w * h > limits.max_pixels) {
    png_destroy_read_struct(&png, &info, NULL);
    return 2;
  }
  /* The conversions below bring each colour type to 4 bytes a pixel. Low-depth grey is scaled to
     the full range (4-bit 5 becomes 85), 16-bit samples keep their high byte, and opaque 255 is
     added just where neither an alpha channel nor tRNS supplies one. */
  int has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (ctype == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (ctype == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (has_trns) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_strip_16(png);
  if (ctype == PNG_COLOR_TYPE_GRAY || ctype == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (!(ctype & PNG_COLOR_MASK_ALPHA) && !has_trns) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  /* Must come before png_read_update_info, which fixes the row layout. It gives 7 passes for an
     interlaced image and 1 otherwise. */
  int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  /* The buffer and row offsets assume exactly w * 4 bytes, so another layout would make libpng
     write out of step with them. */
  if (png_get_rowbytes(png, info) != (size_t)w * 4) png_error(png, "unsupported pixel layout");

  /* This function doesn't free the buffer on failure; that is left to the owner of alloc_ctx. */
  unsigned char* pixels = alloc(alloc_ctx, (size_t)w * h * 4);
  if (!pixels) png_error(png, "out of memory");
  /* Interlaced images come in passes over the same rows; libpng merges each pass in place. */
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, pixels + (size_t)y * w * 4, NULL);
  }
  png_destroy_read_struct(&png, &info, NULL);
  return 1;
}

int zr_png_encode(const unsigned char* rgba, uint32_t width, uint32_t height, zr_write_fn write,
                  void* write_ctx, char* err, size_t err_len) {
  if (err_len) err[0] = 0;
  zr_png_err perr = {err, err_len};
  zr_png_dst dst = {write, write_ctx};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &perr, on_error, on_warning);
  if (!png) {
    put_err(err, err_len, "out of memory");
    return 0;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, NULL);
    put_err(err, err_len, "out of memory");
    return 0;
  }
  /* A failure after this point may leave part of the file already handed to write. */
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (err_len && err[0] == 0) put_err(err, err_len, "encoding failed");
    return 0;
  }
  png_set_write_fn(png, &dst, write_bytes, flush_bytes);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  /* Rows are packed at width * 4 bytes and, without interlacing, go out once from top to bottom. */
  for (uint32_t y = 0; y < height; ++y) png_write_row(png, rgba + (size_t)y * width * 4);
  png_write_end(png, NULL);
  png_destroy_write_struct(&png, &info);
  return 1;
}
