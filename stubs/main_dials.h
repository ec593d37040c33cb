// Stand-in for the instrument windows the main window drives; no window is made.
#ifndef NAUTIVA_STUBS_MAIN_DIALS_H
#define NAUTIVA_STUBS_MAIN_DIALS_H

#include <mxml.h>

// Stands for ui/ dialframe: the static operations of the instrument windows. No instrument
// window exists; the CFrameSet element last loaded is written back unchanged.
class dialFrame {
 public:
  static bool all_hidden;
  static void dialConfLoad(mxml_node_t *frameset);
  static void dialConfSave(mxml_node_t *frameset);
  static void dialShow(bool show);
  static void dialClose();
  static void dialRefresh();
};

#endif
