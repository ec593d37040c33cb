// The POI review dialog: layout, loading the user's review, the checks and the post.
#include "ui/poireview.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/progdlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <stdlib.h>
#include <string.h>

#include "base/rc.h"
#include "ui/infoframe.h"
#include "uirules/poirules.h"
#include "ui/toolframe.h"
#include "uirules/toolreg.h"
#include "uirules/winids.h"
#include "ui/wxmisc.h"

// Lets the user edit a review of the manager's current POI and post it. The constructor builds the
// controls, with the rating panels hidden, and LoadReview then fills a heap record from the POI
// and shows the panels its kind bits ask for. The Update button runs DoUpdate, which copies the
// controls back into that record, checks it, posts it under a progress dialog and, on success,
// updates the chart and an open info window before closing. Both steps share review and source_id:
// if LoadReview stops early, review stays null and DoUpdate returns 2.
#define ID_STATIC_TEXT 5105

wxBEGIN_EVENT_TABLE(PoiReview, wxDialog)
  EVT_BUTTON(ID_POIREVIEW_UPDATE, PoiReview::OnPoireviewUpdateClick)
wxEND_EVENT_TABLE()

namespace {

// Entry i must name the same rating as entry i in Detail and in the labels of CreateControls. The
// control ids do not run in this order, so they cannot be computed from i.
const int kDetailIds[6] = {ID_POIREVIEW_CURRENT, ID_POIREVIEW_HOLDING, ID_POIREVIEW_WIND,
                           ID_POIREVIEW_WAKE,    ID_POIREVIEW_SCENERY, ID_POIREVIEW_SHOPPING};

// Gives a pointer into r, so the same helper serves reading in LoadReview and writing in DoUpdate;
// i must be 0 to 5.
int32_t *Detail(ac_review_st *r, int i) {
  int32_t *p[6] = {&r->current, &r->holding, &r->wind, &r->wake, &r->scenery, &r->shopping};
  return p[i];
}

void reviewMessage(wxWindow *parent, const wxString &text) {
  mxMessage(parent, text, "ActiveCaptain Error", wxOK | wxICON_ERROR);
}

}  // namespace

// With no dialog, or for a stage that has no text, it returns 0 and leaves the display as it is.
int POIReviewStatusCB(int stage, int total, int done, void *dialog) {
  wxProgressDialog *d = (wxProgressDialog *)dialog;
  if (!d) return 0;
  char buf[64];
  int value = 0;
  const char *msg = POIProgressText(1, stage, total, done, &value, buf, sizeof buf);
  if (!msg) return 0;
  bool go = d->Update(value, wxString::FromUTF8(msg));
  // Update returns false once the user has pressed Cancel, which becomes RC_CANCELLED. At stage 8
  // the press is ignored and 0 is returned.
  return stage == 8 || go ? 0 : RC_CANCELLED;
}

// The host struct is copied, so the caller's may go away, but mgr is kept as a pointer and must
// outlive the dialog. The extra style is set before Create, and LoadReview comes last because it
// looks the controls up by id.
PoiReview::PoiReview(wxWindow *parent, wxWindowID id, const wxString &caption, poi_mgr_st *m, const poi_host_st *h)
    : mgr(m) {
  memset(&host, 0, sizeof host);
  if (h) host = *h;
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
  wxDialog::Create(parent, id, caption, wxDefaultPosition, wxDefaultSize,
                   wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER | wxTAB_TRAVERSAL);
  CreateControls();
  GetSizer()->SetSizeHints(this);
  Centre();
  LoadReview();
}

PoiReview::~PoiReview() {
  if (review) {
    // The record itself came from calloc in LoadReview, so it still needs its own free after
    // ACFreeReview.
    ACFreeReview(review);
    free(review);
  }
}

void PoiReview::CreateControls() {
  wxBoxSizer *top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  wxPanel *panel = new wxPanel(this, ID_POIREVIEW_PANEL);
  top->Add(panel, 1, wxEXPAND);
  wxBoxSizer *ps = new wxBoxSizer(wxVERTICAL);
  panel->SetSizer(ps);
  wxStaticBoxSizer *comments = new wxStaticBoxSizer(wxVERTICAL, panel, _("Comments"));
  ps->Add(comments, 1, wxEXPAND | wxALL, 5);
  wxBoxSizer *tr = new wxBoxSizer(wxHORIZONTAL);
  comments->Add(tr, 0, wxEXPAND);
  tr->Add(new wxStaticText(panel, ID_STATIC_TEXT, _("Title:")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  tr->Add(new wxTextCtrl(panel, ID_POIREVIEW_TITLE, ""), 1, wxALL | wxEXPAND, 5);
  comments->Add(new wxStaticText(panel, ID_STATIC_TEXT, _("Comments:")), 0, wxALL, 5);
  comments->Add(new wxTextCtrl(panel, ID_POIREVIEW_TEXT, "", wxDefaultPosition, wxSize(350, 100),
                               wxTE_MULTILINE | wxTE_WORDWRAP),
                1, wxALL | wxEXPAND, 5);

  // The item position is the stored rating: choosing "3 - Average" gives selection 3, and the
  // blank first item gives 0. A new item in between would shift the stored values.
  wxString items[6] = {"  ", _("1 - Poor"), _("2 - Fair"), _("3 - Average"), _("4 - Good"), _("5 - Excellent")};
  wxPanel *rating = new wxPanel(panel, ID_POIREVIEW_RATING);
  wxStaticBoxSizer *rbox = new wxStaticBoxSizer(wxVERTICAL, rating, _("Rating"));
  rating->SetSizer(rbox);
  wxBoxSizer *orow = new wxBoxSizer(wxHORIZONTAL);
  rbox->Add(orow, 0, wxEXPAND);
  orow->Add(new wxStaticText(rating, ID_STATIC_TEXT, _("Overall Rating:")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  wxChoice *overall = new wxChoice(rating, ID_POIREVIEW_OVERALL, wxDefaultPosition, wxDefaultSize, 6, items);
  overall->SetSelection(0);
  orow->Add(overall, 0, wxALL, 5);
  // This panel is a child of the rating panel, so it can be seen only while that one is shown too.
  wxPanel *details = new wxPanel(rating, ID_POIREVIEW_DETAILS);
  wxFlexGridSizer *g = new wxFlexGridSizer(2, 0, 0);
  details->SetSizer(g);
  const char *labels[6] = {"Current Protection:", "Holding:", "Wind Protection:", "Wake Protection:", "Scenery:",
                           "Shopping:"};
  for (int i = 0; i < 6; i++) {
    g->Add(new wxStaticText(details, ID_STATIC_TEXT, wxGetTranslation(labels[i])), 0, wxALL | wxALIGN_CENTER_VERTICAL,
           5);
    wxChoice *c = new wxChoice(details, kDetailIds[i], wxDefaultPosition, wxDefaultSize, 6, items);
    c->SetSelection(0);
    g->Add(c, 0, wxALL, 5);
  }
  rbox->Add(details, 0, wxEXPAND);
  details->Hide();
  ps->Add(rating, 0, wxEXPAND | wxALL, 5);
  rating->Hide();

  wxBoxSizer *buttons = new wxBoxSizer(wxHORIZONTAL);
  ps->Add(buttons, 0, wxEXPAND);
  // The stretching spacer pushes both buttons to the right edge.
  buttons->Add(5, 5, 1);
  buttons->Add(new wxButton(panel, wxID_CANCEL, _("Cancel")), 0, wxALL, 5);
  buttons->Add(new wxButton(panel, ID_POIREVIEW_UPDATE, _("Update")), 0, wxALL, 5);
}

void PoiReview::LoadReview() {
  // 1.-2.
  if (!mgr || !mgr->current) return;
  poi_st *p = mgr->current;
  source_id = (uint16_t)p->source;
  // An index outside the source table gives a null source, which ends the loading below just as a
  // source of another kind does.
  poi_source *src = p->source >= 0 && p->source < mgr->source_count ? mgr->sources[p->source] : nullptr;
  if (!src || POI_SRC_KIND(src->flags) != POI_KIND_AC) return;
  // 3.
  if (!review) review = (ac_review_st *)calloc(1, sizeof *review);
  // The zeroed record starts with null strings, so the tests for title and text below hold for
  // fields that were not filled.
  if (!review) return;
  ACPOI2Review(mgr, src, p, review);
  // 4.
  if (review->kind & 1) FindWindow(ID_POIREVIEW_RATING)->Show();
  if (review->kind & 2) FindWindow(ID_POIREVIEW_DETAILS)->Show();
  // 5.
  wxWindow *panel = FindWindow(ID_POIREVIEW_PANEL);
  // The sizes are taken after the rating panels were shown, so they include them. The result
  // becomes the minimum size, and the user cannot shrink the dialog until controls vanish.
  panel->Layout();
  panel->Fit();
  Fit();
  SetMinSize(GetSize());
  // 6.
  if (review->title)
    wxDynamicCast(FindWindow(ID_POIREVIEW_TITLE), wxTextCtrl)->ChangeValue(wxString::FromUTF8(review->title));
  if (review->text)
    wxDynamicCast(FindWindow(ID_POIREVIEW_TEXT), wxTextCtrl)->ChangeValue(wxString::FromUTF8(review->text));
  // 7.
  wxDynamicCast(FindWindow(ID_POIREVIEW_OVERALL), wxChoice)->SetSelection(review->overall >= 0 && review->overall <= 5 ? review->overall : 0);
  for (int i = 0; i < 6; i++) {
    int v = *Detail(review, i);
    // A value outside 0 to 5 selects the blank item: 7 would show as 0, and DoUpdate would then
    // store 0 if the details are in use.
    wxDynamicCast(FindWindow(kDetailIds[i]), wxChoice)->SetSelection(v >= 0 && v <= 5 ? v : 0);
  }
}

// A failed post returns its code and leaves the dialog open with the user's input, so Update can
// be pressed again.
int PoiReview::DoUpdate() {
  // 1.
  if (!mgr || source_id == 0 || !review || source_id >= mgr->source_count || !mgr->sources[source_id]) return 2;
  poi_source *src = mgr->sources[source_id];
  // 2.
  free(review->title);
  free(review->text);
  // utf8_str gives a temporary buffer that ends with the statement, so the text is duplicated. The
  // next attempt releases it with free.
  review->title = strdup(wxDynamicCast(FindWindow(ID_POIREVIEW_TITLE), wxTextCtrl)->GetValue().utf8_str());
  review->text = strdup(wxDynamicCast(FindWindow(ID_POIREVIEW_TEXT), wxTextCtrl)->GetValue().utf8_str());
  free(review->reason);
  // Cleared so that the message after the post cannot show the reason of an earlier attempt, and
  // so that the old pointer is not freed twice.
  review->reason = nullptr;
  // 3.-5.
  if (review->kind & 1) review->overall = wxDynamicCast(FindWindow(ID_POIREVIEW_OVERALL), wxChoice)->GetSelection();
  // Ratings whose kind bit is not set keep their loaded value instead of taking the blank
  // selection of a hidden control.
  if (review->kind & 2)
    for (int i = 0; i < 6; i++) *Detail(review, i) = wxDynamicCast(FindWindow(kDetailIds[i]), wxChoice)->GetSelection();
  if (const char *m = POIReviewCheck(review)) {
    reviewMessage(this, m);
    return 1;
  }
  // 6.
  wxProgressDialog *d = new wxProgressDialog("ActiveCaptain Review Update", "Initializing", 101, this,
                                             wxPD_CAN_ABORT | wxPD_APP_MODAL | wxPD_AUTO_HIDE);
  d->SetSize(250, -1);
  d->Update(0, "Initializing");
  // 7.-9.
  int rc = ACPostReview(mgr, src, review, POIReviewStatusCB, d);
  char buf[512];
  if (const char *m = POIServiceMessage(1, rc, review->reason, buf, sizeof buf)) reviewMessage(this, mxMsgText(m));
  d->Destroy();
  // 10.
  if (rc) return rc;
  // 11.
  POIActivatePOI(mgr, src->id, review->poi_id, 4);
  // The host may have been null at construction; its callbacks are then zero and the chart is left
  // as it is.
  if (host.redraw) host.redraw(host.host, 0);
  infoFrame *info = dynamic_cast<infoFrame *>(ToolRegFind(ID_WIN_INFO));
  // The cast gives null if no info window is registered, and a hidden one is not refreshed.
  if (info && info->IsShown()) info->SetPOI(true, true);
  Close(false);
  return 0;
}

void PoiReview::OnPoireviewUpdateClick(wxCommandEvent &) { DoUpdate(); }
