// Helpers shared by the files that define exports: the result buffer and input views.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zaza::wasm {

std::vector<std::uint8_t>& result_buffer();
// Stores the answer of a call and returns 0.
std::int32_t set_result(std::vector<std::uint8_t> bytes);
// Stores an error text and returns -1.
std::int32_t set_error(std::string_view text);
// Views of caller memory; a null pointer is an empty input.
std::span<const std::uint8_t> bytes_in(const std::uint8_t* p, std::uint32_t n);
std::string_view text_in(const char* p, std::uint32_t n);

}  // namespace zaza::wasm
