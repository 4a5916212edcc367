// The desktop shell on GTK 3 + WebKitGTK 4.1: the application and its one window, the keys of
// its open and quit actions (the menu bar is the page's), the web view with the start-up script, the app-scheme adapter over the router, the
// page-load and download handlers, and the hand-over of local files to the page. Everything here
// runs on the GTK main thread except the routes: the adapter hands each request to a request
// worker (the embedded files' own, or the document queue's) and finishes it when the answer comes
// back to the main loop. Handlers post user
// events to the main loop, which alone touches the shell state.
#include "shell.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <sys/socket.h>
#include <unistd.h>
#include <variant>
#include <vector>

#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>
#include <zlib.h>

#include "handover.hpp"
#include "prepared_open.hpp"
#include "httpd/router.hpp"
#include "open_file.hpp"
#include "request_queue.hpp"
#include "selftest.hpp"
#include "session.hpp"
#include "testroutes.hpp"
#include "zaza/embed.hpp"

namespace zaza_vezuzo {
std::span<const zaza::EmbeddedFile> shell_scripts();  // made by zaza_embed
}

namespace zaza_vezuzo {
namespace {

// Owning handles for GLib objects.
struct GObjectUnref {
  void operator()(gpointer p) const { if (p) g_object_unref(p); }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;
struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
using GText = std::unique_ptr<char, GFree>;
struct GErrorFree {
  void operator()(GError* e) const { if (e) g_error_free(e); }
};

constexpr const char* kStartAddress = "app://localhost/";
// With a file from the command line the page starts without its blank document: it waits for
// the file (handed over once the page has loaded) and joins the session that file opens.
constexpr const char* kJoinAddress = "app://localhost/?join=1";
// Closing the window waits this long at most for the page to write its pending drafts.
constexpr guint kQuitFlushMs = 1000;
// Ctrl+Q reaches the page behind the keys typed before it, which the web view hands over one at
// a time and the page takes first (telling each one while the window closes); a busy page can
// take seconds over them. The page then bounds its writing by the second above. A page silent
// this long is taken for hung.
constexpr gint64 kQuitSilenceUs = 8000 * 1000;

// The events the shell posts to its own main loop.
struct OpenPath {
  std::string path;
};
struct ShowOpenDialog {};
struct PageLoaded {};
struct Notice {
  std::string text;
};
using UserEvent = std::variant<OpenPath, ShowOpenDialog, PageLoaded, Notice>;

// Owned by the main loop alone.
struct ShellState {
  WebKitWebView* webview = nullptr;
  std::vector<std::string> pending_paths;
  std::vector<std::string> pending_notices;
  bool page_loaded = false;
};

struct Shell {
  GtkApplication* app = nullptr;
  GtkWidget* window = nullptr;
  ShellState state;
  Session session;
  const httpd::Router* router = nullptr;
  WindowRequests* requests = nullptr;  // never freed: the process ends with its window
  std::thread::id main_thread;
  std::string startup_js;
  bool selftest = false;
  bool file_at_start = false;  // the command line names a file to open
  bool quitting = false;
  gint64 quit_deadline = 0;  // Ctrl+Q: the end, unless the page shows it is still at work
};
Shell SHELL;

// A window of the process: the first shows the session the shell opens files into; more come from
// the page (a new window on the same document) and share its web process, storage and broadcast
// channels through a related web view.
struct Win {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  int id = 0;  // told to its page, which names itself with it in its messages
};
std::vector<Win*> WINDOWS;  // the first is SHELL.window
int LAST_WINDOW_ID = 0;

void close_window(Win* win);

std::string embedded_script(std::string_view name) {
  for (const auto& f : shell_scripts()) {
    if (f.name == name) return std::string(reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size());
  }
  return {};
}

void run_script(WebKitWebView* webview, const std::string& script) {
  if (!webview) return;
  // The result and any error are of no interest.
  webkit_web_view_evaluate_javascript(webview, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

// ---- event loop ---------------------------------------------------------------------------------

void on_event(UserEvent ev) {
  ShellState& st = SHELL.state;
  if (std::holds_alternative<ShowOpenDialog>(ev)) {
    run_script(st.webview, std::string(kPickFileScript));
  } else if (std::holds_alternative<PageLoaded>(ev)) {
    st.page_loaded = true;
    std::vector<std::string> paths = std::move(st.pending_paths);
    st.pending_paths.clear();
    // Files that arrived before the page only leave the last one to open.
    if (!paths.empty()) open_path_in_editor(st.webview, paths.back());
    for (const std::string& text : st.pending_notices) run_script(st.webview, notice_script(text));
    st.pending_notices.clear();
  } else if (auto* open = std::get_if<OpenPath>(&ev)) {
    if (st.page_loaded) open_path_in_editor(st.webview, open->path);
    else st.pending_paths.push_back(std::move(open->path));
  } else if (auto* notice = std::get_if<Notice>(&ev)) {
    if (st.page_loaded) run_script(st.webview, notice_script(notice->text));
    else st.pending_notices.push_back(std::move(notice->text));
  }
}

void post(UserEvent ev) {
  g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer p) -> gboolean {
    std::unique_ptr<UserEvent> e(static_cast<UserEvent*>(p));
    on_event(std::move(*e));
    return G_SOURCE_REMOVE;
  }, new UserEvent(std::move(ev)), nullptr);
}

// ---- the app scheme -----------------------------------------------------------------------------

// Reads the request body, refusing it past the router's limit before it is all in memory.
std::optional<httpd::Resp> read_body(WebKitURISchemeRequest* request, httpd::Bytes& body) {
  GPtr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
  if (!stream) return std::nullopt;
  std::vector<std::uint8_t> chunk(64 * 1024);
  while (true) {
    GError* raw_error = nullptr;
    gssize n = g_input_stream_read(stream.get(), chunk.data(), chunk.size(), nullptr, &raw_error);
    std::unique_ptr<GError, GErrorFree> error(raw_error);
    if (n < 0) return httpd::body_refused("request body could not be read");
    if (n == 0) break;
    if (body.size() + static_cast<std::size_t>(n) > httpd::kMaxBodyBytes) {
      return httpd::body_refused("request body too large");
    }
    body.insert(body.end(), chunk.begin(), chunk.begin() + n);
  }
  return std::nullopt;
}

// All of `bytes` into the socket; false once the reader has gone.
bool send_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

// `in` deflated into the gzip stream `z` and what it gives written into the socket; with
// `finish`, the stream's end too. False once the reader has gone.
bool send_deflated(int fd, z_stream& z, std::span<const std::uint8_t> in, bool finish) {
  std::vector<std::uint8_t> out(64 * 1024);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  for (;;) {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, finish ? Z_FINISH : Z_NO_FLUSH);
    if (rc == Z_STREAM_ERROR) return false;
    const std::size_t n = out.size() - z.avail_out;
    if (n > 0 && !send_all(fd, std::span<const std::uint8_t>(out.data(), n))) return false;
    if (finish ? rc == Z_STREAM_END : z.avail_out != 0) return true;
  }
}

// A reply whose body goes on in `rest`, or a whole one to compress: a thread writes it into a
// socket the web view reads, so a long document's description is never held whole. With `gzip` the thread writes it
// compressed: the web view hands a body to the page in pieces of a few kilobytes, each a message
// between its processes and a task of the page's thread, and a long document's description after
// every pause in typing (megabytes) kept the page from putting the next letters on the screen.
// Null when no socket could be made; `gzip` stays true only when the body is compressed.
GInputStream* streamed_body(httpd::Resp& resp, bool& gzip) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return nullptr;
  auto z = std::make_unique<z_stream>();
  // Level 1: a long document's description (keys and numbers) comes out six to eight times smaller.
  gzip = gzip && deflateInit2(z.get(), 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  if (!gzip) z.reset();
  std::thread([fd = fds[1], head = std::move(resp.body), rest = std::move(resp.rest), z = std::move(z)] {
    const auto put = [&](std::span<const std::uint8_t> bytes) {
      return z ? send_deflated(fd, *z, bytes, false) : send_all(fd, bytes);
    };
    httpd::Bytes scratch;
    bool open = put(head);
    while (open && rest) {
      // Kept parts go into the socket (or the compressor) as they are held, not copied first.
      const auto part = rest->next_span(scratch);
      if (!part) break;
      open = put(*part);
    }
    if (z) {
      if (open) send_deflated(fd, *z, {}, true);
      deflateEnd(z.get());
    }
    ::close(fd);  // the reader sees the end, or has gone already
  }).detach();
  resp.body.clear();
  return g_unix_input_stream_new(fds[0], TRUE);
}

// Whether the page asked for a long reply compressed (it says so where it can take one back).
bool gzip_asked(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* accept = headers ? soup_message_headers_get_one(headers, "X-Zaza-Accept") : nullptr;
  return accept && std::string_view(accept) == "gzip";
}

// Whole bodies from this size on go compressed when asked; shorter ones are not worth a thread.
constexpr std::size_t kCompressFrom = 64 * 1024;

// Finishes the web view's request with a route's answer (main thread).
void finish_request(WebKitURISchemeRequest* request, httpd::Resp resp) {
  // The open's description of the file of the command line is kept whole until the page asks,
  // and is as long as any: it goes through the writing thread compressed too.
  bool gzip = (resp.rest || resp.body.size() >= kCompressFrom) && gzip_asked(request);
  GPtr<GInputStream> stream(resp.rest || gzip ? streamed_body(resp, gzip) : nullptr);
  gzip = gzip && stream;
  gint64 size = -1;  // a streamed body's length is known once it is written
  if (!stream) {
    resp.complete();
    size = static_cast<gint64>(resp.body.size());
    auto* owned = new httpd::Bytes(std::move(resp.body));  // freed with the stream's bytes
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<httpd::Bytes*>(p); }, owned);
    stream.reset(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
  }
  GPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), resp.status, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), resp.content_type.c_str());
  // Without the header fetch() sees no type, and WebAssembly streaming refuses the module.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", resp.content_type.c_str());
  if (gzip) soup_message_headers_append(headers, "X-Zaza-Encoding", "gzip");
  // Every resource (page, scripts, workers' scripts, engine.wasm) asks for cross-origin isolation,
  // as the browser build's server does. WebKitGTK 2.50 honours the opener policy only for loads
  // of its network process, which a custom scheme never takes, so the page is not isolated yet;
  // shared memory comes from JSC_useSharedArrayBuffer (see main).
  soup_message_headers_append(headers, "Cross-Origin-Opener-Policy", "same-origin");
  soup_message_headers_append(headers, "Cross-Origin-Embedder-Policy", "require-corp");
  soup_message_headers_append(headers, "Cross-Origin-Resource-Policy", "same-origin");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Runs a task on the main loop; safe from any thread.
void post_to_main(std::function<void()> task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer p) -> gboolean {
    std::unique_ptr<std::function<void()>> t(static_cast<std::function<void()>*>(p));
    (*t)();
    return G_SOURCE_REMOVE;
  }, new std::function<void()>(std::move(task)), nullptr);
}

// The file of the command line, opened ahead of the page (the document queue's worker only).
PreparedOpen PREPARED;

// The route work, on a request worker: the embedded files' own answers through `answer` alone,
// the document queue through `answer_document`.
httpd::Resp route_on(const httpd::Request& req, bool documents) {
  httpd::Request sent = req;
  sent.streams = true;  // finish_request sends a body's rest as the view reads it
  if (documents) {
    if (auto prepared = PREPARED.answer(sent, *SHELL.router, SHELL.session)) return std::move(*prepared);
  }
  return SHELL.router->handle(sent, SHELL.session);
}
httpd::Resp route(const httpd::Request& req, bool documents) {
  if (!SHELL.selftest) return route_on(req, documents);
  selftest::route_ran(std::string(req.path), std::this_thread::get_id() == SHELL.main_thread);
  const double began = selftest::epoch_ms();
  httpd::Resp resp = route_on(req, documents);
  selftest::route_done(std::string(req.path), documents, began);
  return resp;
}
httpd::Resp answer(const httpd::Request& req) { return route(req, false); }
httpd::Resp answer_document(const httpd::Request& req) { return route(req, true); }

void on_app_request(WebKitURISchemeRequest* request, gpointer) {
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  const char* m = webkit_uri_scheme_request_get_http_method(request);
  std::string content_type;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* v = soup_message_headers_get_one(headers, "Content-Type")) content_type = v;
  }
  httpd::AddressParts parts = httpd::split_address(uri);
  WorkerAsk worker = take_worker_marker(parts.query);

  QueuedRequest req{m ? m : "GET", parts.path, worker.query,
                    std::string(httpd::clean_content_type(content_type)), {}};
  // The start-up script makes the page send every body as bytes: reading it copies memory here,
  // it does not wait.
  if (std::optional<httpd::Resp> refused = read_body(request, req.body)) {
    finish_request(request, std::move(*refused));
    return;
  }
  g_object_ref(request);
  SHELL.requests->submit(std::move(req), [request, worker = std::move(worker), path = parts.path](httpd::Resp resp) {
    if (!worker.kind.empty() && resp.status == 200 && resp.content_type.starts_with("text/javascript")) {
      std::string url = "app://localhost" + path;
      if (!worker.query.empty()) url += "?" + worker.query;
      std::string js = worker_script(worker.kind, SHELL.startup_js, resp.body_text(), url);
      resp.body.assign(js.begin(), js.end());
    }
    finish_request(request, std::move(resp));
    g_object_unref(request);
  });
}

// ---- page-load, navigation, context menu --------------------------------------------------------

// The window's title follows the page's, which names the open document.
void on_title_changed(WebKitWebView* webview, GParamSpec*, gpointer) {
  GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(webview));
  if (!GTK_IS_WINDOW(window)) return;
  const char* title = webkit_web_view_get_title(webview);
  gtk_window_set_title(GTK_WINDOW(window), title && *title ? title : "zaza office");
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (SHELL.selftest) {
    selftest::mark(event == WEBKIT_LOAD_STARTED ? "loadStarted" : event == WEBKIT_LOAD_COMMITTED ? "loadCommitted"
                   : event == WEBKIT_LOAD_FINISHED ? "loadFinished" : "loadRedirected");
  }
  if (event == WEBKIT_LOAD_FINISHED) post(PageLoaded{});
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!uri || !navigation_allowed(uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// The page cannot leave the application, so a link the user opens (a shape's, with Ctrl) comes
// here and goes to the system's browser or mail program; any other address is dropped.
void on_open_link(WebKitUserContentManager*, WebKitJavascriptResult* js, gpointer) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(js));
  const std::string uri = text ? text : "";
  g_free(text);
  if (!external_link_allowed(uri)) return;
  GError* error = nullptr;
  if (!gtk_show_uri_on_window(SHELL.window ? GTK_WINDOW(SHELL.window) : nullptr, uri.c_str(), GDK_CURRENT_TIME, &error)) {
    post(Notice{"Không mở được liên kết: chưa có trình duyệt hoặc chương trình thư trên máy"});
    g_clear_error(&error);
  }
}

// The web view's own menu offers only the editing of text fields (cut, copy, paste, spelling): its
// image, link, media and navigation entries (English, and leading out of the application) never
// show. A menu with nothing left does not open.
bool web_menu_item_kept(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY:
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE:
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE:
    case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS:
    case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_LOOP:
    case WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN:
      return false;
    default:
      return true;
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  bool any = false;
  for (GList* l = webkit_context_menu_get_items(menu); l;) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    l = l->next;
    if (!web_menu_item_kept(webkit_context_menu_item_get_stock_action(item))) {
      webkit_context_menu_remove(menu, item);
    } else if (!webkit_context_menu_item_is_separator(item)) {
      any = true;
    }
  }
  return any ? FALSE : TRUE;
}

// ---- downloads ----------------------------------------------------------------------------------

void on_save_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  GPtr<WebKitDownload> download(WEBKIT_DOWNLOAD(data));
  GPtr<GtkNativeDialog> owned(dialog);
  GText file(response == GTK_RESPONSE_ACCEPT
                 ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)) : nullptr);
  if (!file) {
    webkit_download_cancel(download.get());
    return;
  }
  GText uri(g_filename_to_uri(file.get(), nullptr, nullptr));
  if (!uri) {
    webkit_download_cancel(download.get());
    return;
  }
  // The dialog has already asked whether to replace an existing file.
  webkit_download_set_allow_overwrite(download.get(), TRUE);
  webkit_download_set_destination(download.get(), uri.get());
}

constexpr const char* kSuggestedMark = "zaza-download-suggested";

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  std::string name = download_name(suggested ? suggested : "");
  GtkWidget* parent = SHELL.window;
  if (WebKitWebView* view = webkit_download_get_web_view(download)) {
    if (GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view)); GTK_IS_WINDOW(top)) parent = top;
  }
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      nullptr, GTK_WINDOW(parent), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  if (auto dir = dirs_download()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), dir->c_str());
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), name.c_str());
  // The page hears the name chosen here against the one it proposed (on_download_finished).
  g_object_set_data_full(G_OBJECT(download), kSuggestedMark, g_strdup(name.c_str()), g_free);
  g_object_ref(download);
  g_signal_connect(chooser, "response", G_CALLBACK(on_save_response), download);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  if (SHELL.selftest) selftest::save_dialog_shown(chooser);
  return TRUE;  // answered when the dialog closes
}

// A failed download reports "failed" and then "finished"; the self-test hears of it once.
constexpr const char* kFailedMark = "zaza-download-failed";

void on_download_finished(WebKitDownload* download, gpointer) {
  if (g_object_get_data(G_OBJECT(download), kFailedMark)) return;
  const char* dest = webkit_download_get_destination(download);
  std::string path;
  if (dest) {
    GText p(g_filename_from_uri(dest, nullptr, nullptr));
    path = p ? p.get() : dest;
  }
  if (SHELL.selftest) selftest::download_done(path, {});
  const auto* proposed = static_cast<const char*>(g_object_get_data(G_OBJECT(download), kSuggestedMark));
  const std::optional<std::string> chosen = file_name_of(path);
  if (proposed && chosen) run_script(webkit_download_get_web_view(download), saved_script(proposed, *chosen));
}

void on_download_failed(WebKitDownload* download, GError* error, gpointer) {
  g_object_set_data(G_OBJECT(download), kFailedMark, GINT_TO_POINTER(1));
  if (SHELL.selftest) selftest::download_done({}, error && error->message ? error->message : "failed");
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
}

// ---- closing ------------------------------------------------------------------------------------

// The process ends with its window; there is no save prompt. Before it does, the page writes the
// drafts still waiting for their timers (the local draft and the desktop store), so the last
// letters typed survive. A page that does not answer within the bound is not waited for.
void quit_now() {
  if (SHELL.selftest) selftest::quitting();
  g_application_quit(G_APPLICATION(SHELL.app));
}

// Asks a page to write its pending drafts; `done` runs once, when it has or a second at most.
void flush_drafts(WebKitWebView* webview, std::function<void()> done) {
  struct Wait {
    std::function<void()> done;
    int refs = 2;  // the page's answer and the timer
    void fire() {
      if (done) std::exchange(done, nullptr)();
      if (--refs == 0) delete this;
    }
  };
  auto* wait = new Wait{std::move(done)};
  static constexpr const char kFlush[] =
      "if (typeof window.__zazaFlushDrafts === 'function') await window.__zazaFlushDrafts(); return true;";
  webkit_web_view_call_async_javascript_function(
      webview, kFlush, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer p) {
        GError* error = nullptr;
        if (JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error)) {
          g_object_unref(v);
        }
        if (error) g_error_free(error);
        static_cast<Wait*>(p)->fire();
      },
      wait);
  g_timeout_add(kQuitFlushMs, [](gpointer p) -> gboolean {
    static_cast<Wait*>(p)->fire();
    return G_SOURCE_REMOVE;
  }, wait);
}

// Asks every window's page to write its pending drafts and ends the process when all have, a
// second at most.
void flush_then_quit() {
  if (!SHELL.state.page_loaded) return quit_now();
  auto left = std::make_shared<std::size_t>(WINDOWS.size());
  for (Win* w : WINDOWS) {
    flush_drafts(w->view, [left] {
      if (--*left == 0) quit_now();
    });
  }
}

void request_quit() {
  if (SHELL.quitting) return;
  SHELL.quitting = true;
  flush_then_quit();
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  // The last window goes with the process; another one closes alone.
  if (WINDOWS.size() <= 1) request_quit();
  else close_window(static_cast<Win*>(data));
  return TRUE;
}

// Ctrl+Q goes on to the page rather than straight to the quit action: the web view hands it key
// events one at a time, so the page takes Ctrl+Q after every letter typed before it, writes its
// drafts and then asks for the end (zazaQuit). A page that does not is not waited for long.
gboolean on_key_press(GtkWidget*, GdkEventKey* key, gpointer data) {
  const guint mods = key->state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK);
  if ((key->keyval != GDK_KEY_q && key->keyval != GDK_KEY_Q) || mods != GDK_CONTROL_MASK) return FALSE;
  if (SHELL.quitting) return TRUE;
  if (!SHELL.state.page_loaded) {
    request_quit();
    return TRUE;
  }
  SHELL.quitting = true;
  SHELL.quit_deadline = g_get_monotonic_time() + kQuitSilenceUs;
  run_script(static_cast<Win*>(data)->view, "window.__zazaQuitting && window.__zazaQuitting();");
  g_timeout_add(100, [](gpointer) -> gboolean {
    if (g_get_monotonic_time() < SHELL.quit_deadline) return G_SOURCE_CONTINUE;
    // The page never took Ctrl+Q: its drafts are still asked for, within the same second.
    flush_then_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
  return FALSE;
}

// The page that took Ctrl+Q has written its drafts; the other windows' pages write theirs.
void on_page_quit(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  if (WINDOWS.size() <= 1) quit_now();
  else flush_then_quit();
}

// The page took another key typed before Ctrl+Q.
void on_page_alive(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  if (SHELL.quit_deadline) SHELL.quit_deadline = g_get_monotonic_time() + kQuitSilenceUs;
}

// ---- actions ------------------------------------------------------------------------------------

void install_actions(GtkApplication* app) {
  struct Action {
    const char* name;
    void (*run)();
  };
  static const Action actions[] = {
      {"open", [] { post(ShowOpenDialog{}); }},
      {"quit", [] { request_quit(); }},
  };
  for (const Action& a : actions) {
    GPtr<GSimpleAction> action(g_simple_action_new(a.name, nullptr));
    g_signal_connect(action.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer run) {
      reinterpret_cast<void (*)()>(run)();
    }), reinterpret_cast<gpointer>(a.run));
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action.get()));
  }
  // The window shows no menu bar of its own: the page's Vietnamese one is the only one. Open and
  // Quit keep their keys; every other key is the page's.
  const char* open_keys[] = {"<Control>o", nullptr};
  gtk_application_set_accels_for_action(app, "app.open", open_keys);
  // Ctrl+Q: on_key_press.

}

// ---- more windows -------------------------------------------------------------------------------

GtkWidget* on_create(WebKitWebView* related, WebKitNavigationAction* action, gpointer);

WebKitUserContentManager* make_content(Win* win);
void connect_view(WebKitWebView* webview);

void forget_window(Win* win) {
  std::erase(WINDOWS, win);
  if (!WINDOWS.empty() && SHELL.window == win->window) {
    // The first window went: the next one shows the session from now on.
    SHELL.window = WINDOWS.front()->window;
    SHELL.state.webview = WINDOWS.front()->view;
  }
  delete win;
}

// One window of several closes: its page writes its drafts first; the others go on.
void close_window(Win* win) {
  if (std::find(WINDOWS.begin(), WINDOWS.end(), win) == WINDOWS.end()) return;
  GtkWidget* window = win->window;
  WebKitWebView* view = win->view;
  forget_window(win);
  g_object_ref(view);
  flush_drafts(view, [window, view] {
    gtk_widget_destroy(window);
    g_object_unref(view);
  });
}

// Side by side: the asking window on the left half of its monitor's work area, the newest other
// one on the right half.
void place_side_by_side(Win* win) {
  Win* other = nullptr;
  for (Win* w : WINDOWS) {
    if (w != win) other = w;
  }
  if (!other) return;
  GdkDisplay* display = gtk_widget_get_display(win->window);
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(win->window));
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  const int half = area.width / 2;
  for (auto [w, x] : {std::pair{win, area.x}, std::pair{other, area.x + half}}) {
    gtk_window_unmaximize(GTK_WINDOW(w->window));
    gtk_window_move(GTK_WINDOW(w->window), x, area.y);
    gtk_window_resize(GTK_WINDOW(w->window), half, area.height);
  }
  gtk_window_present(GTK_WINDOW(other->window));
  gtk_window_present(GTK_WINDOW(win->window));
}

// The page asks for its own window ("<what>:<window id>"): "raise" brings it to the front, "side"
// places it beside the other window. Related views may share one content manager, so the window
// is the one the page names, else the one whose manager heard the message.
void on_window_message(WebKitUserContentManager*, WebKitJavascriptResult* js, gpointer data) {
  GText text(jsc_value_to_string(webkit_javascript_result_get_js_value(js)));
  std::string what = text ? text.get() : "";
  Win* win = static_cast<Win*>(data);
  if (const std::size_t colon = what.find(':'); colon != std::string::npos) {
    const int id = std::atoi(what.c_str() + colon + 1);
    what.resize(colon);
    for (Win* w : WINDOWS) {
      if (w->id == id) win = w;
    }
  }
  if (std::find(WINDOWS.begin(), WINDOWS.end(), win) == WINDOWS.end()) return;
  if (what == "raise") gtk_window_present(GTK_WINDOW(win->window));
  else if (what == "side") place_side_by_side(win);
}

// Every page learns the id of its window as it starts.
void on_view_committed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  for (Win* w : WINDOWS) {
    if (w->view == view) run_script(view, "window.__zazaWindowId = " + std::to_string(w->id) + ";");
  }
}

void on_ready_to_show(WebKitWebView* view, gpointer) {
  GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (GTK_IS_WINDOW(window)) gtk_widget_show_all(window);
}

void on_view_close(WebKitWebView*, gpointer data) {
  if (WINDOWS.size() <= 1) request_quit();
  else close_window(static_cast<Win*>(data));
}

// A window the page opens (window.open) on one of our own addresses: a second window of this
// process whose view is related to the opener's, so the two share the web process, the page's
// storage and its broadcast channels, and with them the document.
GtkWidget* on_create(WebKitWebView* related, WebKitNavigationAction* action, gpointer) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!uri || !g_str_has_prefix(uri, "app:") || !navigation_allowed(uri) || !SHELL.app) return nullptr;
  GtkWidget* window = gtk_application_window_new(SHELL.app);
  gtk_window_set_title(GTK_WINDOW(window), "zaza office");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 840);
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), FALSE);
  auto* win = new Win{window, nullptr, ++LAST_WINDOW_ID};
  WebKitUserContentManager* content = make_content(win);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                            content, "settings", webkit_web_view_get_settings(related), nullptr));
  g_object_unref(content);
  win->view = view;
  WINDOWS.push_back(win);
  connect_view(view);
  g_signal_connect(view, "ready-to-show", G_CALLBACK(on_ready_to_show), nullptr);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), win);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), win);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), win);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  if (SHELL.selftest) selftest::window_opened(view, content);
  return GTK_WIDGET(view);
}

// ---- window and web view ------------------------------------------------------------------------

// The page's local storage (its drafts, recent files and settings) must outlive the process:
// fixed folders in the user's data and cache folders, beside the desktop draft store.
WebKitWebContext* make_context() {
  GText data(g_build_filename(g_get_user_data_dir(), "ZazaVezuzo", "web", nullptr));
  GText cache(g_build_filename(g_get_user_cache_dir(), "ZazaVezuzo", "web", nullptr));
  g_mkdir_with_parents(data.get(), 0700);
  g_mkdir_with_parents(cache.get(), 0700);
  GPtr<WebKitWebsiteDataManager> manager(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
      WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.get(), "base-cache-directory", cache.get(), nullptr)));
  return webkit_web_context_new_with_website_data_manager(manager.get());
}

// The start-up script and the page's messages to the shell, for the view of window `win`.
WebKitUserContentManager* make_content(Win* win) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* startup = webkit_user_script_new(
      SHELL.startup_js.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, startup);
  webkit_user_script_unref(startup);
  g_signal_connect(content, "script-message-received::zazaOpenLink", G_CALLBACK(on_open_link), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "zazaOpenLink");
  g_signal_connect(content, "script-message-received::zazaQuit", G_CALLBACK(on_page_quit), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "zazaQuit");
  g_signal_connect(content, "script-message-received::zazaAlive", G_CALLBACK(on_page_alive), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "zazaAlive");
  g_signal_connect(content, "script-message-received::zazaWindow", G_CALLBACK(on_window_message), win);
  webkit_user_content_manager_register_script_message_handler(content, "zazaWindow");
  return content;
}

// What every view of the process answers alike.
void connect_view(WebKitWebView* webview) {
  g_signal_connect(webview, "notify::title", G_CALLBACK(on_title_changed), nullptr);
  g_signal_connect(webview, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(webview, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(webview, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(webview, "load-changed", G_CALLBACK(on_view_committed), nullptr);
}

WebKitWebView* build_webview(Win* win) {
  WebKitWebContext* context = make_context();  // lives as long as the process
  // The web process sandbox stays off (the 4.1 default): it needs user namespaces that containers
  // and CI machines often lack, and the view only ever shows our own embedded files.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
  webkit_web_context_register_uri_scheme(context, "app", on_app_request, nullptr, nullptr);
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);

  WebKitUserContentManager* content = make_content(win);
  auto* webview = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                               "user-content-manager", content, nullptr));
  g_object_unref(content);  // the view holds it
  WebKitSettings* settings = webkit_web_view_get_settings(webview);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // Composited mode draws every frame through OpenGL; without a GPU (llvmpipe) that took a third
  // of a core for each caret blink and slowed every typed letter. The page needs no 3D or WebGL.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
  // "Cửa sổ mới" opens a window from a command (a key, the palette), not only from a click.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);

  g_signal_connect(webview, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  connect_view(webview);
  if (SHELL.selftest) selftest::attach(SHELL.app, webview, content);
  return webview;
}

void ensure_window(GtkApplication* app) {
  if (SHELL.window) return;
  install_actions(app);
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), "zaza office");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 840);
  GdkGeometry hints{};
  hints.min_width = 820;
  hints.min_height = 520;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), FALSE);
  // F10 belongs to the page (its key tips or its menu bar); GTK would take it for a menu bar.
  g_object_set(gtk_widget_get_settings(window), "gtk-menu-bar-accel", "", nullptr);
  SHELL.window = window;
  auto* win = new Win{window, nullptr, ++LAST_WINDOW_ID};
  WINDOWS.push_back(win);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), win);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), win);

  WebKitWebView* webview = build_webview(win);
  win->view = webview;
  SHELL.state.webview = webview;
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(webview));
  if (SHELL.selftest) {
    selftest::mark("viewMade");
    g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
      selftest::mark("windowMapped");
      return FALSE;
    }), nullptr);
  }
  webkit_web_view_load_uri(webview, SHELL.file_at_start ? kJoinAddress : kStartAddress);
  gtk_widget_show_all(window);
  if (SHELL.selftest) selftest::mark("windowShown");
}

void on_activate(GtkApplication* app, gpointer) {
  if (SHELL.selftest) selftest::mark("activate");
  ensure_window(app);
  gtk_window_present(GTK_WINDOW(SHELL.window));
}

// Files opened from the desktop (or forwarded by a second launch) arrive as URIs.
void on_open(GApplication* gapp, GFile** files, gint n, gchar*, gpointer) {
  ensure_window(GTK_APPLICATION(gapp));
  for (gint i = 0; i < n; ++i) {
    GText uri(g_file_get_uri(files[i]));
    if (!uri) continue;
    if (auto path = local_path_from_uri(uri.get())) post(OpenPath{std::move(*path)});
  }
  gtk_window_present(GTK_WINDOW(SHELL.window));
}

// The device pixels per CSS pixel of the web view on the screen the window will open on.
std::uint32_t screen_scale() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return 1;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  return monitor ? static_cast<std::uint32_t>(std::max(1, gdk_monitor_get_scale_factor(monitor))) : 1;
}

}  // namespace

void open_path_in_editor(WebKitWebView* webview, const std::string& path) {
  auto bytes = read_local_file(path);
  if (!bytes) {
    std::fprintf(stderr, "zaza-office: %s\n", bytes.error().c_str());
    return;
  }
  std::string name = file_name_of(path).value_or("document");
  if (SHELL.selftest) selftest::handed_over(name, *bytes);
  run_script(webview, open_file_script(name, *bytes));
}

int main(int argc, char** argv) {
  // SharedArrayBuffer in the page and its workers (the engine worker's mailbox): WebKitGTK leaves
  // it out even of isolated pages unless JavaScriptCore is told so, and its web processes inherit
  // this environment. Set before any thread starts. The view only ever runs our own files.
  g_setenv("JSC_useSharedArrayBuffer", "1", TRUE);
  // The engine module's first layout of a long document ran 4-10 times slower in the view than
  // with WebAssembly's optimising tier held back: that tier compiled the module's large functions
  // (the document reader, the shaper, the layout passes) on threads competing with the worker,
  // mostly functions that run once and never use what was compiled. Its thresholds are raised
  // (they count WebAssembly work only) so only code hot for much longer is optimised. Left as
  // they are when set already (bench/web/engine-layout.mjs compares).
  g_setenv("JSC_thresholdForOMGOptimizeAfterWarmUp", "50000000", FALSE);
  g_setenv("JSC_thresholdForOMGOptimizeSoon", "50000000", FALSE);
  SHELL.selftest = selftest::out_dir().has_value();
  SHELL.startup_js = embedded_script("startup.js");
  SHELL.router = SHELL.selftest ? &httpd::test_router() : &httpd::app_router();
  SHELL.main_thread = std::this_thread::get_id();
  SHELL.requests = new WindowRequests(*SHELL.router, answer, answer_document, post_to_main);
  if (SHELL.selftest) selftest::mark("main");
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "zaza-office: cannot open the display\n");
    return 1;
  }
  if (SHELL.selftest) selftest::mark("gtkReady");

  GApplicationFlags flags = G_APPLICATION_HANDLES_OPEN;
  if (SHELL.selftest) flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
  GPtr<GtkApplication> app(gtk_application_new("org.zaza.Office", flags));
  SHELL.app = app.get();
  g_signal_connect(app.get(), "activate", G_CALLBACK(on_activate), nullptr);
  g_signal_connect(app.get(), "open", G_CALLBACK(on_open), nullptr);

  // The command line is ours: the last regular file named opens; missing paths, folders and
  // further files are named to the user in the window. Options are passed over.
  std::vector<std::pair<std::string, PathKind>> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i], path_kind(argv[i]));
  CommandLine command_line = read_command_line(args);
  std::vector<std::string> paths;
  if (command_line.open) paths.push_back(*command_line.open);
  GError* raw_error = nullptr;
  if (!g_application_register(G_APPLICATION(app.get()), nullptr, &raw_error)) {
    std::unique_ptr<GError, GErrorFree> error(raw_error);
    std::fprintf(stderr, "zaza-office: cannot start: %s\n", error ? error->message : "unknown error");
    return 1;
  }
  if (g_application_get_is_remote(G_APPLICATION(app.get()))) {
    // Already running: hand the files to that window.
    std::vector<GFile*> files;
    for (const auto& p : paths) files.push_back(g_file_new_for_path(p.c_str()));
    if (files.empty()) g_application_activate(G_APPLICATION(app.get()));
    else g_application_open(G_APPLICATION(app.get()), files.data(), static_cast<gint>(files.size()), "");
    for (GFile* f : files) g_object_unref(f);
    return 0;
  }
  if (SHELL.selftest) selftest::mark("registered");
  SHELL.file_at_start = !paths.empty();
  // The file is read and opened now, while GTK and the web view start; the page's upload of it
  // takes that open's answer.
  if (!paths.empty()) {
    if (auto bytes = read_local_file(paths.back())) {
      SHELL.requests->submit(PreparedOpen::upload(file_name_of(paths.back()).value_or("document"), *bytes, screen_scale()),
                             [](httpd::Resp) {});
    }
  }
  for (auto& p : paths) post(OpenPath{std::move(p)});
  if (!command_line.notice.empty()) post(Notice{command_line.notice});
  char* only_name[] = {argv[0], nullptr};
  int status = g_application_run(G_APPLICATION(app.get()), 1, only_name);
  // The window is closed: the process ends now, without waiting for a route still at work.
  std::fflush(nullptr);
  _exit(SHELL.selftest ? selftest::exit_status() : status);
}

}  // namespace zaza_vezuzo
