// The window's self-test (ZAZA_SELFTEST=<folder>): the page checks the app scheme, uploads and
// the file hand-over (a DOCX opened through "/render" with its page 1 shown), a download goes
// through the save dialog, text typed through GTK arrives in the document, and a snapshot PNG and
// a result file are written to the folder before the application quits with the outcome.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace zaza_vezuzo::selftest {

// The output folder when the self-test is asked for.
std::optional<std::string> out_dir();
// Starts the checks on the new web view (adds the page script and the message channel).
void attach(GtkApplication* app, WebKitWebView* webview, WebKitUserContentManager* content);
// A second window's view was made (a page's window.open): it answers the first window's checks.
void window_opened(WebKitWebView* webview, WebKitUserContentManager* content);
// The process's exit status: 0 when every check passed.
int exit_status();
// What the shell handed to the page (the file named last on the command line).
void handed_over(const std::string& name, std::span<const std::uint8_t> bytes);
// The save dialog is open: the self-test answers it like a user would.
void save_dialog_shown(GtkFileChooserNative* chooser);
// A download ended (destination file path, or the error).
void download_done(const std::string& path, const std::string& error);
// A route is about to answer (called on the thread that answers it): every route must run away
// from the main loop.
void route_ran(const std::string& path, bool on_main_thread);
// The route answered: when it began and ended (ms since the epoch), and on which queue. The case
// "launch" reports them with its milestones.
void route_done(const std::string& path, bool documents, double began_ms);
// A milestone of the shell's start (its first time only), ms since the epoch now.
void mark(const char* what);
// Milliseconds since the epoch, comparable with the page's clock.
double epoch_ms();
// The window is closing (after the page wrote its pending drafts, or when it did not answer in
// time): the case "quit" ends here.
void quitting();

}  // namespace zaza_vezuzo::selftest
