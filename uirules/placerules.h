// Window-free rules of putting a window at its saved place: a place asked for before the window is
// mapped is not kept by every window manager, so the window's moves are watched and the place asked
// for again, a few times, for a few seconds counted from the window's first move (its mapping,
// which comes late when the program is busy), not from the request to show it. A window that is
// never seen moving (the manager kept the place) stops being watched half a minute after the show.
#ifndef NAUTIVA_UIRULES_PLACERULES_H
#define NAUTIVA_UIRULES_PLACERULES_H

#include <stdint.h>

#define PLACE_ASK_TRIES 5
#define PLACE_ASK_MS 4000
#define PLACE_ASK_MAP_MS 30000  // the longest wait for the first move

// Zero-filled: not asking.
struct place_ask_st {
  int x, y;        // the saved place
  int tries;       // moves back still allowed; 0: not asking
  int64_t since;   // when the window was shown, in ms
  int64_t until;   // end of the watch in ms; 0: the window was not seen mapped yet
};

// Starts asking for (x, y) when the window is shown at time now (ms).
void PlaceAskStart(place_ask_st *a, int x, int y, int64_t now);
// Stops asking (the window was maximised, or shown without a saved place).
void PlaceAskStop(place_ask_st *a);
// 1 while the place is being asked for at time now (ms): the window's own position then is not
// yet the one to remember.
int PlaceAskActive(const place_ask_st *a, int64_t now);
// The window was seen at (x, y) at time now. 1 when it must be moved back to the saved place;
// 0 when it is there (the asking ends), or the asking has ended.
int PlaceAskMoved(place_ask_st *a, int x, int y, int64_t now);

#endif
