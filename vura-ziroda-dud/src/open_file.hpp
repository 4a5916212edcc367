// Handing a local file to the page: the one step both the window and its self-test take, kept
// below both so neither needs the other's header for it.
#pragma once

#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace zaza_vezuzo {

// Reads the file and hands it to the page (name and base64 bytes) through the start-up script's
// queue; a read failure is reported on standard error and the page is not told.
void open_path_in_editor(WebKitWebView* webview, const std::string& path);

}  // namespace zaza_vezuzo
