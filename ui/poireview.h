// The POI review dialog: the user's review of the current community POI, checked and posted to the service.
#ifndef NAUTIVA_UI_POIREVIEW_H
#define NAUTIVA_UI_POIREVIEW_H

#include <wx/dialog.h>

#include "poi/acclient.h"
#include "ui/poimgr.h"

#define ID_POIREVIEW_PANEL 10087
#define ID_POIREVIEW_TITLE 10088
#define ID_POIREVIEW_TEXT 10089
#define ID_POIREVIEW_RATING 10090
#define ID_POIREVIEW_UPDATE 10091
#define ID_POIREVIEW_OVERALL 10092
#define ID_POIREVIEW_DETAILS 10093
#define ID_POIREVIEW_SHOPPING 10094
#define ID_POIREVIEW_HOLDING 10095
#define ID_POIREVIEW_CURRENT 10096
#define ID_POIREVIEW_WIND 10097
#define ID_POIREVIEW_WAKE 10098
#define ID_POIREVIEW_SCENERY 10099

class PoiReview : public wxDialog {
  wxDECLARE_EVENT_TABLE();

 public:
  // The dialog for the manager's current POI; host composes and paints the chart after a post
  // (may be null). Nothing is owned but the review record.
  PoiReview(wxWindow *parent, wxWindowID id, const wxString &caption, poi_mgr_st *mgr, const poi_host_st *host);
  ~PoiReview() override;

  void LoadReview();
  // Checks and posts; the result of the post (1 when refused before posting, 2 when nothing was done).
  int DoUpdate();
  void OnPoireviewUpdateClick(wxCommandEvent &event);

  ac_review_st *review = nullptr;  // owned
  uint16_t source_id = 0;

 private:
  void CreateControls();
  poi_mgr_st *mgr;
  poi_host_st host;
};

// Progress of the post; user data: the progress dialog.
int POIReviewStatusCB(int stage, int total, int done, void *dialog);

#endif
