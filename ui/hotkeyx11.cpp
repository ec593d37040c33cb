// The desktop's hot-key service over X11: XGrabKey on the root window under an error trap, presses read from our own connection.
#include "ui/hotkeyx11.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <stdlib.h>

#include "base/log.h"
#include "base/rc.h"

// Offers a small Carbon-style hot-key interface on top of Xlib. GetApplicationEventTarget opens a
// separate display connection, which must exist before a handler or key can be registered.
// RegisterEventHotKey grabs a key on the root window and links a record into the keys list;
// HotKeyDispatch reads the presses, finds the record and calls the one installed handler, which
// gets the id through GetEventParameter. Nothing is delivered unless HotKeyDispatch is called
// regularly. The target, handler and list are plain statics without a lock.
struct hk_target_st {
  Display *display;
  Window root;
};

struct hk_key_st {
  KeyCode code;
  unsigned mods;
  uint32_t keysym;
  EventHotKeyID id;
  hk_key_st *next;
};

struct hk_event_st {
  EventHotKeyID id;
};

struct hk_handler_st {
  EventHandlerUPP fn;
  void *user;
};

namespace {

hk_target_st target;
bool tried = false;
hk_handler_st handler;
hk_key_st *keys = nullptr;
int trapped = 0;

// Keeps the first error of a grab and returns, which lets the program go on; zero in trapped means
// no error so far.
int hkTrap(Display *, XErrorEvent *e) {
  if (!trapped) trapped = e->error_code;
  return 0;
}

// Shift+Option, for example, becomes ShiftMask | Mod1Mask, 1 | 8 = 9. HotKeyDispatch compares the
// state of a press with this value.
unsigned hkXMods(uint32_t m) {
  unsigned x = 0;
  if (m & shiftKey) x |= ShiftMask;
  if (m & optionKey) x |= Mod1Mask;
  if (m & controlKey) x |= ControlMask;
  if (m & cmdKey) x |= Mod4Mask;
  return x;
}

void hkModNames(uint32_t m, char *out, size_t cap) {
  snprintf(out, cap, "%s%s%s%s", (m & controlKey) ? "Control+" : "", (m & shiftKey) ? "Shift+" : "",
           (m & optionKey) ? "Alt+" : "", (m & cmdKey) ? "Super+" : "");
}

// Caps Lock and Num Lock change nothing: each combination is grabbed with them as well.
const unsigned kLocks[4] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

}  // namespace

EventTargetRef GetApplicationEventTarget(void) {
  // The display is tried once. A failure is remembered too, so the warning is logged a single time
  // and later calls return null at once.
  if (!tried) {
    tried = true;
    target.display = XOpenDisplay(nullptr);
    if (target.display) target.root = DefaultRootWindow(target.display);
    else rc_log_output(RC_LOG_WARNING, "UI: hot keys: no X display (DISPLAY %s); system-wide hot keys are off.\n",
                       getenv("DISPLAY") ? getenv("DISPLAY") : "not set");
  }
  return target.display ? &target : nullptr;
}

OSStatus InstallEventHandler(EventTargetRef t, EventHandlerUPP fn, uint32_t, const EventTypeSpec *, void *user,
                             EventHandlerRef *out) {
  if (!t || !fn) return RC_HOTKEY_ARGUMENT;
  // There is one handler slot: a second install replaces the first. The reference given out points
  // at this static, so it is not to be freed.
  handler.fn = fn;
  handler.user = user;
  if (out) *out = &handler;
  return noErr;
}

OSStatus RegisterEventHotKey(uint32_t keysym, uint32_t modifiers, EventHotKeyID id, EventTargetRef t, uint32_t,
                             EventHotKeyRef *out) {
  // Cleared first, so that the caller holds null after any failure.
  if (out) *out = nullptr;
  if (!t || !t->display || !out) return RC_HOTKEY_ARGUMENT;
  KeyCode code = XKeysymToKeycode(t->display, (KeySym)keysym);
  char mods[64];
  hkModNames(modifiers, mods, sizeof mods);
  if (!code) {
    rc_log_output(RC_LOG_WARNING, "UI: hot key %s%s: not on this keyboard.\n", mods,
                  XKeysymToString((KeySym)keysym) ? XKeysymToString((KeySym)keysym) : "?");
    return RC_HOTKEY_ARGUMENT;
  }
  unsigned x = hkXMods(modifiers);
  // A grab that another client holds fails with BadAccess, which would end the program by
  // Xlib's default handler: trapped for the time of the grab.
  XSync(t->display, False);
  trapped = 0;
  XErrorHandler old = XSetErrorHandler(hkTrap);
  // Modifiers 9 are grabbed as 9, 11, 25 and 27, since X matches a grab's modifiers exactly.
  for (unsigned lock : kLocks) XGrabKey(t->display, code, x | lock, t->root, False, GrabModeAsync, GrabModeAsync);
  // Xlib buffers requests and errors come back later; without this round trip trapped would be
  // read before the server had answered.
  XSync(t->display, False);
  int error = trapped;
  if (error) {
    // Some of the four grabs may have succeeded. All are released, so a key is held in every lock
    // state or not at all; another client's grab is not affected.
    for (unsigned lock : kLocks) XUngrabKey(t->display, code, x | lock, t->root);
    XSync(t->display, False);
  }
  XSetErrorHandler(old);
  if (error) {
    rc_log_output(RC_LOG_WARNING, "UI: hot key %s%s is held by another program (X error %d); that key is not ours.\n",
                  mods, XKeysymToString((KeySym)keysym) ? XKeysymToString((KeySym)keysym) : "?", error);
    return RC_HOTKEY_TAKEN;
  }
  hk_key_st *k = (hk_key_st *)calloc(1, sizeof *k);
  if (!k) {
    for (unsigned lock : kLocks) XUngrabKey(t->display, code, x | lock, t->root);
    return RC_HOTKEY_NO_MEMORY;
  }
  k->code = code;
  k->mods = x;
  k->keysym = keysym;
  k->id = id;
  k->next = keys;
  keys = k;
  XFlush(t->display);
  *out = k;
  return noErr;
}

OSStatus UnregisterEventHotKey(EventHotKeyRef key) {
  if (!key) return RC_HOTKEY_ARGUMENT;
  // p points at the link that leads to the record, so the head of the list needs no special case.
  // A key that is not in the list is refused.
  for (hk_key_st **p = &keys; *p; p = &(*p)->next) {
    if (*p != key) continue;
    *p = key->next;
    if (target.display) {
      for (unsigned lock : kLocks) XUngrabKey(target.display, key->code, key->mods | lock, target.root);
      XSync(target.display, False);  // released once this returns, for any other client
    }
    free(key);
    return noErr;
  }
  return RC_HOTKEY_ARGUMENT;
}

OSStatus GetEventParameter(EventRef event, uint32_t name, uint32_t type, uint32_t *actual_type, uint32_t size,
                           uint32_t *actual_size, void *data) {
  // The id is copied out whole, so a smaller buffer is refused.
  if (!event || name != kEventParamDirectObject || type != typeEventHotKeyID || size < sizeof(EventHotKeyID) || !data)
    return RC_HOTKEY_ARGUMENT;
  *(EventHotKeyID *)data = event->id;
  if (actual_type) *actual_type = typeEventHotKeyID;
  if (actual_size) *actual_size = sizeof(EventHotKeyID);
  return noErr;
}

int HotKeyDispatch(void) {
  if (!target.display) return 0;
  int n = 0;
  // XNextEvent blocks on an empty queue; asking XPending first keeps the caller's thread from
  // waiting.
  while (XPending(target.display) > 0) {
    XEvent ev;
    XNextEvent(target.display, &ev);
    if (ev.type != KeyPress) continue;
    // Takes the lock bits out again: a press with Num Lock on has state 25, which becomes 9 and
    // matches the stored modifiers.
    unsigned state = ev.xkey.state & ~(LockMask | Mod2Mask);
    for (hk_key_st *k = keys; k; k = k->next) {
      if (k->code != ev.xkey.keycode || (state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask)) != k->mods) continue;
      // The id is copied and the loop left after the call, so k is not read again even if the
      // handler unregisters the key. The event lives on this stack frame and is valid only during
      // the call.
      hk_event_st e = {k->id};
      if (handler.fn) handler.fn(nullptr, &e, handler.user);
      n++;
      break;
    }
  }
  return n;
}
