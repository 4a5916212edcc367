// The exported functions of the engine module and their shared result buffer (see exports.hpp).
#include "exports.hpp"

#include <cstdlib>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "exports_internal.hpp"
#include "text_png.hpp"

namespace zaza::wasm {

// One module instance serves one caller at a time (a worker or the page), so a single buffer
// holding the last answer is enough.
std::vector<std::uint8_t>& result_buffer() {
  static std::vector<std::uint8_t> buf;
  return buf;
}

std::int32_t set_result(std::vector<std::uint8_t> bytes) {
  result_buffer() = std::move(bytes);
  return 0;
}

std::int32_t set_error(std::string_view text) {
  result_buffer().assign(text.begin(), text.end());
  return -1;
}

std::span<const std::uint8_t> bytes_in(const std::uint8_t* p, std::uint32_t n) {
  return {p, p ? n : 0};
}

std::string_view text_in(const char* p, std::uint32_t n) { return {p, p ? n : 0}; }

}  // namespace zaza::wasm

using namespace zaza::wasm;

void* zz_alloc(std::uint32_t size) { return std::malloc(size == 0 ? 1 : size); }

void zz_free(void* p) { std::free(p); }

const std::uint8_t* zz_result_ptr() { return result_buffer().data(); }

std::uint32_t zz_result_len() { return static_cast<std::uint32_t>(result_buffer().size()); }

std::int32_t zz_text_png(const std::uint8_t* font, std::uint32_t font_len, const char* text,
                         std::uint32_t text_len, std::uint32_t size_px) {
  auto png = text_png(bytes_in(font, font_len), text_in(text, text_len), size_px);
  if (!png) return set_error(png.error());
  return set_result(std::move(*png));
}
