// The progress dialog with two gauges, a remaining-time estimate and a collapsible log.
#ifndef NAUTIVA_UI_FILEPROGRESS_H
#define NAUTIVA_UI_FILEPROGRESS_H

#include <wx/utils.h>

#include <sys/time.h>

#include "base/thr.h"
#include "ui/mxdialog.h"
#include "uirules/progcalc.h"

#define ID_FPROG 10127
#define ID_FPROG_PANEL 10128
#define ID_FPROG_GAUGE1 10129
#define ID_FPROG_LABEL 10130
#define ID_FPROG_GAUGE2 10131
#define ID_FPROG_TIME 10132
#define ID_FPROG_LOGPANEL 10133
#define ID_FPROG_LOG 10134
#define ID_FPROG_MORE 10135
#define ID_FPROG_CANCEL 10136

extern bool bLastMore;

class FileProgress : public mxDialog {
  wxDECLARE_DYNAMIC_CLASS(FileProgress);
  wxDECLARE_EVENT_TABLE();

 public:
  FileProgress();
  FileProgress(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos, const wxSize &size,
               long style);
  ~FileProgress();
  void Init();

  bool SetLabel(const char *text);
  using mxDialog::SetLabel;  // the toolkit's own, beside it
  bool Update1(int value);
  bool Update2(int value);
  bool Log(const char *text);
  bool Logf(const char *format, ...) __attribute__((format(printf, 2, 3)));
  void Finish();
  void ToggleLog();
  bool LogShown() const { return logShown; }
  bool Finished() const { return finished; }
  // Shows the pending log and label now.
  void Flush();
  void GetRCLog(bool on);
  bool Destroy() override;

  void OnKeyDown(wxKeyEvent &event);
  void OnFprogCancelClick(wxCommandEvent &event);
  void OnFprogMoreClick(wxCommandEvent &event);

 protected:
  void CreateControls() override;
  void AfterCreate() override;

 private:
  wxWindowDisabler *disabler;
  bool cancelRequested;
  bool finished;
  bool logShown;
  bool sinkInstalled;
  int previousMask;
  fprog_est_st est;
  struct timeval stepTimer;
  // Shown at most every FPROG_SHOW_MS, the toolkit run at most every FPROG_YIELD_MS (progcalc.h):
  // a scan of thousands of charts pays for a few showings a second, not for one per chart.
  fprog_log_st log;
  wxString label;
  bool labelPending;
  int64_t lastShow, lastYield;
  void Pace();  // shows and yields when due
};

// The log sink: appends a line to the dialog that receives log lines.
void auxFProgLog(const char *text);

#endif
