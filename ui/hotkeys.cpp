// The system-wide hot keys: eleven keys registered with the desktop's hot-key service, a press queued to the main window as command 199.
#include "ui/hotkeys.h"

#include <wx/event.h>
#include <wx/timer.h>

#include <stdio.h>

#include "uirules/cmdids.h"
#include "ui/mapview.h"

// Holds eleven keys with a modifier pair and turns each press into a menu command for the main
// frame. commHotKeysInit installs the handler once, starts a timer and registers the keys; on each
// tick HotKeyDispatch calls commHotKeyHandler for the presses that arrived. arrHKeys records which
// keys are held and is shared by init, free and the query. After commHotKeysFree, init may be
// called again.
const uint32_t arrHKeyCodes[11] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a'};

namespace {

struct hot_key_st {
  unsigned flags;  // bit 0: registered
  EventHotKeyRef ref;
  EventHotKeyID id;
};

hot_key_st arrHKeys[11];
bool bHKInitialized = false;

// Reads the connection's presses on the GUI thread.
class hotKeyPoll : public wxTimer {
 public:
  void Notify() override { HotKeyDispatch(); }
};
hotKeyPoll *hkPollTimer = nullptr;

const uint32_t kHotKeyMasks[6] = {shiftKey | optionKey, shiftKey | controlKey, shiftKey | cmdKey,
                            optionKey | controlKey, controlKey | cmdKey,   optionKey | cmdKey};

}  // namespace

uint32_t commHotKeysMask(int mode) { return kHotKeyMasks[mode >= 0 && mode <= 5 ? mode : 0]; }

// A key that is already held keeps its modifiers, so a new mode takes effect only after
// commHotKeysFree.
int commHotKeysInit(int mode) {
  EventTargetRef target = GetApplicationEventTarget();
  // 1.
  if (!bHKInitialized) {
    EventTypeSpec type = {kEventClassKeyboard, kEventHotKeyPressed};
    InstallEventHandler(target, commHotKeyHandler, 1, &type, nullptr, nullptr);
    for (hot_key_st &k : arrHKeys) k.flags &= ~1u;
    bHKInitialized = true;
  }
  // With no display, target is null: no timer runs and the loop below only fills in the ids.
  if (target && !hkPollTimer) {
    hkPollTimer = new hotKeyPoll();
    hkPollTimer->Start(50);
  }
  // 2.-3.
  uint32_t mask = commHotKeysMask(mode);
  for (int i = 0; i < 11; i++) {
    char sig[16];
    snprintf(sig, sizeof sig, "cm%02d", i);
    // Packs the four characters with the first one highest: index 7 gives "cm07", 0x636D3037.
    arrHKeys[i].id.signature = ((uint32_t)(unsigned char)sig[0] << 24) | ((uint32_t)(unsigned char)sig[1] << 16) |
                               ((uint32_t)(unsigned char)sig[2] << 8) | (uint32_t)(unsigned char)sig[3];
    arrHKeys[i].id.id = (uint32_t)i;
    if (!target) continue;
    if (arrHKeys[i].flags & 1u) continue;  // already ours: not grabbed twice
    EventHotKeyRef ref = nullptr;
    if (RegisterEventHotKey(arrHKeyCodes[i], mask, arrHKeys[i].id, target, 0, &ref) == noErr) {
      arrHKeys[i].ref = ref;
      arrHKeys[i].flags |= 1u;
    }
  }
  return 0;
}

OSStatus commHotKeyHandler(EventHandlerCallRef, EventRef event, void *) {
  EventHotKeyID id = {0, 0};
  GetEventParameter(event, kEventParamDirectObject, typeEventHotKeyID, nullptr, sizeof id, nullptr, &id);
  if (id.id <= 10 && __mainFrame) {
    wxCommandEvent *ev = new wxCommandEvent(wxEVT_MENU, ID_HOT_KEY);
    ev->SetInt((int)id.id);
    // The queue takes ownership of ev, and the command runs from the event loop instead of inside
    // the timer's Notify.
    wxQueueEvent(__mainFrame, ev);
  }
  return noErr;
}

// bHKInitialized stays true, so a later init restarts the timer and the grabs without installing
// the handler again.
void commHotKeysFree(void) {
  if (!bHKInitialized) return;
  if (hkPollTimer) {
    hkPollTimer->Stop();
    delete hkPollTimer;
    hkPollTimer = nullptr;
  }
  for (hot_key_st &k : arrHKeys) {
    if (k.flags & 1u) UnregisterEventHotKey(k.ref);
    k.ref = nullptr;
    k.flags &= ~1u;
  }
}

bool commHotKeyRegistered(int index) { return index >= 0 && index <= 10 && (arrHKeys[index].flags & 1u); }
