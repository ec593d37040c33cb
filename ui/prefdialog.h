// The preferences dialog: six pages of controls over copies of the settings, taken over by the main window after OK.
#ifndef NAUTIVA_UI_PREFDIALOG_H
#define NAUTIVA_UI_PREFDIALOG_H

#include "ui/mxdialog.h"
#include "uirules/prefmap.h"
#include "uirules/winids.h"

class wxCommandEvent;
class wxInitDialogEvent;
class mapViewFrame;

#define ID_PREFDIALOG ID_WIN_PREFS
#define ID_PREF_PANEL 10056
#define ID_PREF_NOTEBOOK 10009
#define ID_PREF_PAGE_CHART 10007
#define ID_PREF_PAGE_INTERFACE 10049
#define ID_PREF_PAGE_UNITS 10006
#define ID_PREF_PAGE_ROUTES 10016
#define ID_PREF_PAGE_SHIP 10021
#define ID_PREF_PAGE_DATA 11904
#define ID_PREF_TRACK_ON_PANEL 10035
#define ID_PREF_TRACK_FREQ_PANEL 10026
#define ID_PREF_TRACK_SAVE_PANEL 10027
#define ID_PREF_SHIP_PANEL 10044
#define ID_PREF_AIS_PANEL 10045
#define ID_PREF_CONTOUR 10004
#define ID_PREF_CONTOUR_UNIT 10005
#define ID_PREF_TRACK_ON 10052
#define ID_PREF_TRACK_MODE 10029
#define ID_PREF_ODO_RESET 11925
#define ID_PREF_TRUE_WIND 11928
#define ID_PREF_AP_OUT 11937
#define ID_PREF_AP_WPT 11936

class prefDialog : public mxDialog {
  wxDECLARE_DYNAMIC_CLASS(prefDialog);
  wxDECLARE_EVENT_TABLE();

 public:
  prefDialog();
  prefDialog(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos, const wxSize &size,
             long style);
  ~prefDialog() override;
  void Init();

  // Takes the copies from the main window (none: the copies stay cleared) and fills the controls.
  void initDialog();
  // Shows the frequency slider or the save interval and enables both while tracks are recorded.
  void UpdateTrackMode();

  wxBitmap GetBitmapResource(const wxString &name);
  wxIcon GetIconResource(const wxString &name);
  static bool ShowToolTips();

  void OnInitDialog(wxInitDialogEvent &event);
  void OnDepthcontourTextUpdated(wxCommandEvent &event);
  void OnDepthcontourUnitsSelected(wxCommandEvent &event);
  void OnTrackOnSelected(wxCommandEvent &event);
  void OnTrackModeSelected(wxCommandEvent &event);
  void OnOdoResetClick(wxCommandEvent &event);
  void OnCdataTruewindsogSelected(wxCommandEvent &event);
  void OnNmeaoutApClick(wxCommandEvent &event);
  void OnNmeaoutWptSelected(wxCommandEvent &event);
  void OnCancelClick(wxCommandEvent &event);
  void OnOkClick(wxCommandEvent &event);
  void OnCancel(wxCommandEvent &event);

  // The control states as the window shows them.
  void ReadControls(pref_ui_st *ui);

  mapViewFrame *mainWindow;
  pref_values_st values;  // the copies; the caller takes them over after OK
  pref_ui_st ui;          // the contour field's state between edits

  // Tests: the modal run (null: ShowModal), the agreement's run (null: its ShowModal) and the
  // autopilot disclaimer the agreement shows.
  static int (*runHook)(prefDialog *dialog);
  static int (*agreementHook)(wxDialog *agreement);
  static const unsigned char *apText;
  static int apTextLength, apTextPlain;

 protected:
  void BeforeCreate() override;
  void CreateControls() override;
  void AfterCreate() override;

 private:
  int message(const wxString &text, const wxString &caption, long style);
  void fillControls();
};

// Runs the dialog modally (or through runHook); its result: 5100 OK, 5101 Cancel.
int PrefsDialogRun(prefDialog *dialog);

#endif
