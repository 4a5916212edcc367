// GIF decoding over giflib's record interface: only the first frame is read (a file with
// thousands of frames costs no more than one), placed on its logical screen.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "internal.hpp"

namespace zaza::raster::detail {

namespace {

// Decodes the first image of an in-memory GIF to straight RGBA. decode_gif opens giflib over a
// Reader that read_bytes advances, then walks the records in file order, remembering the
// transparent index until an image descriptor arrives. That frame's rows are drawn onto a
// transparent canvas and the function returns. The GifFile handle closes the decoder through
// close_gif on each way out, and an error from closing is ignored.
void close_gif(GifFileType* g) {
  int ignored = 0;
  DGifCloseFile(g, &ignored);
}
using GifFile = resource<GifFileType, close_gif>;

// A view of the caller's bytes and the read position. pos never passes data.size(), which keeps
// the subtraction in read_bytes from wrapping.
struct Reader {
  std::span<const std::uint8_t> data;
  std::size_t pos = 0;
};

// May return fewer bytes than asked for near the end, and 0 once the data is used up; giflib
// treats a short read as a failure.
int read_bytes(GifFileType* g, GifByteType* out, int n) {
  auto* r = static_cast<Reader*>(g->UserData);
  if (n <= 0) return 0;
  const std::size_t k = std::min(static_cast<std::size_t>(n), r->data.size() - r->pos);
  if (k == 0) return 0;
  std::memcpy(out, r->data.data() + r->pos, k);
  r->pos += k;
  return static_cast<int>(k);
}

base::Error gif_error(int code) {
  if (code == D_GIF_ERR_READ_FAILED) return base::err("gif: truncated data");
  const char* text = GifErrorString(code);
  return base::errf("gif: {}", lower_first(text ? text : "corrupt data"));
}

}  // namespace

Result<Image> decode_gif(std::span<const std::uint8_t> bytes) {
  Reader reader{bytes};
  int error = 0;
  // giflib keeps the pointer to reader, so reader is declared first and outlives the handle.
  GifFile gif(DGifOpen(&reader, read_bytes, &error));
  if (!gif) return gif_error(error);

  int transparent = -1;  // from the graphic control extension before the frame
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return gif_error(gif->Error);
    if (type == TERMINATE_RECORD_TYPE) return base::err("gif: no image in the file");
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) return gif_error(gif->Error);
      // ext[0] is the sub-block's length and its data starts at ext + 1; a graphic control block
      // needs four bytes.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        GraphicsControlBlock gcb{};
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      // The remaining sub-blocks must be consumed, or the next record would be read from the
      // middle of this extension.
      while (ext) {
        if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) return gif_error(gif->Error);
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;

    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return gif_error(gif->Error);
    const GifImageDesc& d = gif->Image;
    // Negative values must go before the casts to unsigned below, which would make them huge.
    if (d.Left < 0 || d.Top < 0 || d.Width < 0 || d.Height < 0) return base::err("gif: bad frame size");
    // The frame is drawn on the logical screen, which grows when the frame does not fit.
    const std::uint64_t w = std::max<std::uint64_t>(static_cast<std::uint64_t>(std::max(gif->SWidth, 0)),
                                                    static_cast<std::uint64_t>(d.Left) + d.Width);
    // With a screen 100 high, a frame at top 90 and height 20 gives 110.
    const std::uint64_t h = std::max<std::uint64_t>(static_cast<std::uint64_t>(std::max(gif->SHeight, 0)),
                                                    static_cast<std::uint64_t>(d.Top) + d.Height);
    if (w == 0 || h == 0) return base::err("gif: empty image");
    // Has to come before the pixel buffer is allocated, since w and h are taken from the file.
    if (!within_image_caps(w, h)) return too_large("gif", w, h);
    // A frame's own colour table takes precedence over the global one.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || !map->Colors || map->ColorCount <= 0) return base::err("gif: no colour table");

    // Zero-filled, so whatever the frame leaves uncovered stays fully transparent.
    Image img{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
              std::vector<std::uint8_t>(static_cast<std::size_t>(w * h * 4), 0)};
    std::vector<GifPixelType> line(static_cast<std::size_t>(d.Width));
    auto put_row = [&](int row) {
      // With w 10, Left 2 and Top 1, row 3 starts at byte ((1 + 3) * 10 + 2) * 4 = 168.
      std::uint8_t* o = img.rgba.data() + ((static_cast<std::size_t>(d.Top) + row) * w + d.Left) * 4;
      for (int x = 0; x < d.Width; ++x, o += 4) {
        const int i = line[static_cast<std::size_t>(x)];
        // Skipping leaves the zeroed pixel, alpha included.
        if (i == transparent) continue;
        if (i < map->ColorCount) {
          o[0] = map->Colors[i].Red;
          o[1] = map->Colors[i].Green;
          o[2] = map->Colors[i].Blue;
        }  // an index past the table is black
        o[3] = 255;
      }
    };
    if (d.Width > 0) {
      if (d.Interlace) {
        // Rows come in four passes: every 8th from 0, every 8th from 4, every 4th from 2, every
        // 2nd from 1.
        constexpr int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        // A frame 10 rows high receives rows 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
        for (int pass = 0; pass < 4; ++pass) {
          for (int row = start[pass]; row < d.Height; row += step[pass]) {
            if (DGifGetLine(gif.get(), line.data(), d.Width) == GIF_ERROR) return gif_error(gif->Error);
            put_row(row);
          }
        }
      } else {
        for (int row = 0; row < d.Height; ++row) {
          if (DGifGetLine(gif.get(), line.data(), d.Width) == GIF_ERROR) return gif_error(gif->Error);
          put_row(row);
        }
      }
    }
    return img;
  }
}

}  // namespace zaza::raster::detail
