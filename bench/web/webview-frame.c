/* Benchmark (not a test): how soon the window's web view puts a key's canvas drawing on the X
 * server, with nothing of ours in the way. A GTK window holds one web view (the shell's settings:
 * no compositing unless asked) showing a canvas that draws each typed key's letter in the page's
 * key-down handler ("sync"), in an animation frame asked for there ("raf") or in a zero timer
 * ("timer"). The program sends its own keys into the X server (XTEST) and times each from the
 * moment GTK handed it to the view to the end of GTK's first draw of the view after it. Prints
 * one JSON line per mode: {"mode", "policy", "keys", "median", "p90", "min"} (ms).
 *
 *   webview-frame [KEYS] [never|always] [MODE...]      (DISPLAY names the server)
 */
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>
#include <X11/extensions/XTest.h>

static const char* kPage =
    "<html><body style='margin:0'><canvas id=c width=600 height=100></canvas><script>"
    "const g = document.getElementById('c').getContext('2d'); g.font = '30px sans-serif'; let x = 10;"
    "const draw = (k) => { g.fillText(k, x, 50); x = x > 560 ? 10 : x + 20; };"
    "document.addEventListener('keydown', (e) => {"
    "  if (MODE === 'raf') requestAnimationFrame(() => draw(e.key));"
    "  else if (MODE === 'timer') setTimeout(() => draw(e.key), 0);"
    "  else draw(e.key);"
    "});</script></body></html>";

enum { kMaxKeys = 200 };
static double key_at[kMaxKeys], drawn_at[kMaxKeys];
static int keys_wanted = 30, keys_sent = 0, keys_seen = 0;
static GtkWidget* view;

static double now_ms(void) { return g_get_monotonic_time() / 1000.0; }

static gboolean on_key(GtkWidget* w, GdkEventKey* e, gpointer p) {
  (void)w, (void)e, (void)p;
  if (keys_seen < kMaxKeys) key_at[keys_seen++] = now_ms();
  return FALSE;
}

static gboolean on_drawn(GtkWidget* w, cairo_t* cr, gpointer p) {
  (void)w, (void)cr, (void)p;
  if (keys_seen > 0 && drawn_at[keys_seen - 1] == 0) drawn_at[keys_seen - 1] = now_ms();
  return FALSE;
}

/* One key every 300 ms (a typist's pace, the frame before it long done), then the end. */
static gboolean send_key(gpointer p) {
  (void)p;
  if (keys_sent >= keys_wanted) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  Display* dpy = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  const KeyCode code = XKeysymToKeycode(dpy, XK_a);
  XTestFakeKeyEvent(dpy, code, True, CurrentTime);
  XTestFakeKeyEvent(dpy, code, False, CurrentTime);
  XFlush(dpy);
  ++keys_sent;
  return G_SOURCE_CONTINUE;
}

static void on_load(WebKitWebView* v, WebKitLoadEvent event, gpointer p) {
  (void)v, (void)p;
  if (event != WEBKIT_LOAD_FINISHED) return;
  gdk_window_focus(gtk_widget_get_window(gtk_widget_get_toplevel(view)), GDK_CURRENT_TIME);
  gtk_widget_grab_focus(view);
  g_timeout_add(300, send_key, NULL);
}

static int by_value(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  keys_wanted = argc > 1 ? atoi(argv[1]) : 30;
  if (keys_wanted < 1 || keys_wanted > kMaxKeys) keys_wanted = 30;
  const int always = argc > 2 && strcmp(argv[2], "always") == 0;
  const char* modes[] = {"sync", "raf", "timer"};
  const int first_mode = argc > 3 ? 3 : 0;
  const int n_modes = argc > 3 ? argc - 3 : 3;
  for (int m = 0; m < n_modes; ++m) {
    const char* mode = argc > 3 ? argv[first_mode + m] : modes[m];
    keys_sent = keys_seen = 0;
    memset(drawn_at, 0, sizeof drawn_at);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 640, 200);
    view = webkit_web_view_new();
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_hardware_acceleration_policy(
        settings, always ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(view, "key-press-event", G_CALLBACK(on_key), NULL);
    g_signal_connect_after(view, "draw", G_CALLBACK(on_drawn), NULL);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), NULL);
    gtk_container_add(GTK_CONTAINER(window), view);
    char* html = g_strdup_printf("<script>const MODE = '%s';</script>%s", mode, kPage);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html, "about:blank");
    g_free(html);
    gtk_widget_show_all(window);
    gtk_main();
    gtk_widget_destroy(window);
    double ms[kMaxKeys];
    int n = 0;
    for (int k = 0; k < keys_seen; ++k) {
      if (drawn_at[k] > 0) ms[n++] = drawn_at[k] - key_at[k];
    }
    qsort(ms, (size_t)n, sizeof ms[0], by_value);
    if (n == 0) {
      printf("{\"mode\": \"%s\", \"policy\": \"%s\", \"keys\": 0}\n", mode, always ? "always" : "never");
    } else {
      printf("{\"mode\": \"%s\", \"policy\": \"%s\", \"keys\": %d, \"median\": %.1f, \"p90\": %.1f, \"min\": %.1f}\n", mode,
             always ? "always" : "never", n, ms[n / 2], ms[n * 9 / 10 < n ? n * 9 / 10 : n - 1], ms[0]);
    }
    fflush(stdout);
  }
  return 0;
}
