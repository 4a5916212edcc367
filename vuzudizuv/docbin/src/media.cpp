// Pictures of the Data stream: the PICF header, the image bytes found after it (directly, or in
// the drawing records newer writers put there), and the media store of one document.
#include <algorithm>
#include <cstring>

#include "vuzudizuv/docbin/side.hpp"
#include "zaza/base/le.hpp"

namespace vuzudizuv_docbin {
namespace {

using zaza::base::le16;
using zaza::base::le32;

constexpr std::size_t kMaxPictures = 5000;
// Drawing records nest a few levels; deeper is a damaged or hostile picture.
constexpr int kMaxRecordDepth = 8;

bool starts(Span b, std::size_t at, std::initializer_list<std::uint8_t> sig) {
  if (at + sig.size() > b.size()) return false;
  return std::equal(sig.begin(), sig.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

bool png_or_jpeg(Span b, std::size_t at) {
  return starts(b, at, {0x89, 'P', 'N', 'G'}) || starts(b, at, {0xFF, 0xD8, 0xFF});
}

// The image inside drawing records (a shape container and its blip store entries): the bytes
// of the first PNG or JPEG blip, as an offset and length within `b`.
std::optional<std::pair<std::size_t, std::size_t>> officeart_blip(Span b, std::size_t at, std::size_t end, int depth) {
  if (depth > kMaxRecordDepth) return std::nullopt;
  while (at + 8 <= end) {
    const std::uint16_t ver_inst = le16(b, at), type = le16(b, at + 2);
    const std::uint64_t len = le32(b, at + 4);
    const std::size_t body = at + 8;
    const std::size_t body_end = static_cast<std::size_t>(std::min<std::uint64_t>(body + len, end));
    if ((ver_inst & 0x0F) == 0x0F) {
      if (auto found = officeart_blip(b, body, body_end, depth + 1)) return found;
    } else if (type == 0xF007) {  // a blip store entry: 36 bytes and a name, then its blip
      if (body + 36 <= body_end) {
        const std::size_t name = b[body + 33];
        if (auto found = officeart_blip(b, body + 36 + name, body_end, depth + 1)) return found;
      }
    } else if (type == 0xF01D || type == 0xF01E || type == 0xF02A) {  // JPEG, PNG, CMYK JPEG
      const std::uint16_t inst = ver_inst >> 4;
      // One 16-byte id, or two for the odd instances, then a tag byte (CMYK JPEG: 4 more bytes).
      std::size_t data = body + 16 + ((inst & 1) ? 16 : 0) + 1;
      if (type == 0xF02A) data += 4;
      if (data < body_end && png_or_jpeg(b, data)) return std::pair{data, body_end - data};
    }
    if (body + len >= end) break;
    at = static_cast<std::size_t>(body + len);
  }
  return std::nullopt;
}

}  // namespace

namespace media {

std::optional<std::size_t> sniff(Span bytes) {
  for (std::size_t at : {0, 8, 12, 16, 20, 22, 24, 32}) {
    if (png_or_jpeg(bytes, at) || starts(bytes, at, {'G', 'I', 'F', '8'}) || starts(bytes, at, {'B', 'M'})) return at;
  }
  return std::nullopt;
}

std::string ext_of(Span bytes) {
  if (starts(bytes, 0, {0x89, 'P', 'N', 'G'})) return "png";
  if (starts(bytes, 0, {0xFF, 0xD8, 0xFF})) return "jpeg";
  if (starts(bytes, 0, {'G', 'I', 'F', '8'})) return "gif";
  return "bmp";
}

}  // namespace media

std::optional<Pictures::Placed> Pictures::get(Span data, std::uint32_t fc) {
  if (auto it = cache.find(fc); it != cache.end()) return it->second;
  if (cache.size() >= kMaxPictures) return std::nullopt;
  if (std::uint64_t{fc} + 36 > data.size()) return std::nullopt;
  const Span picf = data.subspan(fc);
  const std::uint32_t lcb = le32(picf, 0);
  std::size_t header = le16(picf, 4);
  if (header < 32 || header > 256) header = 68;
  const std::uint16_t mm = le16(picf, 6);
  const auto dxa = static_cast<std::int16_t>(le16(picf, 28)), dya = static_cast<std::int16_t>(le16(picf, 30));
  const std::uint16_t mx = le16(picf, 32), my = le16(picf, 34);
  const std::size_t extent = std::min<std::size_t>(lcb, picf.size());
  if (extent < header) return std::nullopt;
  std::optional<std::pair<std::size_t, std::size_t>> image;
  if (mm == 0x66 || mm == 0x64) {
    // A shape: the name's length byte, the name, then drawing records holding the blip.
    std::size_t at = header;
    if (mm == 0x66 && at < extent) at += 1 + picf[at];
    image = officeart_blip(picf, at, extent, 0);
  }
  if (!image) {
    if (auto at = media::sniff(picf.subspan(header, extent - header))) image = std::pair{header + *at, extent - header - *at};
  }
  if (!image || image->second == 0) return std::nullopt;
  const Span bytes = picf.subspan(image->first, image->second);
  auto scale = [](std::uint16_t m) { return m != 0 ? std::clamp(static_cast<float>(m) / 1000.0f, 0.01f, 100.0f) : 1.0f; };
  Placed placed;
  placed.width = std::clamp(static_cast<float>(dxa) / 20.0f * scale(mx), 1.0f, 1584.0f);
  placed.height = std::clamp(static_cast<float>(dya) / 20.0f * scale(my), 1.0f, 1584.0f);
  if (used + bytes.size() > budget || used + bytes.size() < used) return std::nullopt;
  placed.media = "image" + std::to_string(cache.size() + 1) + "." + media::ext_of(bytes);
  media.emplace(placed.media, std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end()));
  used += bytes.size();
  cache.emplace(fc, placed);
  return placed;
}

}  // namespace vuzudizuv_docbin
