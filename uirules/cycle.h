// Cycling and toggling of the instrument windows, over their shown, on-top, cycle and mark states.
#ifndef NAUTIVA_UIRULES_CYCLE_H
#define NAUTIVA_UIRULES_CYCLE_H

// The state of one instrument window as the cycling sees it.
struct cycle_item_st {
  bool cycle;   // takes part in cycling
  bool mark;    // the one currently brought forward
  bool shown;   // shown on the screen
  bool ontop;   // stays on top of all windows
};

// One step: the next window with the cycle flag after the marked one comes forward (shown, on
// top, marked); the previous one, when it still has its cycle flag, is hidden (on-top cleared)
// and unmarked. Returns the index brought forward, or -1 when nothing changed.
int CycleFramesStep(cycle_item_st *items, int n);

// Shows window i on top when it is hidden, else hides it (on-top cleared); nothing for an index
// outside 0..n-1.
void ToggleFrameStep(cycle_item_st *items, int n, int i);

#endif
