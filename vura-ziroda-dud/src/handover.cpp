// GTK-free texts of the desktop shell; see handover.hpp.
#include "handover.hpp"

#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "httpd/request.hpp"
#include "httpd/router.hpp"
#include "zaza/base/base64.hpp"
#include "zaza/base/env.hpp"
#include "zaza/base/json_str.hpp"
#include "zaza/base/ascii.hpp"

namespace zaza_vezuzo {

// Builds the script snippets the shell runs in its page and the answers to worker requests, and
// turns paths, URIs and command-line arguments into names and files it can use. File names,
// messages and file data placed in a script pass through js_string, so a quote in a name cannot
// end the literal early. file_name_of cuts names for both the command-line notice and the save
// dialog, and is_regular_file settles for path_kind what can be opened. The functions share no
// state, so their order does not matter.
std::string js_string(std::string_view text) {
  // A JSON string literal is a JavaScript string literal too.
  return zaza::base::json_str(text);
}

bool navigation_allowed(std::string_view uri) {
  std::size_t colon = uri.find(':');
  if (colon == std::string_view::npos) return false;
  // Schemes are case-insensitive, so "APP:" must match "app:". The comparison covers the whole
  // scheme: "application:x" is refused.
  const std::string scheme = zaza::base::ascii_lower(uri.substr(0, colon));
  return scheme == "app" || scheme == "blob" || scheme == "about";
}

bool external_link_allowed(std::string_view uri) {
  const std::size_t colon = uri.find(':');
  if (colon == std::string_view::npos || colon + 1 >= uri.size() || uri.size() > 8192) return false;
  for (const char c : uri) {
    // The cast matters: where char is signed, UTF-8 bytes from 0x80 up would be negative and pass
    // for control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  const std::string scheme = zaza::base::ascii_lower(uri.substr(0, colon));
  if (scheme == "mailto") return true;
  return (scheme == "http" || scheme == "https") && uri.substr(colon + 1).starts_with("//") && uri.size() > colon + 3;
}

zaza::base::Result<std::vector<std::uint8_t>> read_local_file(const std::string& path) {
  auto fail = [&](const char* why) { return zaza::base::errf("could not read {}: {}", path, why); };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(std::strerror(errno));
  // Closes the descriptor on every return below. The error text is built before the destructor
  // runs, so errno is still that of the failing call.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return fail(std::strerror(EISDIR));
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > httpd::kMaxBodyBytes) {
    return fail("file too large");
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::strerror(errno));
    if (n == 0) break;
    // Checked again while reading, because a file can grow after fstat, or report size 0 and still
    // have content, as files under /proc do.
    if (bytes.size() + static_cast<std::size_t>(n) > httpd::kMaxBodyBytes) return fail("file too large");
    bytes.insert(bytes.end(), buf, buf + n);
  }
  return bytes;
}

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> dirs_download() {
  auto home = zaza::base::env_text("HOME");
  if (!home) return std::nullopt;
  std::string dir = *home;
  // "/home/u" and "/home/u/" both give "/home/u/Downloads".
  if (dir.empty() || dir.back() != '/') dir += '/';
  dir += "Downloads";
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return dir;
}

std::optional<std::string> file_name_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // With trailing slashes gone, "/a/b/" gives "b", while "/" leaves an empty component. "." and
  // ".." name folders, not something to save or show as a file.
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  return httpd::text_lossy(last);
}

std::optional<std::string> local_path_from_uri(std::string_view uri) {
  constexpr std::string_view kScheme = "file:";
  if (!zaza::base::ascii_istarts_with(uri, kScheme)) return std::nullopt;
  std::string_view rest = uri.substr(kScheme.size());
  // The cut comes before decoding, so "%3F" and "%23" still end up as "?" and "#" inside the path.
  if (std::size_t cut = rest.find_first_of("?#"); cut != std::string_view::npos) rest = rest.substr(0, cut);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    std::size_t slash = rest.find('/');
    std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    if (slash == std::string_view::npos) return std::nullopt;
    rest = rest.substr(slash);
  }
  if (rest.empty() || rest.front() != '/') return std::nullopt;
  // Percent-decoding only: "+" is a plus in a path.
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    constexpr auto hex = zaza::base::hex_digit;
    // In "/a%20b" the digits 2 and 0 give 2 * 16 + 0 = 32, a space. A "%" without two hex digits
    // after it, as in "/100%", is kept as it stands.
    if (rest[i] == '%' && i + 2 < rest.size() && hex(rest[i + 1]) >= 0 && hex(rest[i + 2]) >= 0) {
      char b = static_cast<char>(hex(rest[i + 1]) * 16 + hex(rest[i + 2]));
      // A zero byte would end the path early once it is passed to open() as a C string.
      if (b == '\0') return std::nullopt;
      path.push_back(b);
      i += 2;
    } else {
      path.push_back(rest[i]);
    }
  }
  return path;
}

std::string open_file_script(std::string_view name, std::span<const std::uint8_t> bytes) {
  std::string data = zaza::base::base64_encode(bytes);
  std::string s;
  // The fixed text and the four quotes take 79 characters, so 96 spares a second copy of a large
  // base64 text; a name that needs many escapes merely makes the string grow.
  s.reserve(data.size() + name.size() + 96);
  s += "window.__zazaNative && window.__zazaNative.post({kind:'open',name:";
  s += js_string(name);
  s += ",data:";
  s += js_string(data);
  s += "});";
  return s;
}

std::string notice_script(std::string_view text) {
  return "window.__zazaNative && window.__zazaNative.post({kind:'notice',text:" + js_string(text) + "});";
}

std::string saved_script(std::string_view suggested, std::string_view chosen) {
  return "window.__zazaNative && window.__zazaNative.post({kind:'saved',suggested:" + js_string(suggested) +
         ",name:" + js_string(chosen) + "});";
}

PathKind path_kind(const std::string& path) {
  if (is_regular_file(path)) return PathKind::file;
  std::error_code ec;
  // The error_code form does not throw: a path that cannot be examined counts as missing, and so
  // does a link whose target is gone.
  return std::filesystem::exists(path, ec) ? PathKind::folder : PathKind::missing;
}

CommandLine read_command_line(const std::vector<std::pair<std::string, PathKind>>& args) {
  CommandLine out;
  std::vector<std::string> parts, files;
  for (const auto& [arg, kind] : args) {
    if (arg.starts_with("-")) continue;
    if (kind == PathKind::missing) parts.push_back("Không tìm thấy tệp: " + arg);
    else if (kind == PathKind::folder) parts.push_back("Đây là thư mục, không phải tệp: " + arg);
    else files.push_back(arg);
  }
  if (!files.empty()) out.open = files.back();
  if (files.size() > 1) {
    std::string skipped;
    // Stops before the last file, which is the one opened: for a.docx, b.docx and c.docx, c.docx
    // is opened and "a.docx, b.docx" are named as skipped.
    for (std::size_t i = 0; i + 1 < files.size(); ++i) {
      if (i) skipped += ", ";
      skipped += file_name_of(files[i]).value_or(files[i]);
    }
    parts.push_back("Mỗi lần chỉ mở được một tệp: đã mở " + file_name_of(files.back()).value_or(files.back()) +
                    ", bỏ qua " + skipped);
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out.notice += " · ";
    out.notice += parts[i];
  }
  return out;
}

std::string download_name(std::string_view suggested) {
  auto name = file_name_of(suggested);
  return name ? *name : std::string("tai-lieu");
}

WorkerAsk take_worker_marker(std::string_view query) {
  WorkerAsk ask;
  std::size_t start = 0;
  bool first = true;
  while (true) {
    std::size_t amp = query.find('&', start);
    std::string_view pair = query.substr(start, amp == std::string_view::npos ? amp : amp - start);
    std::size_t eq = pair.find('=');
    // A pair without "=" has eq == npos, so the whole pair is compared.
    // "a=1&zaza-worker-shim=module&b=2" gives the query "a=1&b=2" and the kind "module"; later
    // markers are dropped too, but the first one sets the kind.
    if (pair.substr(0, eq) == kWorkerMarker) {
      bool module = eq != std::string_view::npos && pair.substr(eq + 1) == "module";
      if (ask.kind.empty()) ask.kind = module ? "module" : "classic";
    } else {
      // The flag, not an empty ask.query, decides on the "&": "&a" starts with an empty pair and
      // must come out as "&a" again.
      if (!first) ask.query += '&';
      ask.query += pair;
      first = false;
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return ask;
}

std::string worker_script(std::string_view kind, std::string_view startup_js,
                          std::string_view script, std::string_view script_url) {
  std::string out(startup_js);
  // The line break keeps a closing "//" comment in the start-up script from swallowing what
  // follows.
  out += "\n";
  if (kind == "module") {
    out += script;
  } else {
    out += "importScripts(";
    out += js_string(script_url);
    out += ");\n";
  }
  return out;
}

}  // namespace zaza_vezuzo
