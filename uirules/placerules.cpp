// Window-free rules of putting a window at its saved place.
#include "uirules/placerules.h"

void PlaceAskStart(place_ask_st *a, int x, int y, int64_t now) {
  if (!a) return;
  a->x = x;
  a->y = y;
  a->tries = PLACE_ASK_TRIES;
  a->since = now;
  a->until = 0;
}

void PlaceAskStop(place_ask_st *a) {
  if (a) a->tries = 0;
}

int PlaceAskActive(const place_ask_st *a, int64_t now) {
  if (!a || a->tries <= 0) return 0;
  return now < (a->until ? a->until : a->since + PLACE_ASK_MAP_MS) ? 1 : 0;
}

int PlaceAskMoved(place_ask_st *a, int x, int y, int64_t now) {
  if (!PlaceAskActive(a, now)) return 0;
  if (a->until == 0) a->until = now + PLACE_ASK_MS;  // the first move: the window is mapped now
  if (x == a->x && y == a->y) {
    a->tries = 0;  // there: the place is the window's own again
    return 0;
  }
  a->tries--;
  return 1;
}
