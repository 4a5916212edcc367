// The desktop shell: the one GTK window with its menus and the WebKitGTK view that shows the web
// client over the app scheme, hands local files to the page and asks where downloads go.
#pragma once

#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace zaza_vezuzo {

// The program: builds the window and runs the GTK main loop until the window closes.
int main(int argc, char** argv);

// Reads the file and hands it to the page (name and base64 bytes) through the start-up script's
// queue; a read failure is reported on standard error and the page is not told.
void open_path_in_editor(WebKitWebView* webview, const std::string& path);

}  // namespace zaza_vezuzo
