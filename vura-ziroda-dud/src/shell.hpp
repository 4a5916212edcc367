// The desktop shell: the one GTK window with its menus and the WebKitGTK view that shows the web
// client over the app scheme, hands local files to the page and asks where downloads go.
#pragma once

namespace zaza_vezuzo {

// The program: builds the window and runs the GTK main loop until the window closes.
int main(int argc, char** argv);

}  // namespace zaza_vezuzo
