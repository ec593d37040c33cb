// The instrument dials as toolkit windows: every dial class known to the toolkit's class information
// under its own name, over its panel kind; the pane's rows and the hint of an empty pane.
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include "gps/nmeaconf.h"
#include "support/testutil.h"
#include "symbols/fonts.h"
#include "ui/adial.h"
#include "ui/dialpane.h"
#include "ui/digidial.h"
#include "ui/nmeadials.h"
#include "ui/satdial.h"

#define WXENV_PROGRAM "test_ui_dialwindows"
#include "tests/ui/wxenv.h"

namespace {

struct Panes {
  nmea_conf_st nmea;
  wxFrame *frame;
  Panes() {
    memset(&nmea, 0, sizeof nmea);
    nmeaConfSetDefaults(&nmea);
    FontsInit(NV_BINARY_DIR "/resources");
    frame = new wxFrame(nullptr, wxID_ANY, "dials", wxDefaultPosition, wxSize(600, 400));
  }
  ~Panes() {
    frame->Destroy();
    FontsFree();
  }
};

// The hint of an empty pane, or null.
wxStaticText *Hint(dialPane *pane) {
  for (wxWindow *w : pane->GetChildren())
    if (w->IsKindOf(wxCLASSINFO(wxStaticText))) return static_cast<wxStaticText *>(w);
  return nullptr;
}

}  // namespace

// Code may ask the toolkit what a dial is: each class by its own name, made by name too.
TEST(DialWindows, EveryDialClassIsKnownByItsName) {
  NEED_DISPLAY();
  Panes p;
  int classes = 0;
  for (int i = 0; i < DIAL_CATALOGUE_ROWS; i++) {
    if (!nmea_dials[i].create) continue;
    SCOPED_TRACE(nmea_dials[i].name);
    baseDial *d = makeDial(i, p.frame, -1, &p.nmea);
    ASSERT_NE(d, nullptr);
    wxWindow *panel = d->getPanel();
    std::string name = std::string("dial") + nmea_dials[i].name;
    wxClassInfo *info = wxClassInfo::FindClass(wxString(name));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::string(wxString(panel->GetClassInfo()->GetClassName()).utf8_str()), name);
    EXPECT_TRUE(panel->IsKindOf(info));
    // The panel kind the catalogue gives: the satellite view, a needle or the digits.
    const wxClassInfo *base = info->GetBaseClass1();
    ASSERT_NE(base, nullptr);
    // (IsKindOf, not wxDynamicCast: that casts down before it checks, which the sanitizer refuses)
    const char *kind = name == "dialGPSSAT" ? "satDial" : panel->IsKindOf(wxCLASSINFO(analogDial)) ? "analogDial" : "digiDial";
    EXPECT_EQ(std::string(wxString(base->GetClassName()).utf8_str()), kind);
    EXPECT_EQ(panel->IsKindOf(wxCLASSINFO(satDial)), name == "dialGPSSAT");
    EXPECT_NE(wxDynamicCast(panel, wxPanel), nullptr);
    EXPECT_TRUE(info->IsDynamic());
    wxObject *made = info->CreateObject();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->IsKindOf(info));
    delete made;
    panel->Destroy();
    classes++;
  }
  EXPECT_EQ(classes, 32);
  wxWindow *other = p.frame;
  EXPECT_FALSE(other->IsKindOf(wxCLASSINFO(digiDial)));
}

// An empty pane shows the hint in a row of proportion 0; rows with dials get 120 / (n + 1); the hint
// goes with the first dial and comes back when the pane is emptied.
TEST(DialWindows, RowProportionsAndTheHint) {
  NEED_DISPLAY();
  Panes p;
  dialPane *pane = new dialPane(p.frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0);
  pane->setConfig(&p.nmea);
  wxSizer *sizer = pane->GetSizer();
  ASSERT_NE(sizer, nullptr);
  ASSERT_EQ(sizer->GetItemCount(), (size_t)DIAL_ROWS);
  auto proportion = [&](int row) { return sizer->GetItem((size_t)row)->GetProportion(); };
  ASSERT_NE(Hint(pane), nullptr);
  for (int r = 0; r < DIAL_ROWS; r++) EXPECT_EQ(proportion(r), 0) << r;
  int sog = -1, cog = -1, dbt = -1;
  for (int i = 0; i < DIAL_CATALOGUE_ROWS; i++) {
    if (!nmea_dials[i].name) continue;
    if (!strcmp(nmea_dials[i].name, "SOG")) sog = i;
    if (!strcmp(nmea_dials[i].name, "COG")) cog = i;
    if (!strcmp(nmea_dials[i].name, "DBT")) dbt = i;
  }
  ASSERT_GE(sog, 0);
  ASSERT_EQ(pane->setDial(sog, 1, 0), 0);
  EXPECT_EQ(Hint(pane), nullptr);
  EXPECT_EQ(proportion(0), 0);
  EXPECT_EQ(proportion(1), 60);
  ASSERT_EQ(pane->setDial(cog, 1, 3), 0);
  ASSERT_EQ(pane->setDial(dbt, 3, 4), 0);
  EXPECT_EQ(proportion(1), 40);
  EXPECT_EQ(proportion(3), 60);
  pane->clearDials();
  EXPECT_NE(Hint(pane), nullptr);
  for (int r = 0; r < DIAL_ROWS; r++) EXPECT_EQ(proportion(r), 0) << r;
  EXPECT_EQ(pane->liveCount(), 0);
}

// An instrument window not shown yet (at the first start it waits behind the agreement) draws
// nothing on the screen: a dial's picture reaches the screen only inside its shown window.
TEST(DialWindows, AHiddenWindowPaintsNothingOnTheScreen) {
  NEED_DISPLAY();
  if (!nvtest::HaveProgram("import") || !nvtest::HaveProgram("convert")) GTEST_SKIP() << "no ImageMagick";
  Panes p;
  p.frame->SetPosition(wxPoint(0, 0));
  wxPanel *panel = new wxPanel(p.frame, wxID_ANY, wxPoint(0, 0), wxSize(120, 120));
  panel->SetSize(120, 120);
  cairo_surface_t *red = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 120, 120);
  cairo_t *cr = cairo_create(red);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  for (int i = 0; i < 5; i++) wxTheApp->Yield(true);
  dialBlit(panel, red);
  wxTheApp->Yield(true);
  // The red of the surface anywhere in the screen's top left corner?
  std::string out;
  nvtest::TempDir dir;
  std::string shot = dir.file("screen.png");
  ASSERT_EQ(nvtest::RunCommand("import -window root " + shot), 0);
  ASSERT_EQ(nvtest::RunCommand("convert " + shot + " -crop 200x200+0+0 +repage -fill black +opaque 'rgb(255,0,0)' "
                               "-format '%[fx:mean]' info:",
                               &out),
            0);
  EXPECT_LT(atof(out.c_str()), 0.01) << "the hidden window's dial was painted on the screen";
  cairo_surface_destroy(red);
}

// A depth dial made before the units were read (as at start-up) takes the depth unit once the
// dials are drawn again with the settings of now; its value stays unknown until data comes.
TEST(DialWindows, DepthDialTakesTheUnitChosenAfterItWasMade) {
  NEED_DISPLAY();
  Panes p;
  dialPane *pane = new dialPane(p.frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0);
  pane->setConfig(&p.nmea);
  int dbt = -1;
  for (int i = 0; i < DIAL_CATALOGUE_ROWS; i++)
    if (nmea_dials[i].name && !strcmp(nmea_dials[i].name, "DBT")) dbt = i;
  ASSERT_GE(dbt, 0);
  struct {
    int DU;
    const char *unit;
  } cases[] = {{2, "Ft"}, {1, "M"}, {2, "Ft"}};
  p.nmea.DU = cases[0].DU;
  ASSERT_EQ(pane->setDial(dbt, 0, 0), 0);
  digiDial *d = nullptr;
  for (wxWindow *w : pane->GetChildren())
    if (w->IsKindOf(wxCLASSINFO(digiDial))) d = static_cast<digiDial *>(w);
  ASSERT_NE(d, nullptr);
  for (auto &c : cases) {
    p.nmea.DU = c.DU;
    pane->showSettings();
    ASSERT_GE(d->used, 1);
    EXPECT_STREQ(d->lines[0].unit, c.unit) << "DU " << c.DU;
  }
}
