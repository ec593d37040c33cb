// Pointer input of the chart canvas: buttons, presses, clicks, drags and the wheel.
#include <wx/event.h>

#include "ui/cmdids.h"
#include "ui/mapbubble.h"
#include "ui/mapmenu.h"
#include "ui/mapview.h"
#include "ui/statustext.h"

void mapViewFrame::OnMouse(wxMouseEvent &event) {
  if (event.Entering()) {
    OnEnterWindow(event);
    return;
  }
  if (event.Leaving()) {
    OnLeaveWindow(event);
    return;
  }
  lastPointer = event.GetPosition();
  if (conf && !(conf->chart_flags & CONF_CF_NO_BUTTONS) && mapBubble::OnMouse(event)) return;
  if (event.LeftDown()) mapMenu::Rollback(true);  // a press on the chart closes every touch menu
  if (event.ButtonDown()) lastPress = lastPointer;
  if (event.RightDown()) {
    wxCommandEvent popup(wxEVT_MENU, ID_MENU_POPUP);
    wxPostEvent(this, popup);
    return;
  }
  if (event.Moving() || event.Dragging()) {
    double lon = STATUS_UNKNOWN, lat = STATUS_UNKNOWN;
    if (view && (auxViewFlags(view) & VIEW_READY)) {
      setStatusLL(&lon, &lat);
      pointerLon = lon;
      pointerLat = lat;
      setStatusLL();
    }
  }
}
