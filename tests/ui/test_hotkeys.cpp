// The system-wide hot keys on a real X display: the modifier pairs, the grabs on the root window as another client sees them, a key another client holds, and free and init again.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "ui/hotkeys.h"

#define WXENV_PROGRAM "test_ui_hotkeys"
#include "tests/ui/wxenv.h"

namespace {

std::vector<std::string> logged;
void keepLog(const char *text) { logged.push_back(text ? text : ""); }

int otherError = 0;
int otherTrap(Display *, XErrorEvent *e) {
  if (!otherError) otherError = e->error_code;
  return 0;
}

// Another client of the display: grabs a key with X modifiers and tells whether the server let it.
class OtherClient {
 public:
  OtherClient() : d(XOpenDisplay(nullptr)) {}
  ~OtherClient() {
    if (d) XCloseDisplay(d);
  }
  bool ok() const { return d != nullptr; }
  // Grabs the key of keysym with mods; false when another client holds it (the grab is undone).
  bool Grab(KeySym sym, unsigned mods, bool keep = false) {
    KeyCode code = XKeysymToKeycode(d, sym);
    XSync(d, False);
    otherError = 0;
    XErrorHandler old = XSetErrorHandler(otherTrap);
    XGrabKey(d, code, mods, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync);
    XSync(d, False);
    bool got = otherError == 0;
    if (got && !keep) XUngrabKey(d, code, mods, DefaultRootWindow(d));
    XSync(d, False);
    XSetErrorHandler(old);
    return got;
  }

 private:
  Display *d;
};

const unsigned kShiftAlt = ShiftMask | Mod1Mask;
const unsigned kCtrlSuper = ControlMask | Mod4Mask;

}  // namespace

TEST(HotKeys, ModesGiveTheirModifierPairs) {
  struct {
    int mode;
    uint32_t mask;
  } cases[] = {{0, 0x0A00}, {1, 0x1200}, {2, 0x0300}, {3, 0x1800}, {4, 0x1100},
               {5, 0x0900}, {6, 0x0A00}, {9, 0x0A00}, {-1, 0x0A00}};
  for (auto &c : cases) EXPECT_EQ(commHotKeysMask(c.mode), c.mask) << c.mode;
  const uint32_t keys[11] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a'};
  for (int i = 0; i < 11; i++) EXPECT_EQ(arrHKeyCodes[i], keys[i]) << i;
}

// One test: the keys are process-wide, so the order of the steps matters.
TEST(HotKeys, GrabsFreesAndLeavesAHeldKeyAlone) {
  NEED_DISPLAY();
  OtherClient other;
  ASSERT_TRUE(other.ok());
  // Before any init, and twice: nothing happens.
  commHotKeysFree();
  commHotKeysFree();
  EXPECT_FALSE(commHotKeyRegistered(0));
  // Shift+Alt+3 is another client's before we start; the log names it and the rest are ours.
  ASSERT_TRUE(other.Grab('3', kShiftAlt, true));
  rc_log_set_mask(RC_LOG_ERROR | RC_LOG_WARNING);
  rc_log_set_fun(keepLog);
  EXPECT_EQ(commHotKeysInit(9), 0);  // counts as mode 0
  rc_log_set_fun(nullptr);
  rc_log_set_mask(0);
  bool named = false;
  for (const std::string &l : logged) named |= l.find("Shift+Alt+3") != std::string::npos;
  EXPECT_TRUE(named) << (logged.empty() ? "nothing logged" : logged[0]);
  EXPECT_FALSE(commHotKeyRegistered(3));
  for (int i : {0, 1, 2, 4, 9, 10}) {
    EXPECT_TRUE(commHotKeyRegistered(i)) << i;
    KeySym sym = i == 10 ? 'a' : '0' + i;
    EXPECT_FALSE(other.Grab(sym, kShiftAlt)) << "Shift+Alt key " << i << " is not ours";
    EXPECT_FALSE(other.Grab(sym, kShiftAlt | LockMask)) << "with Caps Lock " << i;
    EXPECT_FALSE(other.Grab(sym, kShiftAlt | Mod2Mask | LockMask)) << "with both locks " << i;
    EXPECT_TRUE(other.Grab(sym, kCtrlSuper)) << "another pair taken for " << i;
  }
  // A second init registers nothing twice.
  EXPECT_EQ(commHotKeysInit(0), 0);
  // Freed: every grab is gone; twice changes nothing.
  commHotKeysFree();
  commHotKeysFree();
  for (int i = 0; i <= 10; i++) EXPECT_FALSE(commHotKeyRegistered(i)) << i;
  EXPECT_TRUE(other.Grab('0', kShiftAlt));
  EXPECT_TRUE(other.Grab('a', kShiftAlt | Mod2Mask));
  // Init again with mode 4: Control+Super, the held key of the other pair no longer in the way.
  EXPECT_EQ(commHotKeysInit(4), 0);
  for (int i = 0; i <= 10; i++) EXPECT_TRUE(commHotKeyRegistered(i)) << i;
  EXPECT_FALSE(other.Grab('3', kCtrlSuper));
  EXPECT_TRUE(other.Grab('0', kShiftAlt));
  commHotKeysFree();
  EXPECT_TRUE(other.Grab('3', kCtrlSuper));
}
