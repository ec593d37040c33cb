// The window manager's opacity hint, set on the X11 window under the toolkit's top-level window.
#include "ui/winopacity.h"

#include <wx/window.h>

#include <dlfcn.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

// The few GTK 3 / GDK calls needed, looked up in the toolkit's libraries already loaded (their
// development headers are not installed).
typedef void *(*ptr_fn)(void *);
typedef unsigned long (*type_fn)(void);
typedef int (*is_a_fn)(void *, unsigned long);
typedef unsigned long (*xid_fn)(void *);

template <class F>
F look(const char *name) {
  return (F)dlsym(RTLD_DEFAULT, name);
}

void mxSetOpacityHint(wxWindow *window, unsigned char alpha) {
  static ptr_fn widgetWindow = look<ptr_fn>("gtk_widget_get_window");
  static ptr_fn windowDisplay = look<ptr_fn>("gdk_window_get_display");
  static type_fn x11Type = look<type_fn>("gdk_x11_window_get_type");
  static is_a_fn isA = look<is_a_fn>("g_type_check_instance_is_a");
  static xid_fn windowXid = look<xid_fn>("gdk_x11_window_get_xid");
  static ptr_fn xdisplay = look<ptr_fn>("gdk_x11_display_get_xdisplay");
  if (!window || !widgetWindow || !windowDisplay || !x11Type || !isA || !windowXid || !xdisplay) return;
  void *widget = (void *)window->GetHandle();
  void *gw = widget ? widgetWindow(widget) : nullptr;
  // Only an X11 window has the hint (the program asks GDK for X11, but a test may not).
  if (!gw || !isA(gw, x11Type())) return;
  Display *d = (Display *)xdisplay(windowDisplay(gw));
  Window xid = (Window)windowXid(gw);
  if (!d || !xid) return;
  Atom atom = XInternAtom(d, "_NET_WM_WINDOW_OPACITY", False);
  if (alpha == 255) {
    XDeleteProperty(d, xid, atom);
  } else {
    unsigned long value = 0xffffffffUL / 255 * alpha;
    XChangeProperty(d, xid, atom, XA_CARDINAL, 32, PropModeReplace, (unsigned char *)&value, 1);
  }
  XFlush(d);
}
