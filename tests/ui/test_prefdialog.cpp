// The preferences dialog on a real display, opened by the main window's command: pages, a sample of each control kind through OK, and the handlers.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/notebook.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <math.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "base/units.h"
#include "gps/nmeaconf.h"
#include "gps/ship.h"
#include "uirules/cmdids.h"
#include "ui/euladialog.h"
#include "uirules/eulatext.h"
#include "ui/prefdialog.h"
#include "ui/toolframe.h"

// Drives the preferences dialog through its real modal loop. Each test hands a set of steps to
// Open, which posts the menu command, waits for the dialog to become modal and runs the steps
// inside it; a pressed button then ends the loop and its id comes back as the result. Message
// boxes and the agreement dialog are replaced by hooks that answer from file-level variables,
// which SetUp resets for each test. What the dialog did is then read from the main window's conf,
// nmeaConf and ship records.
#define WXRIG_PROGRAM "test_ui_prefdialog"
#include "tests/ui/wxrig.h"

namespace {

std::vector<std::string> messages;  // captions of the message boxes shown
int answer = wxYES;                 // the user's answer to a question

// Stands in for the message box, so no second modal loop waits for a user. Only the caption is
// kept, so the tests identify a message by its caption.
int RecordMessage(const wxString &, const wxString &caption, long) {
  messages.push_back(std::string(caption.utf8_str()));
  return answer;
}

// Declining is the default, so a test that wants the autopilot output on has to set the accepting
// answer itself.
int agreementAnswer = ID_LICENSE_DECLINE;
int agreements = 0;
int AnswerAgreement(wxDialog *) {
  agreements++;
  return agreementAnswer;
}

class PrefDialog : public ::testing::Test {
 protected:
  // The hooks are in place before any step can raise a message or an agreement. The records get
  // known values here, so a test can rely on a contour of 1.8 unless it sets another.
  void SetUp() override {
    if (!started) return;
    assertions.clear();
    messages.clear();
    answer = wxYES;
    agreements = 0;
    agreementAnswer = ID_LICENSE_DECLINE;
    mxToolMessageHook = RecordMessage;
    prefDialog::agreementHook = AnswerAgreement;
    f = WxrigMainWindow();
    nmeaConfSetDefaults(f->nmeaConf);
    f->conf->depth_unit = 2;
    f->conf->depth_contour = 1.8;
  }
  // Uses the same started check as SetUp, because f stays null when no window was made.
  void TearDown() override {
    if (!started) return;
    mxToolMessageHook = nullptr;
    prefDialog::agreementHook = nullptr;
    f->Destroy();
    // Destroy on a top-level window is deferred, so the loop has to run before the assertions are
    // examined; otherwise those raised during destruction would be missed.
    WxrigPump();
    // The streamed assertions[0] is evaluated only when the expectation fails, so an empty vector
    // is not indexed.
    EXPECT_TRUE(assertions.empty()) << assertions[0];
  }
  // Opens the preferences by the main window's command and runs steps inside the modal dialog;
  // steps end it by pressing a button. The dialog's result, or 0 when it did not end.
  int Open(std::function<void(prefDialog *)> steps) {
    // These are static because the two lambdas below become plain function pointers and so cannot
    // capture. Being static they outlive the call, which is why they are assigned afresh each
    // time.
    static std::function<void(prefDialog *)> pending;
    pending = steps;
    static int result, tries;
    result = 0;
    tries = 0;
    prefDialog::runHook = [](prefDialog *d) { return result = d->ShowModal(); };
    wxCommandEvent ev(wxEVT_MENU, ID_PREFS);
    // Posting only queues the command. Processing it directly would enter ShowModal here, before
    // the step that ends the dialog had been scheduled.
    wxPostEvent(f, ev);
    // Declared before it is assigned, so that the lambda can name itself when it reschedules.
    static void (*step)() = nullptr;
    step = []() {
      prefDialog *d = dynamic_cast<prefDialog *>(wxWindow::FindWindowById(ID_WIN_PREFS));
      if (!d || !d->IsModal()) {
        // Not up yet: look again from the next pass of the loop.
        if (++tries < 1000) wxTheApp->CallAfter(step);
        return;
      }
      // ShowModal has not returned yet, so d stays valid during the steps and after the button
      // that ends them.
      pending(d);
      if (d->IsModal()) {
        ADD_FAILURE() << "the steps did not end the dialog";
        // Ends the loop so that a faulty test fails instead of hanging. The value is nonzero,
        // which also stops the wait below, and differs from the OK and Cancel ids.
        d->EndModal(4242);
      }
    };
    wxTheApp->CallAfter(step);
    // The pump that dispatches the command returns only after ShowModal does; further passes are
    // needed only while result is still 0.
    for (int i = 0; i < 20 && result == 0; i++) WxrigPump();
    prefDialog::runHook = nullptr;
    // The counter reaches 1000 only when the last look also found no modal dialog; a dialog found
    // after 999 misses leaves it at 999.
    EXPECT_NE(tries, 1000) << "no dialog";
    return result;
  }
  mapViewFrame *f = nullptr;
};

// Reports a missing or differently typed control and returns null. ASSERT_NE cannot be used here
// because it needs a function returning void.
template <class T>
T *Ctl(wxWindow *d, int id) {
  T *c = wxDynamicCast(d->FindWindow(id), T);
  EXPECT_NE(c, nullptr) << id;
  return c;
}

// ProcessEvent runs the handler before returning, so a step can check the effect on the next line.
// Being a command event, it also propagates from the button to its parents.
void Press(wxWindow *d, int id) {
  wxButton *b = Ctl<wxButton>(d, id);
  if (!b) return;
  wxCommandEvent ev(wxEVT_BUTTON, id);
  ev.SetEventObject(b);
  b->GetEventHandler()->ProcessEvent(ev);
}

// As the user picks an entry: the selection and its event.
void Choose(wxWindow *d, int id, int entry) {
  // SetSelection sends no event by itself, so the handlers that follow a choice run only because
  // the event is sent below. Tests that call SetSelection directly skip those handlers.
  wxChoice *c = Ctl<wxChoice>(d, id);
  if (!c) return;
  c->SetSelection(entry);
  wxCommandEvent ev(wxEVT_CHOICE, id);
  ev.SetEventObject(c);
  ev.SetInt(entry);
  c->GetEventHandler()->ProcessEvent(ev);
}

// The box changes before its event is sent, as with a real click, so a handler that refuses the
// tick has to set the box back.
void Tick(wxWindow *d, int id, bool on) {
  wxCheckBox *c = Ctl<wxCheckBox>(d, id);
  if (!c) return;
  c->SetValue(on);
  wxCommandEvent ev(wxEVT_CHECKBOX, id);
  ev.SetEventObject(c);
  ev.SetInt(on);
  c->GetEventHandler()->ProcessEvent(ev);
}

}  // namespace

TEST_F(PrefDialog, OpensOnChartWithSixPagesAndTheStoredValues) {
  NEED_DISPLAY();
  int rc = Open([](prefDialog *d) {
    wxNotebook *book = Ctl<wxNotebook>(d, ID_PREF_NOTEBOOK);
    // A failed ASSERT leaves only the lambda, not the test; Open then ends the dialog itself.
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(book->GetSelection(), 0);
    std::vector<std::string> pages;
    for (size_t i = 0; i < book->GetPageCount(); i++) pages.push_back(std::string(book->GetPageText(i).utf8_str()));
    EXPECT_EQ(pages, (std::vector<std::string>{"Chart", "Interface", "Units", "Routes & Tracks", "Ship & AIS", "Data"}));
    EXPECT_EQ(d->GetTitle(), "Preferences");
    // The stored 1.8 is in metres: 1.8 * 3.2808 = 5.905, shown with two decimals as 5.91.
    EXPECT_EQ(Ctl<wxTextCtrl>(d, ID_PREF_CONTOUR)->GetValue(), "5.91");
    EXPECT_EQ(Ctl<wxChoice>(d, ID_PREF_CONTOUR_UNIT)->GetSelection(), 0);  // "Feet"
    EXPECT_FALSE(d->FindWindow(ID_PREF_AP_WPT)->IsEnabled());
    // A seventh character is refused.
    wxTextCtrl *t = Ctl<wxTextCtrl>(d, ID_PREF_CONTOUR);
    t->SetValue("");
    t->WriteText("1234567");
    EXPECT_LE(t->GetValue().length(), 6u);
    Press(d, wxID_CANCEL);
  });
  EXPECT_EQ(rc, wxID_CANCEL);
  EXPECT_EQ(f->conf->depth_contour, 1.8);
}

// The controls are set without sending events, so OK has to collect the values from the controls
// themselves.
TEST_F(PrefDialog, EachKindOfControlReachesTheLiveRecordsOnOk) {
  NEED_DISPLAY();
  f->conf->chart_flags = 0x2000;
  int rc = Open([](prefDialog *d) {
    Ctl<wxCheckBox>(d, 10002)->SetValue(false);     // check box: navigation objects hidden
    Ctl<wxChoice>(d, 10012)->SetSelection(2);       // choice: kilometres
    Ctl<wxSpinCtrl>(d, 10030)->SetValue(7);         // spin control
    Ctl<wxSlider>(d, 10025)->SetValue(9);           // slider: level 8
    Ctl<wxSlider>(d, 11926)->SetValue(6);
    Ctl<wxTextCtrl>(d, ID_PREF_CONTOUR)->SetValue("12");  // feet
    Press(d, wxID_OK);
  });
  EXPECT_EQ(rc, wxID_OK);
  // The flag is the inverse of the box: unticking it sets 0x100.
  EXPECT_TRUE(f->conf->display_flags & 0x100);
  // Choice entries count from 0 and the stored unit from 1, so entry 2 becomes 3. The same choice
  // fills both conf and nmeaConf.
  EXPECT_EQ(f->conf->distance_unit, 3);
  EXPECT_EQ(f->nmeaConf->LU, 3);
  EXPECT_EQ(f->conf->previous_tracks, 7);
  // This slider is stored one lower than its position, 9 giving 8, while slider 11926 is stored as
  // it stands.
  EXPECT_EQ(f->conf->track_level, 8);
  EXPECT_EQ(f->nmeaConf->DLVC, 6);
  double m;
  DepthConvert(&m, 1, 2, 12);
  EXPECT_NEAR(f->conf->depth_contour, m, 1e-9);
}

TEST_F(PrefDialog, ContourFollowsItsUnitAndABadTextKeepsTheDialogOpen) {
  NEED_DISPLAY();
  // About 1.8288 metres, which reads 6.00 in feet and 1.83 in metres.
  f->conf->depth_contour = 6.0 / 3.2808;  // 6.00 ft
  int rc = Open([](prefDialog *d) {
    wxTextCtrl *t = Ctl<wxTextCtrl>(d, ID_PREF_CONTOUR);
    EXPECT_EQ(t->GetValue(), "6.00");
    double stored = d->values.conf.depth_contour;
    Choose(d, ID_PREF_CONTOUR_UNIT, 1);
    EXPECT_EQ(t->GetValue(), "1.83");
    // Changing the unit rewrites the text but not the stored value, so the rounding to 1.83 does
    // not creep into the record.
    EXPECT_EQ(d->values.conf.depth_contour, stored);
    // Picking the unit already chosen must not convert again; treating 1.83 as feet would give
    // about 0.56.
    Choose(d, ID_PREF_CONTOUR_UNIT, 1);
    EXPECT_EQ(t->GetValue(), "1.83");
    // C number parsing accepts "nan", "inf" and "-2", so a check that merely looks for a number
    // would let them through.
    for (const char *bad : {"abc", "nan", "inf", "-2"}) {
      messages.clear();
      t->SetValue(bad);
      Press(d, wxID_OK);
      EXPECT_TRUE(d->IsModal()) << bad;
      EXPECT_EQ(messages, std::vector<std::string>{"Depth Contour"}) << bad;
    }
    // Text after a valid number is ignored, and 2.5 is stored without conversion because the unit
    // is now metres.
    t->SetValue("2.5x");  // metres now
    messages.clear();
    Press(d, wxID_OK);
    EXPECT_TRUE(messages.empty());
  });
  EXPECT_EQ(rc, wxID_OK);
  EXPECT_DOUBLE_EQ(f->conf->depth_contour, 2.5);
}

TEST_F(PrefDialog, RefusedContourThenCancelChangesNothing) {
  NEED_DISPLAY();
  conf_st before = *f->conf;
  int rc = Open([](prefDialog *d) {
    // A valid change goes along with the bad contour, to show that a refused OK does not store
    // part of the page.
    Ctl<wxChoice>(d, 10012)->SetSelection(3);
    Ctl<wxTextCtrl>(d, ID_PREF_CONTOUR)->SetValue("x");
    Press(d, wxID_OK);
    EXPECT_TRUE(d->IsModal());
    Press(d, wxID_CANCEL);
  });
  EXPECT_EQ(rc, wxID_CANCEL);
  EXPECT_EQ(memcmp(&before, f->conf, sizeof before), 0);
}

TEST_F(PrefDialog, TrackPanelsFollowTrackAndMode) {
  NEED_DISPLAY();
  Open([](prefDialog *d) {
    wxWindow *freq = d->FindWindow(ID_PREF_TRACK_FREQ_PANEL), *save = d->FindWindow(ID_PREF_TRACK_SAVE_PANEL);
    ASSERT_TRUE(freq && save);
    struct {
      int on, mode;
      bool enabled, freqShown;
    } steps[] = {{0, 0, true, true}, {2, 0, false, true}, {2, 1, false, false}, {1, 1, true, false}, {0, 0, true, true}};
    for (auto &s : steps) {
      Choose(d, ID_PREF_TRACK_ON, s.on);
      Choose(d, ID_PREF_TRACK_MODE, s.mode);
      EXPECT_EQ(freq->IsEnabled(), s.enabled) << s.on << s.mode;
      EXPECT_EQ(save->IsEnabled(), s.enabled) << s.on << s.mode;
      // IsShown reports the panel's own flag, so the page holding it need not be the selected one.
      EXPECT_EQ(freq->IsShown(), s.freqShown) << s.on << s.mode;
      EXPECT_EQ(save->IsShown(), !s.freqShown) << s.on << s.mode;
    }
    Press(d, wxID_CANCEL);
  });
}

// The reset writes to the live ship record after a Yes, outside the values that OK stores and
// Cancel drops.
TEST_F(PrefDialog, OdometerResetActsAtOnceAndCancelKeepsIt) {
  NEED_DISPLAY();
  f->ship->odo = 1234.5;
  int rc = Open([this](prefDialog *d) {
    answer = wxNO;
    Press(d, ID_PREF_ODO_RESET);
    EXPECT_EQ(f->ship->odo, 1234.5);
    answer = wxYES;
    Press(d, ID_PREF_ODO_RESET);
    EXPECT_EQ(f->ship->odo, 0.0);
    EXPECT_EQ(messages, (std::vector<std::string>{"Odometer Reset", "Odometer Reset"}));
    // A dialog that wrote back its opening value or the reset value on Cancel would replace this 5
    // with 1234.5 or 0.
    f->ship->odo = 5;  // the instrument side counts on while the dialog is open
    Press(d, wxID_CANCEL);
  });
  EXPECT_EQ(rc, wxID_CANCEL);
  EXPECT_EQ(f->ship->odo, 5.0);
}

TEST_F(PrefDialog, NoticesOnTheirEntriesOnly) {
  NEED_DISPLAY();
  Open([](prefDialog *d) {
    struct {
      int id, entry;
      const char *caption;
    } steps[] = {{ID_PREF_TRUE_WIND, 2, "Wind Calculation Notice"}, {ID_PREF_TRUE_WIND, 0, nullptr},
                 {ID_PREF_TRUE_WIND, 2, "Wind Calculation Notice"}, {ID_PREF_AP_WPT, 2, "AP Output Notice"},
                 {ID_PREF_AP_WPT, 1, nullptr}};
    // The wind notice comes up again when its entry is chosen a second time, and no notice undoes
    // the selection.
    for (auto &s : steps) {
      messages.clear();
      Choose(d, s.id, s.entry);
      EXPECT_EQ(messages, s.caption ? std::vector<std::string>{s.caption} : std::vector<std::string>{});
      EXPECT_EQ(Ctl<wxChoice>(d, s.id)->GetSelection(), s.entry);
    }
    Press(d, wxID_CANCEL);
  });
}

TEST_F(PrefDialog, AutopilotNeedsTheDisclaimerAccepted) {
  NEED_DISPLAY();
  nmeaSetNF(f->nmeaConf, 0x1 | 0x100000);  // the console's bit, owned by the instrument side
  int rc = Open([](prefDialog *d) {
    wxCheckBox *box = Ctl<wxCheckBox>(d, ID_PREF_AP_OUT);
    wxWindow *choice = d->FindWindow(ID_PREF_AP_WPT);
    agreementAnswer = ID_LICENSE_DECLINE;
    Tick(d, ID_PREF_AP_OUT, true);
    EXPECT_FALSE(box->GetValue());
    EXPECT_FALSE(choice->IsEnabled());
    agreementAnswer = wxID_CANCEL;  // anything but Accept
    Tick(d, ID_PREF_AP_OUT, true);
    EXPECT_FALSE(box->GetValue());
    agreementAnswer = ID_LICENSE_ACCEPT;
    Tick(d, ID_PREF_AP_OUT, true);
    EXPECT_TRUE(box->GetValue());
    EXPECT_TRUE(choice->IsEnabled());
    EXPECT_EQ(agreements, 3);
    // Unticking asks nothing and disables the choice; ticking again asks again.
    Tick(d, ID_PREF_AP_OUT, false);
    EXPECT_FALSE(choice->IsEnabled());
    EXPECT_EQ(agreements, 3);
    Tick(d, ID_PREF_AP_OUT, true);
    EXPECT_EQ(agreements, 4);
    EXPECT_TRUE(messages.empty());
    Press(d, wxID_OK);
  });
  EXPECT_EQ(rc, wxID_OK);
  // OK adds 0x40 for the autopilot output and leaves the two bits set beforehand as they were.
  EXPECT_EQ((uint32_t)nmeaGetNF(f->nmeaConf), 0x1u | 0x100000 | 0x40);
}

TEST_F(PrefDialog, ADamagedDisclaimerIsAnErrorAndCountsAsDecline) {
  NEED_DISPLAY();
  static const unsigned char garbage[] = {0x78, 0x9c, 0xde, 0xad, 0xbe, 0xef, 0x00, 0x11};
  // The text pointer and lengths are static members shared by all dialogs, so they are put back
  // after Open for later tests.
  prefDialog::apText = garbage;
  prefDialog::apTextLength = (int)sizeof garbage;
  prefDialog::apTextPlain = 2056;
  // The answer would be accepting, so a refusal can come only from the damaged text; the zero
  // count below shows that the agreement was not even asked.
  agreementAnswer = ID_LICENSE_ACCEPT;
  int rc = Open([](prefDialog *d) {
    Tick(d, ID_PREF_AP_OUT, true);
    EXPECT_FALSE(Ctl<wxCheckBox>(d, ID_PREF_AP_OUT)->GetValue());
    EXPECT_FALSE(d->FindWindow(ID_PREF_AP_WPT)->IsEnabled());
    EXPECT_EQ(agreements, 0);
    EXPECT_EQ(messages, std::vector<std::string>{"Error"});
    Press(d, wxID_OK);
  });
  prefDialog::apText = ap_disc_data;
  prefDialog::apTextLength = ap_disc_data_len;
  prefDialog::apTextPlain = ap_disc_data_plain;
  EXPECT_EQ(rc, wxID_OK);  // the program goes on
  EXPECT_EQ(nmeaGetNF(f->nmeaConf) & 0x40, 0);
}
