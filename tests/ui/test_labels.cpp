// Label texts from data and from the program's own messages keep their "&": the rule's table, and
// the progress window and the agreement dialog showing such texts on a real display.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/stattext.h>

#include <stdlib.h>

#include <string>

#include "support/testutil.h"
#include "ui/euladialog.h"
#include "ui/fileprogress.h"
#include "uirules/labeltext.h"
#include "ui/wxmisc.h"

// Checks that an "&" in a text reaches the user as an "&", although the toolkit takes a single one
// in a label as the mark of a shortcut letter. The first test covers the escaping function alone,
// the second sets plain texts on two real windows and reads back what their labels show. Events
// are pumped before reading, so that pending updates are done.
#define WXENV_PROGRAM "test_ui_labels"
#include "tests/ui/wxenv.h"

namespace {

TEST(LabelText, EveryAmpersandDoubled) {
  struct {
    const char *text, *label;
  } cases[] = {
      {"Pos & depth data lost", "Pos && depth data lost"},
      {"&", "&&"},
      {"&&", "&&&&"},
      {"R&D & Co.", "R&&D && Co."},
      {"no marker", "no marker"},
      {"", ""},
      {"Ålesund & Ørsta", "Ålesund && Ørsta"},  // UTF-8 passes through
  };
  for (const auto &c : cases) EXPECT_EQ(LabelEscape(c.text), c.label) << c.text;
  // A null text gives an empty label.
  EXPECT_EQ(LabelEscape(nullptr), "");
}

void Pump() {
  // Handling one event may queue others, so several rounds are run.
  for (int i = 0; i < 5; i++) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
  }
}

// GetLabelText returns the label without its shortcut marks: "R&&D" reads back as "R&D", while an
// unescaped "R&D" would come back as "RD".
std::string Shown(wxWindow *w, int id) {
  wxStaticText *t = wxDynamicCast(w->FindWindow(id), wxStaticText);
  return t ? std::string(t->GetLabelText().utf8_str()) : "?";
}

TEST(LabelWindows, AmpersandsOfTextsAreShownAsThemselves) {
  NEED_DISPLAY();
  wxFrame *main = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(0, 0), wxSize(300, 200));
  FileProgress *p = new FileProgress(main, wxID_ANY, "Chart Download", wxDefaultPosition, wxSize(400, 180), wxCAPTION);
  p->Show();
  // Passed unescaped; the doubling has to happen inside the window.
  p->SetLabel("Downloading R&D Charts & Co (1/2)");
  licenseDialog *l = new licenseDialog(main, wxID_ANY, "Software License Agreement", wxDefaultPosition,
                                       wxSize(400, 600), wxCAPTION);
  l->setLabels("Thank you & welcome", "Tides & currents");
  Pump();
  EXPECT_EQ(Shown(p, ID_FPROG_LABEL), "Downloading R&D Charts & Co (1/2)");
  EXPECT_EQ(Shown(l, ID_LICENSE_TITLE), "Thank you & welcome");
  EXPECT_EQ(Shown(l, ID_LICENSE_LABEL), "Tides & currents");
  // Saves a picture of the screen only when the variable names a folder. The extra pumping gives
  // the windows time to paint.
  if (const char *d = getenv("NV_SHOT_DIR")) {
    for (int i = 0; i < 20; i++) Pump();
    nvtest::RunCommand(std::string("import -window root ") + d + "/labels.png");
  }
  l->Destroy();
  p->Destroy();
  main->Destroy();
  Pump();
}

}  // namespace
