// Stacking of the program's top-level windows: stay-on-top windows (instrument windows, Alarms,
// console, progress windows) step down while a modal dialog or file dialog of the program is up,
// so they never cover it, and come back when it ends; the Alarms window with its Stay On Top is
// kept above the instrument windows. The rules are uirules/stackrules.*.
#ifndef NAUTIVA_UI_WINSTACK_H
#define NAUTIVA_UI_WINSTACK_H

#include <wx/window.h>

// Hooks into every modal dialog's ShowModal (message boxes and file dialogs included). Safe to
// call more than once; the main window calls it at start.
void WinStackInstall();
void WinStackUninstall();
// The number of modal dialogs up now.
int WinStackModalDepth();
// The window asks to stay on top (or no longer): applied at once unless a modal dialog is up,
// then when the last one ends. mxWindowSetOnTop comes here.
void WinStackWant(wxWindow *window, bool onTop);
// The window stays above the other stay-on-top windows while it wants to stay on top.
void WinStackSetTopmost(wxWindow *window, bool topmost);
// Raises the topmost windows again (after another stay-on-top window was shown or raised).
void WinStackRaiseTopmost();

#endif
