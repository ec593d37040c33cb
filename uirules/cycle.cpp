// Cycling and toggling of the instrument windows.
#include "uirules/cycle.h"

// Changes the flags in the caller's array only; showing or hiding real windows is left to the
// caller, who can use the returned index. The mark carries the cycle position from one step to the
// next.
int CycleFramesStep(cycle_item_st *items, int n) {
  if (!items || n <= 0) return -1;
  int current = -1;
  for (int i = 0; i < n; i++) {
    if (items[i].mark) {
      current = i;
      break;
    }
  }
  int start = current < 0 ? 0 : (current + 1) % n;
  int candidate = -1;
  for (int k = 0; k < n; k++) {
    int i = (start + k) % n;
    if (items[i].cycle) {
      candidate = i;
      break;
    }
  }
  // The scan reaches the marked window last, so finding it again means no other window has the
  // cycle flag.
  if (candidate < 0 || candidate == current) return -1;
  items[candidate].ontop = true;
  items[candidate].shown = true;
  items[candidate].mark = true;
  if (current >= 0 && items[current].cycle) {
    if (items[current].shown) {
      items[current].ontop = false;
      items[current].shown = false;
    }
    items[current].mark = false;
  }
  return candidate;
}

void ToggleFrameStep(cycle_item_st *items, int n, int i) {
  if (!items || i < 0 || i >= n) return;
  if (items[i].shown) {
    items[i].ontop = false;
    items[i].shown = false;
  } else {
    items[i].ontop = true;
    items[i].shown = true;
  }
}
