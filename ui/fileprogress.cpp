// The progress dialog with log: gauges, remaining time, cancel, and the core library's log lines.
#include "ui/fileprogress.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "base/log.h"
#include "ui/wxmisc.h"

// Drives a progress window for a long job that runs on the same thread as the window. The job
// calls SetLabel, Update1, Update2 and Log; each passes through Pace, which shows pending text and
// lets the toolkit handle events at limited rates. A Cancel click is handled during such a yield
// and only sets a flag, which the calls return as false so that the job can stop itself. While the
// dialog is up, core log lines reach it through logReceiver. This variable remembers across
// dialogs whether the log was open.
bool bLastMore;
static FileProgress *logReceiver;

wxIMPLEMENT_DYNAMIC_CLASS(FileProgress, wxDialog);

wxBEGIN_EVENT_TABLE(FileProgress, mxDialog)
  EVT_KEY_DOWN(FileProgress::OnKeyDown)
  EVT_BUTTON(ID_FPROG_CANCEL, FileProgress::OnFprogCancelClick)
  EVT_BUTTON(ID_FPROG_MORE, FileProgress::OnFprogMoreClick)
wxEND_EVENT_TABLE()

FileProgress::FileProgress() { Init(); }

FileProgress::FileProgress(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos,
                           const wxSize &size, long style) {
  Init();
  Create(parent, id, caption, pos, size, style);
}

FileProgress::~FileProgress() {
  // Needed for a dialog deleted without Destroy(); after Destroy() both steps find nothing left to
  // do.
  GetRCLog(false);
  delete disabler;
  disabler = nullptr;
  FProgLogFree(&log);
}

// ToggleLog, GetRCLog and Destroy branch on these values, so they must be set before any of them
// can run.
void FileProgress::Init() {
  disabler = nullptr;
  cancelRequested = finished = logShown = sinkInstalled = labelPending = false;
  previousMask = 0;
  est = fprog_est_st{0, 0, 0, 0};
  stepTimer = timeval{0, 0};
  log = fprog_log_st{};
  lastShow = lastYield = 0;
}

// The monotonic clock is not moved by changes to the system time, so the pacing intervals stay
// correct.
static int64_t now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

void FileProgress::Flush() {
  if (labelPending) {
    wxStaticText *t = Control<wxStaticText>(ID_FPROG_LABEL);
    if (t) t->SetLabel(label);
    labelPending = false;
  }
  wxTextCtrl *text = log.changed ? Control<wxTextCtrl>(ID_FPROG_LOG) : nullptr;
  if (text) {
    // The whole text is replaced at each showing. Freezing hides the intermediate states, and
    // moving the insertion point to the end keeps the newest lines in view.
    text->Freeze();
    text->ChangeValue(wxString::FromUTF8(log.text ? log.text : ""));
    text->SetInsertionPointEnd();
    text->Thaw();
  }
  log.changed = 0;
}

void FileProgress::Pace() {
  const int64_t now = now_ms();
  if (FProgDue(&lastShow, now, FPROG_SHOW_MS)) {
    Flush();
    // Forgets the previous yield, so the test below starts from 0 instead of a recent time.
    lastYield = 0;
  }
  // Other windows stay disabled during the yield, but this dialog's buttons work, so
  // cancelRequested may have changed on return.
  if (FProgDue(&lastYield, now, FPROG_YIELD_MS)) wxSafeYield(this, true);
}

void FileProgress::AfterCreate() {
  // Blocks input to all other top-level windows until the disabler is deleted.
  disabler = new wxWindowDisabler(this);
  GetRCLog(true);
  if (bLastMore) ToggleLog();
  timer_start(&stepTimer);
  est.running = 1;
}

void FileProgress::CreateControls() {
  wxPanel *panel = nullptr;
  wxBoxSizer *col = AddMainPanel(ID_FPROG_PANEL, &panel);
  wxBoxSizer *row = new wxBoxSizer(wxHORIZONTAL);
  col->Add(row, 0, wxEXPAND | wxALL, 5);
  row->Add(5, 5, 0, wxALL, 5);
  wxBoxSizer *progress = new wxBoxSizer(wxVERTICAL);
  row->Add(progress, 1, wxEXPAND | wxALL, 5);
  progress->Add(new wxStaticText(panel, ID_FPROG_LABEL, _("Working...")), 0, wxEXPAND | wxALL, 5);
  wxGauge *g1 = new wxGauge(panel, ID_FPROG_GAUGE1, 1000, wxDefaultPosition, wxSize(400, -1), wxGA_HORIZONTAL);
  g1->SetValue(1);
  progress->Add(g1, 0, wxEXPAND | wxALL, 5);
  wxGauge *g2 = new wxGauge(panel, ID_FPROG_GAUGE2, 1000, wxDefaultPosition, wxSize(400, -1), wxGA_HORIZONTAL);
  g2->SetValue(1);
  progress->Add(g2, 0, wxEXPAND | wxALL, 5);
  row->Add(5, 5, 0, wxALL, 5);
  wxBoxSizer *time = new wxBoxSizer(wxHORIZONTAL);
  col->Add(time, 0, wxEXPAND | wxALL, 5);
  time->Add(5, 5, 1, wxALL, 5);
  time->Add(new wxStaticText(panel, wxID_STATIC, _("Remaining Time:")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  time->Add(new wxStaticText(panel, ID_FPROG_TIME, _("unknown ")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  time->Add(5, 5, 1, wxALL, 5);
  wxPanel *logPanel = new wxPanel(panel, ID_FPROG_LOGPANEL, wxDefaultPosition, wxDefaultSize, wxNO_BORDER | wxTAB_TRAVERSAL);
  col->Add(logPanel, 1, wxEXPAND | wxALL, 5);
  wxBoxSizer *logRow = new wxBoxSizer(wxHORIZONTAL);
  logPanel->SetSizer(logRow);
  logRow->Add(new wxTextCtrl(logPanel, ID_FPROG_LOG, wxEmptyString, wxDefaultPosition, wxSize(-1, 200),
                             wxTE_MULTILINE | wxTE_READONLY | wxTE_WORDWRAP | wxHSCROLL | wxNO_BORDER),
              1, wxEXPAND | wxALL, 5);
  // The log starts hidden, in step with logShown being false; ToggleLog relies on the two
  // agreeing.
  logPanel->Hide();
  wxBoxSizer *buttons = new wxBoxSizer(wxHORIZONTAL);
  col->Add(buttons, 0, wxEXPAND | wxALL, 5);
  buttons->Add(5, 5, 1, wxALL, 5);
  buttons->Add(new wxButton(panel, ID_FPROG_CANCEL, _("Cancel")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  buttons->Add(new wxButton(panel, ID_FPROG_MORE, _("More...")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

// Only stores the label. If several arrive between two showings, just the last one is seen.
bool FileProgress::SetLabel(const char *text) {
  label = mxLabel(text);
  labelPending = true;
  Pace();
  return !cancelRequested;
}

bool FileProgress::Update1(int value) {
  wxGauge *g = Control<wxGauge>(ID_FPROG_GAUGE1);
  // The gauge runs from 0 to 1000, so 250 is a quarter. Values outside are clamped for display,
  // while the estimate below gets the raw value.
  if (g) g->SetValue(value < 0 ? 0 : value > 1000 ? 1000 : value);
  Pace();
  // The estimate is fed only when the value changes: the timer then holds the time since the
  // previous change and is restarted for the next step. Repeating a value leaves the timer
  // running.
  if (value != est.last) {
    char label[32];
    if (FProgEstimate(&est, value, timer_stop_diff(&stepTimer), label, sizeof label)) {
      wxStaticText *t = Control<wxStaticText>(ID_FPROG_TIME);
      if (t) t->SetLabel(mxLabel(label));
    }
    timer_start(&stepTimer);
  }
  return !cancelRequested;
}

bool FileProgress::Update2(int value) {
  wxGauge *g = Control<wxGauge>(ID_FPROG_GAUGE2);
  if (g) g->SetValue(value < 0 ? 0 : value > 1000 ? 1000 : value);
  Pace();
  return !cancelRequested;
}

bool FileProgress::Log(const char *text) {
  if (text) FProgLogAppend(&log, text);
  Pace();
  return !cancelRequested;
}

bool FileProgress::Logf(const char *format, ...) {
  if (!format) return !cancelRequested;
  va_list ap;
  va_start(ap, format);
  char *text = nullptr;
  int n = vasprintf(&text, format, ap);
  va_end(ap);
  // After a failed vasprintf the pointer is undefined, so it must not be freed.
  if (n < 0) return !cancelRequested;
  bool rc = Log(text);
  free(text);
  return rc;
}

// With the log hidden the dialog goes away at once. With the log open it stays for reading, and
// the Cancel button becomes Close, whose click then destroys it.
void FileProgress::Finish() {
  Flush();
  finished = true;
  if (!logShown) {
    Destroy();
    return;
  }
  wxButton *b = Control<wxButton>(ID_FPROG_CANCEL);
  if (b) b->SetLabel(_("Close"));
}

void FileProgress::ToggleLog() {
  wxWindow *logPanel = FindWindow(ID_FPROG_LOGPANEL);
  wxButton *more = Control<wxButton>(ID_FPROG_MORE);
  wxWindow *panel = FindWindow(ID_FPROG_PANEL);
  if (!logPanel || !panel) return;
  Flush();
  wxSize size = GetSize();
  if (logShown) {
    // The height is read before hiding, so the dialog shrinks by what the log takes up now, even
    // after a resize by the user.
    int p = logPanel->GetSize().GetHeight();
    logPanel->Hide();
    if (more) more->SetLabel(_("More..."));
    panel->Layout();
    SetSize(size.x, size.y - p);
    logShown = false;
    bLastMore = false;
  } else {
    logPanel->Show();
    panel->Layout();
    panel->Fit();
    int p = logPanel->GetSize().GetHeight();
    if (more) more->SetLabel(_("Less..."));
    // Fit may have changed the dialog, so the new size starts from the one saved at the top: 300
    // high with a log of 210 becomes 510.
    SetSize(size.x, size.y + p);
    logShown = true;
    bLastMore = true;
  }
}

void FileProgress::GetRCLog(bool on) {
  if (on && !sinkInstalled) {
    // The receiver is set before the sink is installed, so the first line already has a target.
    // The old mask is kept for switching off, and sinkInstalled makes repeated calls harmless.
    logReceiver = this;
    previousMask = rc_log_set_mask(7);
    rc_log_set_source(1);
    rc_log_set_fun(auxFProgLog);
    sinkInstalled = true;
  } else if (!on && sinkInstalled) {
    if (logReceiver == this) logReceiver = nullptr;
    rc_log_set_fun(nullptr);
    rc_log_set_source(0);
    rc_log_set_mask(previousMask);
    sinkInstalled = false;
  }
}

bool FileProgress::Destroy() {
  GetRCLog(false);
  // wxDialog::Destroy may put off the real deletion, so the other windows are enabled here and not
  // left waiting for the destructor.
  delete disabler;
  disabler = nullptr;
  return wxDialog::Destroy();
}

void FileProgress::OnKeyDown(wxKeyEvent &event) {
  if (event.GetKeyCode() == 'm' || event.GetKeyCode() == 'M') ToggleLog();
  else event.Skip();
}

void FileProgress::OnFprogCancelClick(wxCommandEvent &) {
  if (finished) Destroy();
  else cancelRequested = true;
}

void FileProgress::OnFprogMoreClick(wxCommandEvent &) { ToggleLog(); }

void auxFProgLog(const char *text) {
  if (logReceiver) logReceiver->Log(text);
}
