// The shared dialogs on a real display: agreement, progress with log, HTML notice, and surface conversion.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/html/htmlwin.h>
#include <wx/image.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <stdlib.h>

#include "base/log.h"
#include "uirules/eulatext.h"
#include "ui/euladialog.h"
#include "ui/fileprogress.h"
#include "ui/htmlnotice.h"
#include "ui/wxmisc.h"

#define WXENV_PROGRAM "test_ui_dialogs"
#include "tests/ui/wxenv.h"

namespace {

// Presses the button with id inside top, later, from the modal loop.
void PressLater(wxWindow *top, int id) {
  // The lambda waits in the queue of top until an event loop runs. It must be queued before
  // ShowModal, which blocks, and the button is looked up only when the lambda runs.
  top->CallAfter([top, id]() {
    wxButton *b = wxDynamicCast(top->FindWindow(id), wxButton);
    // A failed assertion here leaves only the lambda, not the test that queued it.
    ASSERT_NE(b, nullptr);
    wxCommandEvent ev(wxEVT_BUTTON, id);
    ev.SetEventObject(b);
    // A command event travels up from the button to its parents, so the dialog's own handler
    // answers as it would to a real click.
    b->GetEventHandler()->ProcessEvent(ev);
  });
}

}  // namespace

TEST(AgreementDialog, LabelsTextPictureAndResult) {
  NEED_DISPLAY();
  licenseDialog *d = new licenseDialog(nullptr, ID_LICENSEDIALOG, "Software License Agreement", wxDefaultPosition,
                                       wxSize(400, 600), wxCAPTION | wxTAB_TRAVERSAL);
  wxStaticText *title = wxDynamicCast(d->FindWindow(ID_LICENSE_TITLE), wxStaticText);
  wxStaticText *second = wxDynamicCast(d->FindWindow(ID_LICENSE_LABEL), wxStaticText);
  ASSERT_TRUE(title && second);
  EXPECT_EQ(title->GetLabel(), "Thank you for choosing a Meridel product!");
  // A null label clears its line rather than keeping the old text: the title set by the
  // constructor goes empty here.
  d->setLabels(nullptr, "TIDE DISPLAY IS ONLY FOR INFORMATION PURPOSES!");
  EXPECT_EQ(title->GetLabel(), "");
  EXPECT_EQ(second->GetLabel(), "TIDE DISPLAY IS ONLY FOR INFORMATION PURPOSES!");
  d->setLabels(nullptr, nullptr);
  EXPECT_EQ(second->GetLabel(), "");
  d->setText(tide_disc_data, tide_disc_data_len, tide_disc_data_plain);
  wxTextCtrl *text = wxDynamicCast(d->FindWindow(ID_LICENSE_TEXT), wxTextCtrl);
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->GetValue().StartsWith("TIDE AND CURRENT"));
  wxStaticBitmap *picture = wxDynamicCast(d->FindWindow(ID_LICENSE_BITMAP), wxStaticBitmap);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->GetBitmap().GetWidth(), 101);
  // A null picture hides the control.
  d->setImage(nullptr);
  EXPECT_FALSE(picture->IsShown());
  // A close request is ignored; only the buttons end the dialog.
  d->CallAfter([d]() {
    // The press is queued only once Close has returned. Had Close ended the modal loop, ShowModal
    // would not return the Decline id.
    d->Close();
    PressLater(d, ID_LICENSE_DECLINE);
  });
  EXPECT_EQ(d->ShowModal(), ID_LICENSE_DECLINE);
  // The same dialog object can be run again: ending the modal loop hides it, and it lives until
  // Destroy.
  PressLater(d, ID_LICENSE_ACCEPT);
  EXPECT_EQ(d->ShowModal(), ID_LICENSE_ACCEPT);
  d->Destroy();
}

TEST(ProgressDialog, LogSinkCancelAndFinish) {
  NEED_DISPLAY();
  // Both parts of the log mask start from zero, so that what the dialog sets, and later puts back,
  // can be told apart from earlier state.
  rc_log_set_mask(0);
  rc_log_set_source(0);
  // This flag outlives the dialogs and decides whether the next one opens with its log, so it is
  // set before the first is made.
  bLastMore = false;
  FileProgress *p = new FileProgress(nullptr, ID_FPROG, "Updating Chart Cells", wxDefaultPosition, wxSize(400, 180),
                                     wxCAPTION | wxSTAY_ON_TOP | wxTAB_TRAVERSAL);
  EXPECT_EQ(__rc_log_mask & 0xff, 7);
  EXPECT_EQ((__rc_log_mask >> 8) & 0xff, 1);
  // The second byte is the source: 0x102 has 1 there, matching the mask checked above, and 0x202
  // has 2, so its line stays out of the log.
  rc_log_output(0x102, "Loading %s\n", "chart.kap");
  rc_log_output(0x202, "other source\n");
  wxTextCtrl *log = wxDynamicCast(p->FindWindow(ID_FPROG_LOG), wxTextCtrl);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->GetValue(), "Loading chart.kap\n");
  EXPECT_TRUE(p->SetLabel("Updating chart"));
  EXPECT_TRUE(p->Update1(500));
  EXPECT_TRUE(p->Logf("%d cells\n", 3));
  PressLater(p, ID_FPROG_CANCEL);
  // This dialog is not modal, so the queued press needs a yield to be delivered.
  wxYield();
  // After Cancel the update and log calls return false, which is how a running job learns that it
  // should stop.
  EXPECT_FALSE(p->Update2(10));
  EXPECT_FALSE(p->Log(nullptr));
  p->Destroy();
  // Destroy on a top-level window only schedules the deletion; the yield lets it happen before the
  // mask is checked.
  wxYield();
  EXPECT_EQ(__rc_log_mask & 0xff, 0);
  EXPECT_EQ((__rc_log_mask >> 8) & 0xff, 0);

  // Finish with the log open keeps the dialog with its Close button; the next one opens with the log.
  FileProgress *q = new FileProgress(nullptr, ID_FPROG, "Installing", wxDefaultPosition, wxSize(400, 180),
                                     wxCAPTION | wxTAB_TRAVERSAL);
  q->ToggleLog();
  EXPECT_TRUE(bLastMore);
  q->Finish();
  // The Close button is the Cancel button relabelled, so it is found under the same id.
  wxButton *close = wxDynamicCast(q->FindWindow(ID_FPROG_CANCEL), wxButton);
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->GetLabel(), "Close");
  q->Destroy();
  wxYield();
  FileProgress *r = new FileProgress(nullptr, ID_FPROG, "Again", wxDefaultPosition, wxSize(400, 180),
                                     wxCAPTION | wxTAB_TRAVERSAL);
  EXPECT_TRUE(r->FindWindow(ID_FPROG_LOGPANEL)->IsShown());
  r->ToggleLog();
  EXPECT_FALSE(bLastMore);
  r->Destroy();
  wxYield();
}

// A scan of thousands of charts: the log shows the last lines, the last one among them, however
// fast they come.
TEST(ProgressDialog, LongScanShowsTheLastLines) {
  NEED_DISPLAY();
  bLastMore = true;
  FileProgress *p = new FileProgress(nullptr, ID_FPROG, "Updating Chart Cells", wxDefaultPosition, wxSize(400, 180),
                                     wxCAPTION | wxTAB_TRAVERSAL);
  ASSERT_TRUE(p->LogShown());
  for (int i = 1; i <= 5000; i++) {
    char name[64];
    snprintf(name, sizeof name, "Updating chart%04d.kap", i);
    EXPECT_TRUE(p->SetLabel(name));
    EXPECT_TRUE(p->Logf("Loading /charts/chart%04d.kap\n", i));
    // Integer division moves the bar from 0 (i = 1) to 1000 (i = 5000), one step every five
    // charts.
    EXPECT_TRUE(p->Update1(i / 5));
  }
  p->Finish();
  wxTextCtrl *log = wxDynamicCast(p->FindWindow(ID_FPROG_LOG), wxTextCtrl);
  ASSERT_NE(log, nullptr);
  const wxString text = log->GetValue();
  EXPECT_TRUE(text.EndsWith("Loading /charts/chart5000.kap\n")) << text.Right(80);
  // Old lines are dropped whole: the text still begins at the start of a line.
  EXPECT_TRUE(text.StartsWith("Loading /charts/chart")) << text.Left(80);
  // Each line ends in one newline, so counting newlines counts the lines kept.
  EXPECT_LE((int)text.Freq('\n'), FPROG_LOG_LINES);
  EXPECT_EQ(wxDynamicCast(p->FindWindow(ID_FPROG_LABEL), wxStaticText)->GetLabel(), "Updating chart5000.kap");
  p->Destroy();
  wxYield();
  // Put back so that a dialog made later does not open with its log.
  bLastMore = false;
}

TEST(HtmlNoticeDialog, EmptyPageAndCloseResult) {
  NEED_DISPLAY();
  HTMLNotice *n = new HTMLNotice(nullptr, ID_HTMLNOTICE, "Notice", wxDefaultPosition, wxDefaultSize,
                                 wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);
  n->SetHTML("<p>Download <b>failed</b>: <a href=\"file:///etc/passwd\">details</a></p>");
  wxHtmlWindow *html = wxDynamicCast(n->FindWindow(ID_HTMLNOTICE_HTML), wxHtmlWindow);
  ASSERT_NE(html, nullptr);
  EXPECT_TRUE(html->ToText().Contains("failed"));
  n->SetHTML(nullptr);
  EXPECT_EQ(html->ToText(), "");
  PressLater(n, wxID_CLOSE);
  // The button's id is wxID_CLOSE, but the dialog reports wxID_OK.
  EXPECT_EQ(n->ShowModal(), wxID_OK);
  n->Destroy();
}

TEST(SurfaceToBitmap, PremultipliedValuesAreCopiedAsTheyAre) {
  NEED_DISPLAY();
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2, 1);
  uint32_t *px = (uint32_t *)cairo_image_surface_get_data(s);
  px[0] = 0x00000000;  // fully transparent
  // White at alpha 128 is stored as 255 * 128 / 255 = 128 in each colour channel. Undoing the
  // premultiplication would give 255, so the 128 expected below shows a plain copy.
  px[1] = 0x80808080;  // half-transparent white, premultiplied
  // Cairo must be told that the pixels were written behind its back.
  cairo_surface_mark_dirty(s);
  wxBitmap *a = CairoSurface2Bitmap(s, true);
  ASSERT_NE(a, nullptr);
  wxImage ia = a->ConvertToImage();
  ASSERT_TRUE(ia.HasAlpha());
  EXPECT_EQ(ia.GetAlpha(0, 0), 0);
  EXPECT_EQ(ia.GetRed(1, 0), 128);
  EXPECT_EQ(ia.GetAlpha(1, 0), 128);
  wxBitmap *b = CairoSurface2Bitmap(s, false);
  ASSERT_NE(b, nullptr);
  // Without alpha the colour is still the stored 128, not scaled back up.
  EXPECT_EQ(b->ConvertToImage().GetGreen(1, 0), 128);
  // A block ending on the last column is accepted; one beyond it is not.
  wxBitmap *block = CairoSurface2BitmapArea(s, 0, 0, 2, 1);
  EXPECT_NE(block, nullptr);
  // Column 1 plus width 2 ends at 3, past the surface's width of 2; the block above ends at
  // exactly 2.
  EXPECT_EQ(CairoSurface2BitmapArea(s, 1, 0, 2, 1), nullptr);
  // The caller owns the bitmaps returned, and the surface too: converting it does not release it.
  delete a;
  delete b;
  delete block;
  cairo_surface_destroy(s);
  EXPECT_EQ(PNGData2Bitmap(nullptr, 10, 10), nullptr);
  wxBitmap *pic = PNGData2Bitmap(eula_png_data, eula_png_data_len, eula_png_data_plain);
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->GetWidth(), 101);
  EXPECT_EQ(pic->GetHeight(), 101);
  delete pic;
  EXPECT_EQ(mxMsgText("two\nline\nends"), "two line ends");
}
