// A program of the window tests: its main window's command opens the tests' tool window through the
// registry; the window's geometry is kept in a small settings file between runs.
// usage: nv-toolwin-demo SETTINGS_FILE
// Ctrl+D opens the tool window, Ctrl+Q saves and quits; each opening prints "demo at X Y W H".
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "tests/ui/demowin.h"
#include "uirules/toolreg.h"
#include "uirules/windata.h"

// Keeps one window record through a run: the frame reads it from an XML file, lends it to the tool
// registry, and has the registry refill it before it is written back. The quit command and the
// close box meet in Quit(). The order matters: load before the registry is set up, then fill and
// save before the tool windows are destroyed.
extern "C" const char *__lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libglib-2.0.so\nleak:libgdk-3.so\nleak:libgtk-3.so\n";
}

namespace {

#define ID_DEMO_QUIT 19961

// Writes the record as the element "DWP" of a new file: aside, flushed, renamed, folder flushed.
bool saveRecord(const std::string &path, mxWindowData &record) {
  mxml_node_t *xml = mxmlNewXML("1.0");
  mxml_node_t *root = mxmlNewElement(xml, "CDemo");
  record.SaveData(root, "DWP");
  std::string tmp = path + ".tmp";
  FILE *fp = fopen(tmp.c_str(), "w");
  // The chain stops at the first failure, so a null fp is never used; fflush comes first because
  // fsync sees only what has left the stdio buffer.
  bool ok = fp && mxmlSaveFile(xml, fp, MXML_NO_CALLBACK) == 0 && fflush(fp) == 0 && fsync(fileno(fp)) == 0;
  if (fp && fclose(fp) != 0) ok = false;
  mxmlDelete(xml);
  if (!ok || rename(tmp.c_str(), path.c_str()) != 0) return false;
  // "conf/demo.xml" gives "conf"; a bare "demo.xml" gives an empty string, opened as "." below.
  std::string dir = path.substr(0, path.rfind('/') == std::string::npos ? 0 : path.rfind('/'));
  int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
  return true;
}

// A missing or unparsable file leaves the record as the caller had it.
void loadRecord(const std::string &path, mxWindowData &record) {
  FILE *fp = fopen(path.c_str(), "r");
  if (!fp) return;
  mxml_node_t *xml = mxmlLoadFile(nullptr, fp, MXML_OPAQUE_CALLBACK);
  fclose(fp);
  if (!xml) return;
  mxml_node_t *root = mxmlFindElement(xml, xml, "CDemo", nullptr, nullptr, MXML_DESCEND);
  if (root) record.LoadData(root, "DWP");
  mxmlDelete(xml);
}

class demoMain : public wxFrame {
  wxDECLARE_EVENT_TABLE();

 public:
  explicit demoMain(const char *file)
      : wxFrame(nullptr, wxID_ANY, "Toolwin Demo", wxPoint(20, 20), wxSize(500, 300)), path(file) {
    loadRecord(path, record);
    ToolRegInit(&reg, &record, 1);
    tool_class_st cls = DemoToolClass();
    ToolRegAdd(&reg, &cls);
    wxMenu *menu = new wxMenu;
    menu->Append(ID_DEMO_OPEN, "&Demo Window\tCtrl+D");
    menu->Append(ID_DEMO_QUIT, "&Quit\tCtrl+Q");
    wxMenuBar *bar = new wxMenuBar;
    bar->Append(menu, "&Tools");
    SetMenuBar(bar);
  }
  void OnOpen(wxCommandEvent &) {
    tool_records_st records;
    memset(&records, 0, sizeof records);
    toolWindow *w = ToolRegOpen(&reg, ID_WIN_DEMO, this, &records);
    if (!w) return;
    w->ToolShow(true);
    // toolWindow is not itself known to be a frame, so the geometry is printed only if the
    // run-time cast succeeds.
    wxFrame *f = dynamic_cast<wxFrame *>(w);
    if (f) {
      wxRect r = f->GetRect();
      printf("demo at %d %d %d %d\n", r.x, r.y, r.width, r.height);
      fflush(stdout);
    }
  }
  void OnQuit(wxCommandEvent &) { Quit(); }
  void OnCloseWindow(wxCloseEvent &) { Quit(); }
  void Quit() {
    int filled[1] = {0};
    ToolRegFillRecords(&reg, filled);
    // The record is saved even when nothing was filled, so a run that never opens the window keeps
    // the loaded geometry.
    if (filled[0]) printf("saved %d %d %d %d\n", record.x, record.y, record.w, record.h);
    if (!saveRecord(path, record)) fprintf(stderr, "demo: %s not saved\n", path.c_str());
    fflush(stdout);
    ToolRegDestroyAll();
    // The close event is handled without Skip(), so the frame must destroy itself here or it would
    // stay open.
    Destroy();
  }

 private:
  std::string path;
  mxWindowData record;
  tool_reg_st reg;
};

wxBEGIN_EVENT_TABLE(demoMain, wxFrame)
  EVT_MENU(ID_DEMO_OPEN, demoMain::OnOpen)
  EVT_MENU(ID_DEMO_QUIT, demoMain::OnQuit)
  EVT_CLOSE(demoMain::OnCloseWindow)
wxEND_EVENT_TABLE()

class demoApp : public wxApp {
 public:
  bool OnInit() override {
    if (argc < 2) {
      fprintf(stderr, "usage: nv-toolwin-demo SETTINGS_FILE\n");
      return false;
    }
    demoMain *f = new demoMain(wxString(argv[1]).utf8_str());
    f->Show();
    return true;
  }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(demoApp);

int main(int argc, char **argv) {
  // Must be set before wxEntry starts GTK, which reads it when opening the display.
  setenv("GDK_BACKEND", "x11", 1);
  return wxEntry(argc, argv);
}
