// The window manager's opacity hint of a top-level window (what a compositing window manager and xprop read).
#ifndef NAUTIVA_UI_WINOPACITY_H
#define NAUTIVA_UI_WINOPACITY_H

class wxWindow;

// Sets _NET_WM_WINDOW_OPACITY of the window's X11 window to alpha / 255 of full opacity, or
// removes it for 255. Nothing for a null window, one not yet realised, or outside X11.
void mxSetOpacityHint(wxWindow *window, unsigned char alpha);

#endif
