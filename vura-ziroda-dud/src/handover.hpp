// The texts the desktop shell builds without touching GTK: script string literals, the script
// that hands a local file to the page, file names from paths and URIs, the Downloads folder, and
// the worker marker of the start-up script. Kept apart from the window so tests need no display.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zaza/base/result.hpp"

namespace zaza_vezuzo {

// Text as a double-quoted script string literal (\t \n \r \" \\, other controls as \u00xx).
std::string js_string(std::string_view text);

// $HOME/Downloads when HOME is set and that folder exists.
std::optional<std::string> dirs_download();

// The last component of a path as text (invalid UTF-8 replaced); nothing for "/", "", "..".
std::optional<std::string> file_name_of(std::string_view path);

// The local path of a file URI ("file:///a%20b" → "/a b"); nothing for other schemes, other
// hosts than none or "localhost", or a URI without a path.
std::optional<std::string> local_path_from_uri(std::string_view uri);

// The script that hands a file to the page through the start-up script's queue.
std::string open_file_script(std::string_view name, std::span<const std::uint8_t> bytes);
// The script that makes the page click its own file input.
inline constexpr std::string_view kPickFileScript =
    "window.__zazaNative && window.__zazaNative.post({kind:'pick'});";

// The script that shows the user a message of the shell (an error toast in the page).
std::string notice_script(std::string_view text);

// The script that tells the page a download was saved: the name the page proposed and the file
// name chosen in the save dialog (the page takes it as the document's name after a save).
std::string saved_script(std::string_view suggested, std::string_view chosen);

// What the command line asks: the file to open (the last regular file named) and, for the user,
// one Vietnamese message naming what could not be opened (missing paths, folders, files past the
// one opened). Arguments starting with "-" are options and are passed over.
enum class PathKind { file, folder, missing };
PathKind path_kind(const std::string& path);  // a folder or anything else that exists is a folder
struct CommandLine {
  std::optional<std::string> open;
  std::string notice;
};
CommandLine read_command_line(const std::vector<std::pair<std::string, PathKind>>& args);

// The name the save dialog proposes for a download: the suggested name's last component, or
// "tai-lieu".
std::string download_name(std::string_view suggested);

// Workers made by the page ask for their script with this query parameter ("classic" or
// "module"), so the scheme handler can put the start-up script in front.
inline constexpr std::string_view kWorkerMarker = "zaza-worker-shim";
struct WorkerAsk {
  std::string query;  // the query without the marker
  std::string kind;   // "classic", "module", or empty when there is no marker
};
WorkerAsk take_worker_marker(std::string_view query);
// The body to answer a worker's script request with: the start-up script, then the worker's own
// script (modules) or an importScripts of its address (classic workers keep their directives).
std::string worker_script(std::string_view kind, std::string_view startup_js,
                          std::string_view script, std::string_view script_url);

// Navigation stays inside the application: app:, blob: and about: addresses only.
bool navigation_allowed(std::string_view uri);

// A link the page hands to the system's browser or mail program: http:, https: and mailto:
// addresses only, with something after the scheme and no control characters.
bool external_link_allowed(std::string_view uri);

// The whole file, or "could not read <path>: <reason>". Files past the router's upload limit are
// refused: the page could not send them on, and the hand-over holds them three times over.
zaza::base::Result<std::vector<std::uint8_t>> read_local_file(const std::string& path);

// True when the file exists and is a regular file (symbolic links followed).
bool is_regular_file(const std::string& path);

}  // namespace zaza_vezuzo
