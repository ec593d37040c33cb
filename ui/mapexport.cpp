// The export command: the chart view written as a PDF or PNG file the user names.
#include <stdlib.h>
#include <sys/stat.h>

#include <wx/filedlg.h>
#include <wx/msgdlg.h>

#include "base/log.h"
#include "charts/export.h"
#include "uirules/cmdtable.h"
#include "uirules/exportname.h"
#include "ui/mapview.h"
#include "ui/toolframe.h"

// Asks for a file name, settles the path and format, confirms a replacement where needed and has
// the view drawn into the file. The status bar and, on failure, a message box report the result.
// The path is allocated by ExportPathFor and is freed on each way out after that.
void mapViewFrame::OnExportPDF(wxCommandEvent &event) {
  CmdTraceNote(&cmdTrace, CMD_H_EXPORTPDF, event.GetId(), event.GetInt());
  if (!initDone || !view) return;  // no chart view to export yet
  // 1. The dialog asks before replacing the chosen name itself.
  wxFileDialog dlg(this, "Select output file", wxEmptyString, wxEmptyString,
                   "PDF Document (*.pdf)|*.pdf|PNG Image (*.png)|*.png", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (dlg.ShowModal() != wxID_OK) return;
  // 2.
  int kind = 0, appended = 0;
  char *path = ExportPathFor(dlg.GetPath().utf8_str(), dlg.GetFilterIndex() == 1 ? EXPORT_FILTER_PNG : EXPORT_FILTER_PDF,
                             &kind, &appended);
  if (!path) return;
  struct stat st;
  // The dialog's own prompt covers only the name as typed. If "harbour" became "harbour.pdf" by an
  // appended suffix, the user was not asked about that file, so appended and the file's existence
  // together decide on a second question.
  if (ExportAskOverwrite(appended, stat(path, &st) == 0)) {
    wxString q = wxString::Format("%s already exists.\nDo you want to replace it?", wxString::FromUTF8(path));
    if (mxMessage(this, q, "Export Image", wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION) != wxYES) {
      free(path);
      return;
    }
  }
  // 3.-5.
  setStatusText("Exporting Image...", true);
  int rc = S57ViewDrawPDF(view, path, kind);
  if (rc != 0) {
    rc_log_output(RC_LOG_WARNING, "UI: export to %s failed (%d)", path, rc);
    setStatusText("Export failed", false);
    mxMessage(this, wxString::Format("The chart view could not be written to %s.", wxString::FromUTF8(path)),
              "Export Image", wxOK | wxICON_ERROR);
  } else {
    setStatusText("Ready", false);
  }
  free(path);
}
