// The image viewer window: decoding, download with progress, sizing and painting.
#include "ui/imageview.h"

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/progdlg.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "base/conf.h"
#include "base/http.h"
#include "base/log.h"
#include "base/rc.h"
#include "charts/picture.h"
#include "uirules/inforules.h"
#include "ui/mapview.h"
#include "ui/toolframe.h"
#include "uirules/winids.h"
#include "ui/wxmisc.h"

// Decodes a PNG picture from memory and paints it in a scrolling area inside a frame sized to fit.
// The file and URL loaders only gather bytes and pass them to LoadPNGData, which checks and
// decodes them, replaces the owned bitmap and calls ResetBM to size the window. Create must
// succeed first, because it finds the area that loading and painting depend on. Download progress
// arrives through a static callback, whose counter is shared by all viewers.
void (*ImageView::messageHook)(const char *text, const char *caption) = nullptr;
int ImageView::img_update_val = 0;

wxIMPLEMENT_CLASS(ImageView, wxFrame);

// The Close button sends a button event and Ctrl+W a menu event, both with wxID_CANCEL, hence the
// two entries.
wxBEGIN_EVENT_TABLE(ImageView, wxFrame)
  EVT_BUTTON(wxID_CANCEL, ImageView::OnCancelClick)
  EVT_MENU(wxID_CANCEL, ImageView::OnCancelClick)
wxEND_EVENT_TABLE()

ImageView::ImageView() { Init(); }

ImageView::ImageView(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos, const wxSize &size,
                     long style) {
  Init();
  Create(parent, id, caption, pos, size, style);
}

ImageView::~ImageView() { delete picture; }

void ImageView::Init() {
  picture = nullptr;
  area = nullptr;
}

bool ImageView::Create(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos,
                       const wxSize &size, long style) {
  if (!wxFrame::Create(parent, id, caption, pos, size, style)) return false;
  CreateControls();
  if (GetSizer()) GetSizer()->SetSizeHints(this);
  Centre(wxBOTH);
  wxAcceleratorEntry keys[1];
  keys[0].Set(wxACCEL_CTRL, (int)'W', wxID_CANCEL);
  wxAcceleratorTable table(1, keys);
  SetAcceleratorTable(table);
  area = wxDynamicCast(FindWindow(ID_IMAGEVIEW_AREA), wxScrolledWindow);
  return true;
}

void ImageView::CreateControls() {
  wxBoxSizer *top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  wxPanel *panel = new wxPanel(this, ID_IMAGEVIEW_PANEL, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
  top->Add(panel, 1, wxEXPAND);
  wxBoxSizer *box = new wxBoxSizer(wxVERTICAL);
  panel->SetSizer(box);
  wxScrolledWindow *scroll = new wxScrolledWindow(panel, ID_IMAGEVIEW_AREA, wxDefaultPosition, wxSize(100, 100),
                                                  wxHSCROLL | wxVSCROLL | wxNO_BORDER);
  scroll->SetScrollRate(1, 1);
  box->Add(scroll, 1, wxEXPAND | wxALL, 5);
  wxBoxSizer *row = new wxBoxSizer(wxHORIZONTAL);
  box->Add(row, 0, wxEXPAND | wxALL, 5);
  row->Add(5, 5, 1);
  row->Add(new wxButton(panel, wxID_CANCEL, _("Close")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  // Bound on the area, so OnPaint runs for the area's paint events and not the frame's.
  scroll->Bind(wxEVT_PAINT, &ImageView::OnPaint, this);
}

void ImageView::message(const char *text, const char *caption) {
  rc_log_output(RC_LOG_WARNING, "UI: image %s: %s", caption, text);
  if (messageHook) messageHook(text, caption);
  else mxMessage(this, text, caption, wxOK | wxICON_ERROR);
}

// The old picture is freed before decoding, so bad bytes leave the viewer empty; null data or a
// missing area returns early and changes nothing.
bool ImageView::LoadPNGData(unsigned char *data, int length) {
  if (!data || !area) return false;
  delete picture;
  picture = nullptr;
  // The header is checked before decoding: a huge picture would cost far more than its bytes.
  if (length > 0 && ImgPngCheck(data, length) == RC_OK) {
    cairo_surface_t *s = cairo_image_surface_create_from_png_data(data, length);
    if (s) {
      picture = CairoSurface2Bitmap(s, true);
      cairo_surface_destroy(s);
    }
  }
  if (picture) {
    ResetBM();
    return true;
  }
  message("Invalid image data.", "Image Error");
  area->Refresh();
  return false;
}

bool ImageView::LoadPNGFile(const char *path) {
  if (!path || !area) return false;
  std::string bytes;
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; type and size are then
  // checked on the descriptor, so they describe the very file that is read.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= IMG_MAX_BYTES) {
    bytes.resize((size_t)st.st_size);
    size_t got = 0;
    while (got < bytes.size()) {
      ssize_t r = read(fd, &bytes[got], bytes.size() - got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += (size_t)r;
    }
    bytes.resize(got);
  }
  if (fd >= 0) close(fd);
  // A missing or unreadable file decodes as no picture.
  unsigned char none = 0;
  // LoadPNGData returns silently on a null pointer, so an empty buffer goes in as a valid pointer
  // with length 0, which reaches its error message.
  return LoadPNGData(bytes.empty() ? &none : (unsigned char *)&bytes[0], (int)bytes.size());
}

int ImageView::imgDownloadStatusCB(int stage, int total, int done, void *user) {
  wxProgressDialog *dlg = (wxProgressDialog *)user;
  if (!dlg) return 0;
  int percent;
  if (total > 0) {
    // With 50 of 200 bytes done this gives 25. The product is formed in 64 bits because done * 100
    // overflows an int above 21,474,836. The cap of 99 leaves 100, at which an auto-hiding dialog
    // closes, to stage 7.
    percent = (int)((long long)done * 100 / total);
    if (percent >= 100) percent = 99;
  } else {
    // With no known total the bar cycles: 5, 10 and so on up to 95, then back to 0.
    img_update_val += 5;
    if (img_update_val > 99) img_update_val = 0;
    percent = img_update_val;
  }
  static const char *const texts[] = {"Resolving", "Connecting", "Request Sent", "Waiting...",
                                      "Server Replied", "Downloading...", "Download Complete"};
  if (stage < 1 || stage > 7) return 0;
  bool go = dlg->Update(stage == 7 ? 100 : std::max(0, std::min(percent, 99)), texts[stage - 1]);
  return go ? 0 : RC_CANCELLED;
}

bool ImageView::LoadPNGUrl(const char *url) {
  if (!url) return false;
  http_req_st req;
  memset(&req, 0, sizeof req);
  req.flags = HTTP_REQ_MEMORY;  // at most 20 MiB are kept
  req.url = url;
  req.io_timeout_ms = 5000;
  req.connect_timeout_ms = 2000;
  mapViewFrame *main = dynamic_cast<mapViewFrame *>(wxWindow::FindWindowById(ID_WIN_MAIN));
  mcom_proxy_st noProxy;
  memset(&noProxy, 0, sizeof noProxy);
  mcom_proxy_st *proxy = main && main->conf ? &main->conf->proxy : &noProxy;
  req.total_timeout_ms = conf_dl_timeout_ms(main ? main->conf : nullptr);
  img_update_val = 0;
  wxProgressDialog *dlg = new wxProgressDialog("Image Download", "Initializing", 100, this,
                                               wxPD_CAN_ABORT | wxPD_APP_MODAL | wxPD_AUTO_HIDE);
  dlg->SetSize(200, -1, -1, -1, wxSIZE_USE_EXISTING);
  dlg->CentreOnParent();
  int rc = http_get_file(&req, proxy, imgDownloadStatusCB, dlg);
  bool ok = false;
  if (rc == RC_OK) {
    // The application-modal dialog goes first, since LoadPNGData may open a message box of its
    // own.
    delete dlg;
    ok = LoadPNGData((unsigned char *)req.body, req.body_len);
  } else {
    const char *text = nullptr;
    switch (rc) {
      case RC_UNRESOLVED: text = "Unable to resolve download host."; break;
      case RC_CONNECT: text = "Unable to connect to download host."; break;
      case RC_NETWORK: text = "Network error while downloading image data."; break;
      case RC_CANCELLED: break;
      default: text = "Image download failed."; break;
    }
    rc_log_output(RC_LOG_WARNING, "UI: image download of %.200s failed (%d)", url, rc);
    if (text) message(text, "Image Download Error");
    delete dlg;
  }
  // The body must outlive LoadPNGData, so the request is freed only here, for both outcomes.
  http_req_free(&req);
  return ok;
}

void ImageView::ResetBM() {
  if (!picture || !area) return;
  int w = picture->GetWidth(), h = picture->GetHeight();
  wxRect screen = wxDisplay((unsigned)std::max(0, wxDisplay::GetFromWindow(this))).GetGeometry();
  // A 1000 x 3000 picture on a 1920 x 1080 display gives 1000 x 864: the width fits, the height is
  // held to 80 percent of the screen.
  int cw = std::min((int)(0.8 * screen.width), w), ch = std::min((int)(0.8 * screen.height), h);
  area->SetVirtualSize(w, h);
  // SetInitialSize sets the area's minimum, which makes Fit size the frame around it; the minimum
  // then drops to 100 x 100 so that the user can shrink the window again.
  area->SetInitialSize(wxSize(cw, ch));
  Fit();
  area->SetInitialSize(wxSize(100, 100));
  if (cw == w && ch == h) area->SetSize(w + 20, h + 10);
  else area->SetSize(cw, ch);
  Refresh();
  CentreOnScreen(wxBOTH);
}

void ImageView::OnPaint(wxPaintEvent &event) {
  if (picture && area) {
    wxPaintDC dc(area);
    // DoPrepareDC moves the origin by the scroll position, so drawing at 0, 0 lands right at any
    // offset.
    area->DoPrepareDC(dc);
    dc.DrawBitmap(*picture, 0, 0, true);
  }
  event.Skip();
}

// This class handles no close event itself, so the default handler destroys the frame, and the
// destructor then frees the picture.
void ImageView::OnCancelClick(wxCommandEvent &) { Close(false); }

wxBitmap ImageView::GetBitmapResource(const wxString &) { return wxNullBitmap; }

wxIcon ImageView::GetIconResource(const wxString &) { return wxNullIcon; }
