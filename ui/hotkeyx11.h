// The desktop's hot-key service over X11: keys grabbed on the root window of a connection of our own, presses handed to one installed handler.
#ifndef NAUTIVA_UI_HOTKEYX11_H
#define NAUTIVA_UI_HOTKEYX11_H

#include <stdint.h>

// Modifier masks of the service (the caller's names): Command, Shift, Option, Control.
#define cmdKey 0x100
#define shiftKey 0x200
#define optionKey 0x800
#define controlKey 0x1000

// The event class and kind of a hot-key press.
#define kEventClassKeyboard 0x6B657962u  // 'keyb'
#define kEventHotKeyPressed 5
// The event parameter that carries the pressed key's id.
#define kEventParamDirectObject 0x2D2D2D2Du  // '----'
#define typeEventHotKeyID 0x686B6964u        // 'hkid'

typedef int32_t OSStatus;
#define noErr 0

struct EventHotKeyID {
  uint32_t signature;
  uint32_t id;
};
struct EventTypeSpec {
  uint32_t eventClass;
  uint32_t eventKind;
};
struct hk_target_st;
struct hk_key_st;
struct hk_event_st;
struct hk_handler_st;
typedef hk_target_st *EventTargetRef;
typedef hk_key_st *EventHotKeyRef;
typedef hk_event_st *EventRef;
typedef hk_handler_st *EventHandlerRef;
typedef void *EventHandlerCallRef;
typedef OSStatus (*EventHandlerUPP)(EventHandlerCallRef call, EventRef event, void *user);

// The program's target; null when no X display can be opened (then nothing registers, and the
// log says so once).
EventTargetRef GetApplicationEventTarget(void);
// Installs the one handler of hot-key presses. noErr; RC_HOTKEY_ARGUMENT for a null target or handler.
OSStatus InstallEventHandler(EventTargetRef target, EventHandlerUPP handler, uint32_t count, const EventTypeSpec *types,
                             void *user, EventHandlerRef *out);
// Grabs the key of a keysym with the modifier mask (also with Caps Lock and Num Lock) on the
// root window. noErr and a handle in *out; RC_HOTKEY_TAKEN when another client holds the combination
// (the log names key and modifiers, and no grab is kept), RC_HOTKEY_ARGUMENT for bad arguments,
// RC_HOTKEY_NO_MEMORY without memory.
OSStatus RegisterEventHotKey(uint32_t keysym, uint32_t modifiers, EventHotKeyID id, EventTargetRef target,
                             uint32_t options, EventHotKeyRef *out);
// Releases a key's grabs and its handle. noErr; RC_HOTKEY_ARGUMENT for null.
OSStatus UnregisterEventHotKey(EventHotKeyRef key);
// Copies the pressed key's id out of a press event. noErr; RC_HOTKEY_ARGUMENT for another parameter or size.
OSStatus GetEventParameter(EventRef event, uint32_t name, uint32_t type, uint32_t *actual_type, uint32_t size,
                           uint32_t *actual_size, void *data);

// Hands every pending press of the connection to the handler; returns how many (0 without a display).
int HotKeyDispatch(void);

#endif
