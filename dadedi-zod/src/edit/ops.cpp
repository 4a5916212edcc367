// The edit-op stream's line form, payload escaping and the JSON conversion of the router.
#include "edit/ops.hpp"

#include <charconv>
#include <limits>

#include <nlohmann/json.hpp>

namespace dadedi_zod::docx {

std::string escape_payload(std::string_view payload) {
  std::string out;
  out.reserve(payload.size());
  for (char c : payload) {
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else out.push_back(c);
  }
  return out;
}

std::string unescape_payload(std::string_view escaped) {
  std::string out;
  out.reserve(escaped.size());
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    const char c = escaped[i];
    if (c != '\\' || i + 1 == escaped.size()) {
      out.push_back(c);
      continue;
    }
    const char n = escaped[++i];
    if (n == '\\') out.push_back('\\');
    else if (n == 'n') out.push_back('\n');
    else if (n == 't') out.push_back('\t');
    else {
      out.push_back('\\');
      out.push_back(n);
    }
  }
  return out;
}

std::optional<std::uint64_t> parse_udec(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<OpLine> parse_op_line(std::string_view line) {
  std::string_view fields[3];
  for (std::string_view& f : fields) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return std::nullopt;
    f = line.substr(0, tab);
    line.remove_prefix(tab + 1);
  }
  auto para = parse_udec(fields[1]);
  auto at = parse_udec(fields[2]);
  if (!para || !at) return std::nullopt;
  return OpLine{fields[0], *para, *at, unescape_payload(line)};
}

std::vector<OpLine> read_op_lines(std::string_view text) {
  std::vector<OpLine> out;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto op = parse_op_line(line)) out.push_back(std::move(*op));
  }
  return out;
}

namespace {

// A JSON integer that fits a signed 64-bit value; fractions, exponents (nlohmann reads 1.0 and
// 1e2 as floats), larger integers, other types and a missing element give 0.
std::int64_t op_int(const nlohmann::json& arr, std::size_t i) {
  if (i >= arr.size()) return 0;
  const nlohmann::json& v = arr[i];
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    return u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? static_cast<std::int64_t>(u) : 0;
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return 0;
}

void append_line(std::string& out, const nlohmann::json& op) {
  const nlohmann::json* kind = op.size() > 0 && op[0].is_string() ? &op[0] : nullptr;
  // A kind holding a TAB or LF would shift the fields or start a line of its own; escaped, it
  // stays one unknown kind.
  if (kind) out += escape_payload(kind->get_ref<const std::string&>());
  out.push_back('\t');
  out += std::to_string(op_int(op, 1));
  out.push_back('\t');
  out += std::to_string(op_int(op, 2));
  out.push_back('\t');
  if (op.size() > 3) {
    const nlohmann::json& p = op[3];
    // Replacing bad UTF-8 keeps dump() from throwing on values built elsewhere than the parser.
    out += escape_payload(p.is_string() ? p.get_ref<const std::string&>()
                                        : p.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  out.push_back('\n');
}

}  // namespace

std::string ops_json_to_tsv(const nlohmann::json& ops) {
  std::string out;
  if (!ops.is_array()) return out;
  for (const nlohmann::json& op : ops) {
    if (op.is_array()) append_line(out, op);
  }
  return out;
}

std::string ops_json_text_to_tsv(std::string_view json_text) {
  const nlohmann::json v = nlohmann::json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (v.is_discarded()) return {};
  return ops_json_to_tsv(v);
}

}  // namespace dadedi_zod::docx
