// The system-wide hot keys: a modifier pair with 0-9 toggles the instruments windows, with A brings up the alarm window.
#ifndef NAUTIVA_UI_HOTKEYS_H
#define NAUTIVA_UI_HOTKEYS_H

#include "ui/hotkeyx11.h"

// The keys of the hot-key indexes 0 to 10 (the keysyms of 0-9 and A).
extern const uint32_t arrHKeyCodes[11];
// The modifier mask of a mode (0 Shift+Option, 1 Shift+Control, 2 Shift+Command, 3 Option+Control,
// 4 Control+Command, 5 Option+Command); any other mode counts as 0.
uint32_t commHotKeysMask(int mode);

// Installs the handler on the first call and registers the eleven keys with the modifiers of the
// mode; a key another program holds is left out (the log says which). Returns 0.
int commHotKeysInit(int mode);
// The handler of a press: queues the main window's command 199 with the key's index (at most 10).
// Returns noErr.
OSStatus commHotKeyHandler(EventHandlerCallRef call, EventRef event, void *user);
// Unregisters every registered key; the handler stays installed. Nothing before commHotKeysInit.
void commHotKeysFree(void);
// Whether the key of an index is registered (tests).
bool commHotKeyRegistered(int index);

#endif
