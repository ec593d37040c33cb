// The image manager: the tool window that lists the image charts and shows, clears, adds, deletes, re-references and describes them.
#include "ui/imgmgr.h"

#include <stdlib.h>
#include <string.h>

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/textdlg.h>

#include "base/conf.h"
#include "base/log.h"
#include "charts/cellmgr.h"
#include "charts/loader.h"
#include "charts/picture.h"
#include "ui/imgrefedit.h"
#include "ui/wxmisc.h"

// Shows the image charts of the chart database in a virtual list and turns the buttons below it
// into changes of that database. The list stores database indexes rather than records, so a
// handler goes from a row through ImageOf and CellMgrGetImage to the record it works on. After
// images are added or deleted, the rows are rebuilt and sorted again, a flag in the database marks
// the image index as changed, and the chart is refreshed if the current image was touched. An
// unforced close saves the index when that flag is set. The host hooks may be null until SetHost
// supplies them.
wxIMPLEMENT_DYNAMIC_CLASS(ImageListCtrl, wxListCtrl);
wxIMPLEMENT_DYNAMIC_CLASS(ImageMgr, wxFrame);

wxBEGIN_EVENT_TABLE(ImageListCtrl, wxListCtrl)
  EVT_LIST_ITEM_ACTIVATED(ID_IMGMGR_LIST, ImageListCtrl::OnImagemgrListItemActivated)
  EVT_LIST_COL_CLICK(ID_IMGMGR_LIST, ImageListCtrl::OnImagemgrListColLeftClick)
wxEND_EVENT_TABLE()

wxBEGIN_EVENT_TABLE(ImageMgr, mxToolFrame)
  EVT_BUTTON(ID_IMGMGR_SELECT, ImageMgr::OnImgmgrSelectClick)
  EVT_BUTTON(ID_IMGMGR_CLEAR, ImageMgr::OnImgmgrClearClick)
  EVT_BUTTON(ID_IMGMGR_ADD, ImageMgr::OnImgmgrAddClick)
  EVT_BUTTON(ID_IMGMGR_DELETE, ImageMgr::OnImgmgrDeleteClick)
  EVT_BUTTON(ID_IMGMGR_REF, ImageMgr::OnImgmgrRefClick)
  EVT_BUTTON(ID_IMGMGR_NOTE, ImageMgr::OnImgmgrNoteClick)
  EVT_BUTTON(wxID_CANCEL, ImageMgr::OnCancelClick)
  EVT_MENU(wxID_CANCEL, ImageMgr::OnCancelClick)
wxEND_EVENT_TABLE()

wxString (*ImageMgrFileHook)(wxWindow *parent);

// ---- The list ----

bool ImageListCtrl::Create(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style_,
                           cell_mgr_st *cells, int coordStyle) {
  // The database and the style must be stored before InitList, because it loads the rows from the
  // database.
  if (!wxListCtrl::Create(parent, id, pos, size, style_)) return false;
  db = cells;
  style = coordStyle;
  InitList();
  // A column of -1 means that no sort is remembered yet, so the call below starts afresh with
  // column 0.
  sort.column = -1;
  SortByCol(0, false);
  return true;
}

void ImageListCtrl::InitList() {
  const struct {
    const char *header;
    int width;
    wxListColumnFormat align;
  } columns[IMG_COLUMNS] = {
      {"Name", 130, wxLIST_FORMAT_LEFT},       {"Latitude", 190, wxLIST_FORMAT_CENTRE},
      {"Longitude", 190, wxLIST_FORMAT_CENTRE}, {"Scale", 95, wxLIST_FORMAT_LEFT},
      {"Description", 300, wxLIST_FORMAT_LEFT}, {"Type", 60, wxLIST_FORMAT_CENTRE},
      {"Status", 60, wxLIST_FORMAT_CENTRE},
  };
  for (int i = 0; i < IMG_COLUMNS; i++)
    InsertColumn(i, wxGetTranslation(columns[i].header), columns[i].align, columns[i].width);
  ReloadRows();
}

// Gives the rows back in plain database order, so a caller that wants them sorted has to call
// SortByCol afterwards. On failure the old rows and row count stay valid.
bool ImageListCtrl::ReloadRows() {
  int n = db ? CellMgrGetNumImages(db) : 0;
  if (n < 0) n = 0;
  // The array grows but is not shrunk, so rowCount and not rows.size() is the valid length. Going
  // from 10 images to 7 leaves 10 elements, of which the first 7 count.
  if ((size_t)n > rows.size()) {
    try {
      rows.resize((size_t)n);
    } catch (...) {
      return false;
    }
  }
  SetItemCount(n);
  rowCount = n;
  for (int i = 0; i < n; i++) rows[(size_t)i] = i;
  // A virtual list remembers its selection by row number. Without this the old selection would
  // fall on whatever images now stand in those rows.
  for (long i = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
       i = GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
    SetItemState(i, 0, wxLIST_STATE_SELECTED);
  return true;
}

// The virtual list calls this whenever it needs a cell's text; no text is stored in the control.
// The row is mapped through rows, which is why sorting moves indexes and not items.
wxString ImageListCtrl::OnGetItemText(long item, long column) const {
  if (item < 0 || item >= rowCount) return wxEmptyString;
  char text[80];
  return wxString::FromUTF8(ImgListText(db, style, rows[(size_t)item], (int)column, text, sizeof text));
}

void ImageListCtrl::SortByCol(int column, bool keep) {
  // An empty list leaves before ImgSortStep, so the remembered sort stays untouched, for example
  // at the -1 that Create sets.
  if (rowCount <= 0 || !db) return;
  int use = column;
  // ImgSortStep updates the remembered sort and hands back in use the column to sort by, which
  // need not be the one passed in. Zero means that there is nothing to sort.
  if (!ImgSortStep(&sort, column, keep, &use)) return;
  ImgSortRows(db, rows.data(), rowCount, use, sort.desc);
  mxListCtrlRefreshItems(this, 0, rowCount);
}

void ImageListCtrl::OnImagemgrListItemActivated(wxListEvent &event) {
  if (owner) owner->Activate(event.GetIndex());
}

void ImageListCtrl::OnImagemgrListColLeftClick(wxListEvent &event) { SortByCol(event.GetColumn(), false); }

// ---- The window ----

void ImageMgr::Init() {
  // Null hooks make chartRefresh and Activate skip their calls to the main window until SetHost is
  // called.
  memset(&host, 0, sizeof host);
  closeFocusesParent = true;
}

bool ImageMgr::Create(wxWindow *parent, const tool_class_st *cls, const tool_records_st *records) {
  if (!mxToolFrame::Create(parent, cls, records)) return false;
  if (GetSizer()) GetSizer()->SetSizeHints(this);
  Centre();
  wxAcceleratorEntry keys[1];
  // An accelerator arrives as a menu command, which is why the event table binds wxID_CANCEL with
  // EVT_MENU as well as EVT_BUTTON.
  keys[0].Set(wxACCEL_CTRL, (int)'W', wxID_CANCEL);
  wxAcceleratorTable table(1, keys);
  SetAcceleratorTable(table);
  return true;
}

void ImageMgr::CreateControls() {
  wxBoxSizer *col = new wxBoxSizer(wxVERTICAL);
  SetSizer(col);
  ImageListCtrl *list = new ImageListCtrl();
  // The owner is set between construction and Create, so that a row activation can reach this
  // window from the start.
  list->owner = this;
  int coordStyle = records().conf ? records().conf->position_format : 2;
  // wxLC_VIRTUAL is what makes the control ask OnGetItemText for its texts; SetItemCount depends
  // on it too.
  list->Create(this, ID_IMGMGR_LIST, wxDefaultPosition, wxSize(700, 200), wxLC_REPORT | wxLC_VIRTUAL,
               records().cells, coordStyle);
  col->Add(list, 1, wxEXPAND | wxALL, 5);
  AddListColumns(ID_IMGMGR_LIST);

  wxBoxSizer *row = new wxBoxSizer(wxHORIZONTAL);
  col->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
  auto button = [&](int id, const char *label, int width = -1) {
    row->Add(new wxButton(this, id, wxGetTranslation(label), wxDefaultPosition, wxSize(width, -1)), 0,
             wxALIGN_CENTER_VERTICAL | wxALL, 3);
  };
  auto line = [&]() {
    row->Add(new wxStaticLine(this, wxID_STATIC, wxDefaultPosition, wxSize(-1, 20), wxLI_VERTICAL), 0,
             wxALIGN_CENTER_VERTICAL | wxALL, 3);
  };
  button(ID_IMGMGR_SELECT, "Show");
  button(ID_IMGMGR_CLEAR, "Clear");
  line();
  button(ID_IMGMGR_ADD, "Add");
  button(ID_IMGMGR_DELETE, "Delete");
  button(ID_IMGMGR_REF, "Refer.");
  line();
  button(ID_IMGMGR_NOTE, "Note", 50);
  // The stretching space takes up the spare width and pushes Close to the right edge.
  row->AddStretchSpacer(1);
  button(wxID_CANCEL, "Close");
}

void ImageMgr::ReloadList() {
  ImageListCtrl *list = List();
  if (!list) return;
  if (!list->ReloadRows()) {
    rc_log_output(RC_LOG_ERROR, "UI: image manager: no memory for %d rows", CellMgrGetNumImages(records().cells));
    ToolForget();
    // A top-level window is normally deleted later, from the idle loop, so a handler that goes on
    // after ReloadList still runs on a live object.
    Destroy();
    return;
  }
  list->SortByCol(0, true);
}

void ImageMgr::RefreshRows() {
  ImageListCtrl *list = List();
  if (list) mxListCtrlRefreshItems(list, 0, list->RowCount());
}

void ImageMgr::chartRefresh() {
  if (host.refresh) host.refresh(host.host);
}

// Records that the image index needs saving; ToolClosing tests this bit. The lock keeps the read
// and write of the shared flag word together, so that a change made to another bit under the same
// lock is not lost.
void ImageMgr::markChanged() {
  cell_mgr_st *db = records().cells;
  if (!db) return;
  pthread_mutex_lock(&db->list_lock);
  db->flags |= CELLMGR_IMAGES_CHANGED;
  pthread_mutex_unlock(&db->list_lock);
}

// The dialog edits the list in place, even if the user then cancels. Callers therefore pass a list
// of their own and drop it when this returns false.
bool ImageMgr::editRefs(img_ref_list_st *list, int width, int height, const char *path) {
  ImageRef *dlg = new ImageRef(this, ID_IMAGEREF, _("Reference Points"), wxDefaultPosition, wxSize(480, 250),
                               wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX);
  dlg->SetData(list, width, height, path);
  int answer = ImageRefRun(dlg);
  dlg->Destroy();
  return answer == wxID_OK;
}

void ImageMgr::OnImgmgrSelectClick(wxCommandEvent &) {
  ImageListCtrl *list = List();
  cell_mgr_st *db = records().cells;
  if (!list || !db) return;
  // The focused row decides, not the selection, so one image is shown even when several rows are
  // selected.
  long row = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
  // An index of -1 must not get through: CellMgrSetCurrentImage takes it as "no current image", as
  // the Clear button uses it.
  if (row < 0 || list->ImageOf(row) < 0) return;
  CellMgrSetCurrentImage(db, list->ImageOf(row));
  chartRefresh();
  RefreshRows();
}

void ImageMgr::OnImgmgrClearClick(wxCommandEvent &) {
  if (!records().cells) return;
  CellMgrSetCurrentImage(records().cells, -1);
  chartRefresh();
  RefreshRows();
}

void ImageMgr::Activate(long row) {
  ImageListCtrl *list = List();
  cell_mgr_st *db = records().cells;
  if (!list || !db) return;
  int index = list->ImageOf(row);
  img_info_st *img = CellMgrGetImage(db, index);
  if (!img) return;
  CellMgrSetCurrentImage(db, index);
  // The cached tiles go before the chart is recentred, so that the redraw does not reuse tiles
  // made with the previous image.
  if (records().loader) LoaderCacheClear2(records().loader, 0);
  // The centre is the midpoint of the image's box: minx 10 and maxx 14 give longitude 12. The
  // recentring also redraws, so chartRefresh is not called here.
  if (host.recenter)
    host.recenter(host.host, (img->box.minx + img->box.maxx) / 2, (img->box.miny + img->box.maxy) / 2, img->scale);
  RefreshRows();
}

void ImageMgr::OnImgmgrAddClick(wxCommandEvent &) {
  cell_mgr_st *db = records().cells;
  if (!db) return;
  wxString chosen;
  if (ImageMgrFileHook) {
    chosen = ImageMgrFileHook(GetParent());
  } else {
    wxFileDialog dlg(GetParent(), _("Add Image"), wxEmptyString, wxEmptyString, "*.jpg,*.png|*.jpg;*.png",
                     wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dlg.ShowModal() != wxID_OK) return;
    chosen = dlg.GetPath();
  }
  if (chosen.empty()) return;
  // The buffer may refer to the string's own storage, so chosen has to stay alive and unchanged as
  // long as path is used.
  wxScopedCharBuffer path = chosen.utf8_str();
  img_stat_st st;
  memset(&st, 0, sizeof st);
  if (misc_imgstat(path.data(), &st) != 0) {
    ShowError("Error loading image.");
    return;
  }
  img_ref_list_st refs = {nullptr, 0};
  gt_line_st outline;
  memset(&outline, 0, sizeof outline);
  bool go = true;
  // The editor opens only when ImgLoadRefs finds no usable points for the picture. Cancelling it
  // clears go, and control still reaches the frees at the end.
  if (ImgLoadRefs(path.data(), &refs, &outline) != 0) go = editRefs(&refs, st.width, st.height, path.data());
  if (go) {
    int index = -1;
    if (CellMgrAddImage(db, path.data(), &refs, &outline, &index, nullptr) != 0) {
      ShowError("Error loading image.");
    } else {
      ReloadList();
      markChanged();
      img_info_st *img = CellMgrGetImage(db, index);
      // Adding a picture can replace a record that is already in the database, so the new entry
      // may be the image on the chart. Otherwise the chart has not changed and is left alone.
      if (img && db->current_image == img) chartRefresh();
    }
  }
  free(refs.refs);
  free(outline.points);
  free(outline.values);
}

void ImageMgr::OnImgmgrDeleteClick(wxCommandEvent &) {
  ImageListCtrl *list = List();
  cell_mgr_st *db = records().cells;
  if (!list || !db || list->RowCount() == 0) return;
  int count = list->GetSelectedItemCount();
  if (count <= 0) return;
  char text[80];
  snprintf(text, sizeof text, "Confirm removal of %d images?", count);
  if (!AskConfirm(text)) return;
  bool current = false;
  for (long i = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
       i = list->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    img_info_st *img = CellMgrGetImage(db, list->ImageOf(i));
    if (!img) continue;
    // This is compared before the deletion, while img can still be matched with the current image.
    if (db->current_image == img) current = true;
    CellMgrDeleteImage(db, img);
  }
  // Compaction waits until the loop is over, because the rows still hold the indexes they were
  // loaded with. ReloadList then fetches the new ones.
  CellMgrCompactImages(db);
  ReloadList();
  markChanged();
  if (current) chartRefresh();
}

void ImageMgr::OnImgmgrRefClick(wxCommandEvent &) {
  ImageListCtrl *list = List();
  cell_mgr_st *db = records().cells;
  if (!list || !db || list->GetSelectedItemCount() != 1) return;
  long row = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  int index = list->ImageOf(row);
  img_info_st *img = CellMgrGetImage(db, index);
  if (!img || !img->path) return;
  // The editor works on a copy, so cancelling leaves the image's own points as they were.
  img_ref_list_st copy = {nullptr, 0};
  if (ImgRefCopy(img, &copy) != 0) return;
  // The path and outline are kept: the add below replaces the record that owns them.
  char *path = strdup(img->path);
  // This copies the structure but still shares its arrays, so the points are duplicated below and
  // the values pointer is dropped.
  gt_line_st outline = img->outline;
  gt_xy_st *points = nullptr;
  if (outline.count > 0 && outline.points) {
    points = (gt_xy_st *)malloc((size_t)outline.count * sizeof *points);
    if (points) memcpy(points, outline.points, (size_t)outline.count * sizeof *points);
  }
  outline.points = points;
  outline.values = nullptr;
  // Without points the count must be zero as well; the add below then gets a null outline instead
  // of a count with no array behind it.
  if (!points) outline.count = 0;
  if (path && editRefs(&copy, img->width, img->height, img->path)) {
    if (CellMgrAddImage(db, path, &copy, outline.count ? &outline : nullptr, &index, nullptr) != 0) {
      ShowError("Error loading image.");
    } else {
      ReloadList();
      markChanged();
      // The record is looked up again by the index the add returned, since the earlier img may
      // have been replaced.
      img_info_st *now = CellMgrGetImage(db, index);
      if (now && db->current_image == now) chartRefresh();
    }
  }
  free(points);
  free(path);
  free(copy.refs);
}

void ImageMgr::OnImgmgrNoteClick(wxCommandEvent &) {
  ImageListCtrl *list = List();
  cell_mgr_st *db = records().cells;
  if (!list || !db) return;
  if (list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED) < 0) return;
  long row = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  img_info_st *img = CellMgrGetImage(db, list->ImageOf(row));
  if (!img) return;
  wxTextEntryDialog dlg(this, _("Description"), _("Edit Image Description"),
                        img->note ? wxString::FromUTF8(img->note) : wxString(), wxOK | wxCANCEL | wxCENTRE);
  if (dlg.ShowModal() != wxID_OK) return;
  // The copy is made before the lock is taken, which keeps the locked part short, and a failed
  // allocation leaves the old note in place. An emptied description is stored as an empty string,
  // not as null.
  char *note = strdup(dlg.GetValue().utf8_str());
  if (!note) return;
  // Freeing and replacing the note under the lock keeps a reader that holds it from seeing a freed
  // pointer.
  pthread_mutex_lock(&db->list_lock);
  free(img->note);
  img->note = note;
  pthread_mutex_unlock(&db->list_lock);
  RefreshRows();
  markChanged();
}

void ImageMgr::OnCancelClick(wxCommandEvent &) { Close(false); }

void ImageMgr::ToolClosing(bool forced) {
  // A forced close (the program ends): the main window's shutdown saves the image index.
  if (forced) return;
  cell_mgr_st *db = records().cells;
  // The flag keeps an unchanged index from being written again. A failed save is reported, but the
  // close is not stopped.
  if (db && (db->flags & CELLMGR_IMAGES_CHANGED) && CellMgrSaveImages(db) != 0)
    ShowError("Error saving image index - changes will be lost.");
}
