/* JPEG decoding to straight RGBA and baseline encoding from RGB, over libjpeg-turbo. C because
 * libjpeg's error exit must not return: it leaves by longjmp (see codec_c.h). */
#include <setjmp.h>
#include <stdio.h> /* jpeglib.h needs size_t and FILE declared first */
#include <string.h>

#include <jerror.h>
#include <jpeglib.h>

#include "codec_c.h"

/* Progressive files with thousands of tiny scans take minutes to decode; real files have a few
 * dozen at most. */
#define ZR_MAX_SCANS 500

/* Decodes a JPEG held in memory into caller-allocated RGBA rows, and compresses packed RGB rows
   into a write callback. Both entry points install the same error handlers and a jump point before
   creating the libjpeg object, so a failure deep in the library lands in one cleanup branch that
   returns 0. Handlers get from libjpeg's pointers back to these wrapper structs by a cast, which
   needs pub to stay the first member. Warnings don't stop decoding; two are remembered here and
   judged after the last row. */
typedef struct zr_jpeg_err {
  struct jpeg_error_mgr pub;
  jmp_buf jump;
  char* text;
  size_t len;
  int hit_marker; /* the image data ended before the decoder had all it needed */
  int hit_eof;    /* the file ended before its end-of-image marker */
} zr_jpeg_err;

typedef struct zr_jpeg_dst {
  struct jpeg_destination_mgr pub;
  zr_write_fn write;
  void* ctx;
  JOCTET buf[16384];
} zr_jpeg_dst;

/* Joins prefix and message, cutting both to fit with the closing zero. With err_len 10 and "jpeg:
   " (6 bytes), 3 bytes of the message remain and the zero goes to err[9]. A leading capital is
   lowered unless another follows, so "Not a" becomes "not a" while "JPEG" keeps its case. */
static void put_err(char* err, size_t err_len, const char* prefix, const char* msg) {
  if (err_len == 0) return;
  size_t p = strlen(prefix), n = strlen(msg);
  if (p >= err_len) p = err_len - 1;
  memcpy(err, prefix, p);
  if (n >= err_len - p) n = err_len - p - 1;
  memcpy(err + p, msg, n);
  /* libjpeg's messages start with a capital; ours are lower case. */
  if (n && err[p] >= 'A' && err[p] <= 'Z' && !(n > 1 && err[p + 1] >= 'A' && err[p + 1] <= 'Z'))
    err[p] = (char)(err[p] - 'A' + 'a');
  err[p + n] = 0;
}

static void on_error_exit(j_common_ptr cinfo) {
  zr_jpeg_err* e = (zr_jpeg_err*)cinfo->err;
  /* An empty text means nothing is reported yet, so the first message wins. */
  if (e->len && e->text[0] == 0) {
    char msg[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, msg);
    put_err(e->text, e->len, "jpeg: ", msg);
  }
  longjmp(e->jump, 1);
}

/* Negative levels are warnings, the rest is trace output and is dropped. Running out of input is a
   mere warning to libjpeg, which then makes up the remaining data, so the flags are the trace it
   leaves for zr_jpeg_decode. */
static void on_emit_message(j_common_ptr cinfo, int level) {
  zr_jpeg_err* e = (zr_jpeg_err*)cinfo->err;
  if (level < 0) {
    if (cinfo->err->msg_code == JWRN_HIT_MARKER) e->hit_marker = 1;
    if (cinfo->err->msg_code == JWRN_JPEG_EOF) e->hit_eof = 1;
    cinfo->err->num_warnings++;
  }
}

static void on_output_message(j_common_ptr cinfo) {
  (void)cinfo;
}

/* Raises our own errors along the same path as libjpeg's. It does not return, so callers need no
   code after it. */
static void fail(j_common_ptr cinfo, const char* msg) {
  zr_jpeg_err* e = (zr_jpeg_err*)cinfo->err;
  if (e->len && e->text[0] == 0) put_err(e->text, e->len, "jpeg: ", msg);
  longjmp(e->jump, 1);
}

/* libjpeg calls this repeatedly while it works, including while jpeg_start_decompress takes in the
   scans of a progressive file. Scan 500 passes, scan 501 aborts. */
static void on_progress(j_common_ptr cinfo) {
  if (cinfo->is_decompressor && ((j_decompress_ptr)cinfo)->input_scan_number > ZR_MAX_SCANS)
    fail(cinfo, "too many scans");
}

/* Divides by 255, rounding to nearest: 127 gives 0, 128 gives 1, and the largest product, 255 *
   255, gives 255. */
static unsigned char div255(unsigned v) {
  return (unsigned char)((v + 127) / 255);
}

/* CMYK to RGB in place, 4 bytes a pixel. Adobe applications write inverted CMYK (0 = full ink)
 * and mark it with their APP14 segment. */
static void cmyk_row_to_rgba(unsigned char* row, uint32_t w, int adobe) {
  for (uint32_t x = 0; x < w; ++x) {
    unsigned char* p = row + (size_t)x * 4;
    unsigned c = p[0], m = p[1], y = p[2], k = p[3];
    /* From here on 0 means full ink in both cases, so a channel is its value scaled by k. Plain
       CMYK 0, 255, 0, 0 becomes 255, 0, 255, 255 and yields magenta. */
    if (!adobe) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    p[0] = div255(c * k);
    p[1] = div255(m * k);
    p[2] = div255(y * k);
    p[3] = 255;
  }
}

int zr_jpeg_decode(const unsigned char* data, size_t size, zr_limits limits, zr_alloc_fn alloc,
                   void* alloc_ctx, uint32_t* width, uint32_t* height, char* err, size_t err_len) {
  if (err_len) err[0] = 0;
  struct jpeg_decompress_struct cinfo;
  struct jpeg_progress_mgr progress;
  zr_jpeg_err jerr;
  memset(&jerr, 0, sizeof jerr);
  jerr.text = err;
  jerr.len = err_len;
  cinfo.err = jpeg_std_error(&jerr.pub);
  jerr.pub.error_exit = on_error_exit;
  jerr.pub.emit_message = on_emit_message;
  jerr.pub.output_message = on_output_message;
  /* Must come before jpeg_create_decompress, which can itself fail through error_exit. */
  if (setjmp(jerr.jump)) {
    jpeg_destroy_decompress(&cinfo);
    if (err_len && err[0] == 0) put_err(err, err_len, "jpeg: ", "corrupt data");
    return 0;
  }
  jpeg_create_decompress(&cinfo);
  /* Set after creation because jpeg_create_decompress clears the struct apart from a few fields
     such as err. */
  progress.progress_monitor = on_progress;
  cinfo.progress = &progress;
  jpeg_mem_src(&cinfo, data, (unsigned long)size);
  jpeg_read_header(&cinfo, TRUE);

  *width = cinfo.image_width;
  *height = cinfo.image_height;
  if (cinfo.image_width > limits.max_side || cinfo.image_height > limits.max_side ||
      (uint64_t)cinfo.image_width * cinfo.image_height > limits.max_pixels) {
    /* Result 2 means too large: err stays empty, and width and height are already set for the
       caller's message. No pixel memory has been requested yet. */
    jpeg_destroy_decompress(&cinfo);
    return 2;
  }
  /* libjpeg turns YCCK into CMYK but neither of them into RGB, so those files are read as CMYK,
     also 4 bytes a pixel, and converted row by row below. The choice must be made between reading
     the header and starting decompression. */
  int cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  uint32_t w = cinfo.output_width, h = cinfo.output_height;
  if (w != cinfo.image_width || h != cinfo.image_height || cinfo.output_components != 4)
    fail((j_common_ptr)&cinfo, "unsupported pixel layout");

  /* Nothing here frees this buffer, even when a later step fails; its release is up to the owner
     of alloc_ctx. */
  unsigned char* pixels = alloc(alloc_ctx, (size_t)w * h * 4);
  if (!pixels) fail((j_common_ptr)&cinfo, "out of memory");
  while (cinfo.output_scanline < h) {
    unsigned char* row = pixels + (size_t)cinfo.output_scanline * w * 4;
    JSAMPROW rows[1] = {row};
    if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) fail((j_common_ptr)&cinfo, "truncated data");
    if (cmyk) cmyk_row_to_rgba(row, w, cinfo.saw_Adobe_marker);
  }
  /* A progressive file cut between scans decodes without complaint, only blurrier: its end
   * arriving before the end-of-image marker is what gives it away. */
  if (jerr.hit_marker || (jerr.hit_eof && cinfo.progressive_mode))
    fail((j_common_ptr)&cinfo, "truncated data");
  /* Destroying is allowed at any stage, so jpeg_finish_decompress isn't needed first. */
  jpeg_destroy_decompress(&cinfo);
  return 1;
}

static void dst_init(j_compress_ptr cinfo) {
  zr_jpeg_dst* d = (zr_jpeg_dst*)cinfo->dest;
  d->pub.next_output_byte = d->buf;
  d->pub.free_in_buffer = sizeof d->buf;
}

/* Called when the buffer is full. The whole buffer is written whatever free_in_buffer says, since
   libjpeg doesn't keep that field current at this call. */
static boolean dst_empty(j_compress_ptr cinfo) {
  zr_jpeg_dst* d = (zr_jpeg_dst*)cinfo->dest;
  if (!d->write(d->ctx, d->buf, sizeof d->buf)) fail((j_common_ptr)cinfo, "out of memory");
  d->pub.next_output_byte = d->buf;
  d->pub.free_in_buffer = sizeof d->buf;
  return TRUE;
}

/* Called from jpeg_finish_compress to write the partly filled buffer: with 16000 bytes free, the
   first 384 go out. An aborted encode skips it, though earlier full buffers have already reached
   write. */
static void dst_term(j_compress_ptr cinfo) {
  zr_jpeg_dst* d = (zr_jpeg_dst*)cinfo->dest;
  size_t n = sizeof d->buf - d->pub.free_in_buffer;
  if (n && !d->write(d->ctx, d->buf, n)) fail((j_common_ptr)cinfo, "out of memory");
}

int zr_jpeg_encode(const unsigned char* rgb, uint32_t width, uint32_t height, int quality, zr_write_fn write,
                   void* write_ctx, char* err, size_t err_len) {
  if (err_len) err[0] = 0;
  struct jpeg_compress_struct cinfo;
  zr_jpeg_err jerr;
  zr_jpeg_dst dst;
  memset(&jerr, 0, sizeof jerr);
  memset(&dst, 0, sizeof dst);
  jerr.text = err;
  jerr.len = err_len;
  cinfo.err = jpeg_std_error(&jerr.pub);
  jerr.pub.error_exit = on_error_exit;
  jerr.pub.emit_message = on_emit_message;
  jerr.pub.output_message = on_output_message;
  if (setjmp(jerr.jump)) {
    jpeg_destroy_compress(&cinfo);
    if (err_len && err[0] == 0) put_err(err, err_len, "jpeg: ", "encoding failed");
    return 0;
  }
  jpeg_create_compress(&cinfo);
  dst.pub.init_destination = dst_init;
  dst.pub.empty_output_buffer = dst_empty;
  dst.pub.term_destination = dst_term;
  dst.write = write;
  dst.ctx = write_ctx;
  cinfo.dest = &dst.pub;
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  /* Must precede jpeg_set_defaults, which picks the file's colour space from it. */
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  /* TRUE caps quantisation values at 255, as baseline JPEG requires, even at low quality. */
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < height) {
    /* The cast drops const because JSAMPROW has none; libjpeg just reads the row. Rows are packed
       at width * 3 bytes without padding. */
    JSAMPROW rows[1] = {(JSAMPROW)(rgb + (size_t)cinfo.next_scanline * width * 3)};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return 1;
}
