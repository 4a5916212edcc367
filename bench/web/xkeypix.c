/* A key to its pixels, measured from outside the program that takes it: the key goes into the X
 * server with XTEST, as a keyboard's would, and a rectangle of the screen is read again and again
 * until enough of its pixels changed. Prints one JSON line:
 *   {"ms": <key press to the first changed read>, "changed": <pixels>, "ink": <dark pixels before>,
 *    "reads": <rectangles read>, "sentAt": <ms since the epoch when the key went out>,
 *    "damage": <key press to the last drawing into the rectangle the X server reported before the
 *    change was seen, or null>,
 *    "damages": <drawing reports on the window until the change was seen>}
 * or {"error": "..."} (exit status 1). "damage" tells the frame's arrival on the X server apart from
 * the read that saw it; it is null where the server has no DAMAGE extension.
 *
 *   xkeypix X Y W H [KEYSYM] [TIMEOUT_MS] [THRESHOLD]
 *
 * X Y W H: the rectangle in root-window pixels, where the letter will push the line's text (put
 * it a few pixels right of the caret, so the caret's blink at its old place is not taken for the
 * letter). KEYSYM: the key's name (default "a"). TIMEOUT_MS: how long to wait (default 3000).
 * THRESHOLD: how many pixels must differ (default three times the rectangle's height: more than
 * the caret, a bar of one or two pixels, shown at its new place and gone from the old one; the
 * line's text pushed along changes far more). The window the rectangle is in gets the input focus first (there is no window
 * manager under Xvfb to give it). DISPLAY names the server. */
#define _POSIX_C_SOURCE 200809L
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now_ms(clockid_t clock) {
  struct timespec ts;
  clock_gettime(clock, &ts);
  return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}

static void pause_us(long us) {
  struct timespec ts = {us / 1000000, (us % 1000000) * 1000};
  nanosleep(&ts, NULL);
}

static int fail(const char* why) {
  printf("{\"error\": \"%s\"}\n", why);
  return 1;
}

/* The rectangle's pixels as 0xRRGGBB, w*h of them, into `out`. */
static int read_rect(Display* dpy, Window root, int x, int y, int w, int h, unsigned long* out) {
  XImage* img = XGetImage(dpy, root, x, y, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
  if (!img) return 0;
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) out[j * w + i] = XGetPixel(img, i, j) & 0xffffff;
  }
  XDestroyImage(img);
  return 1;
}

static int dark(unsigned long p) {
  const unsigned long r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
  return r * 3 + g * 6 + b < 10 * 150;
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: xkeypix X Y W H [KEYSYM] [TIMEOUT_MS] [THRESHOLD]\n");
    return 2;
  }
  const int x = atoi(argv[1]), y = atoi(argv[2]), w = atoi(argv[3]), h = atoi(argv[4]);
  const char* keyname = argc > 5 ? argv[5] : "a";
  const double timeout = argc > 6 ? atof(argv[6]) : 3000.0;
  const long threshold = argc > 7 ? atol(argv[7]) : 3L * h;
  if (w <= 0 || h <= 0 || w > 2000 || h > 2000) return fail("the rectangle is empty or too large");

  Display* dpy = XOpenDisplay(NULL);
  if (!dpy) return fail("cannot open the display");
  int ev, er, major, minor;
  if (!XTestQueryExtension(dpy, &ev, &er, &major, &minor)) return fail("the X server has no XTEST");
  const Window root = DefaultRootWindow(dpy);
  XWindowAttributes ra;
  XGetWindowAttributes(dpy, root, &ra);
  if (x < 0 || y < 0 || x + w > ra.width || y + h > ra.height) return fail("the rectangle is off the screen");
  const KeySym sym = XStringToKeysym(keyname);
  const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy, sym);
  if (!code) return fail("no key for that name");

  /* The top-level window under the rectangle takes the keys. */
  int wx, wy;
  Window top = None;
  XTranslateCoordinates(dpy, root, root, x, y, &wx, &wy, &top);
  if (top == None) return fail("no window under the rectangle");
  Window focused;
  int revert;
  XGetInputFocus(dpy, &focused, &revert);
  if (focused != top) {
    XSetInputFocus(dpy, top, RevertToPointerRoot, CurrentTime);
    XSync(dpy, False);
    pause_us(300 * 1000); /* the program redraws what a focus change shows */
  }

  /* Drawing into the window and the windows inside it under the rectangle (a toolkit may give a
   * widget a window of its own), as the X server reports it, in each window's own pixels. */
  enum { kMaxWindows = 8 };
  int damage_event = 0, damage_error = 0;
  Damage damages_of[kMaxWindows];
  int offset_x[kMaxWindows], offset_y[kMaxWindows];
  int watched = 0;
  if (XDamageQueryExtension(dpy, &damage_event, &damage_error)) {
    for (Window win = top; win != None && watched < kMaxWindows;) {
      Window child = None;
      XTranslateCoordinates(dpy, root, win, x, y, &offset_x[watched], &offset_y[watched], &child);
      damages_of[watched++] = XDamageCreate(dpy, win, XDamageReportRawRectangles);
      win = child;
    }
    XSync(dpy, False);
    while (XPending(dpy)) {
      XEvent e;
      XNextEvent(dpy, &e);
    }
  }

  unsigned long* before = malloc(sizeof(unsigned long) * (size_t)w * (size_t)h);
  unsigned long* after = malloc(sizeof(unsigned long) * (size_t)w * (size_t)h);
  if (!before || !after) return fail("out of memory");
  if (!read_rect(dpy, root, x, y, w, h, before)) return fail("the screen could not be read");
  long ink = 0;
  for (long k = 0; k < (long)w * h; ++k) ink += dark(before[k]);
  if (ink < threshold) return fail("the rectangle shows no text");

  const double sent_at = now_ms(CLOCK_REALTIME);
  const double t0 = now_ms(CLOCK_MONOTONIC);
  XTestFakeKeyEvent(dpy, code, True, CurrentTime);
  XTestFakeKeyEvent(dpy, code, False, CurrentTime);
  XFlush(dpy);
  long reads = 0, damages = 0;
  double damaged = -1;
  for (;;) {
    while (watched && XPending(dpy)) {
      XEvent e;
      XNextEvent(dpy, &e);
      if (e.type != damage_event + XDamageNotify) continue;
      const XDamageNotifyEvent* d = (const XDamageNotifyEvent*)&e;
      ++damages;
      for (int k = 0; k < watched; ++k) {
        if (d->damage != damages_of[k]) continue;
        const int rx = offset_x[k], ry = offset_y[k];
        if (d->area.x < rx + w && d->area.x + d->area.width > rx && d->area.y < ry + h && d->area.y + d->area.height > ry) {
          damaged = now_ms(CLOCK_MONOTONIC) - t0;
        }
      }
    }
    if (!read_rect(dpy, root, x, y, w, h, after)) return fail("the screen could not be read");
    ++reads;
    const double t = now_ms(CLOCK_MONOTONIC) - t0;
    long changed = 0;
    for (long k = 0; k < (long)w * h; ++k) changed += before[k] != after[k];
    if (changed >= threshold) {
      char damaged_text[32] = "null";
      if (damaged >= 0) snprintf(damaged_text, sizeof damaged_text, "%.2f", damaged);
      printf("{\"ms\": %.2f, \"changed\": %ld, \"ink\": %ld, \"reads\": %ld, \"sentAt\": %.1f, \"damage\": %s, \"damages\": %ld}\n",
             t, changed, ink, reads, sent_at, damaged_text, damages);
      break;
    }
    if (t > timeout) {
      free(before);
      free(after);
      XCloseDisplay(dpy);
      return fail("the rectangle did not change");
    }
    pause_us(250); /* a read takes about as long: the server and the programs keep their cores */
  }
  free(before);
  free(after);
  XCloseDisplay(dpy);
  return 0;
}
