// The point-information window: layout and handlers over the window-free rules of uirules/inforules.h.
#include "ui/infoframe.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/html/htmlwin.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/browser.h"
#include "base/conf.h"
#include "base/log.h"
#include "charts/cellmgr.h"
#include "charts/cellsel.h"
#include "charts/loader.h"
#include "charts/view.h"
#include "s57/s57query.h"
#include "ui/chartlist.h"
#include "uirules/inforules.h"
#include "ui/textframe.h"
#include "uirules/toolreg.h"
#include "ui/winopacity.h"
#include "ui/wxmisc.h"

// Shows what lies at one chart position: its objects, the charts that cover it and the pages of
// the current point of interest. SetInfo turns a pixel into a position, queries the objects,
// fetches the covering cells and then fills the chart list and the POI page, in that order,
// because the chart rows depend on the cell that answered the query. The objects appear either as
// a list with attributes or as HTML, chosen by a bit in the host's menu flags. The window owns the
// object set, the cell array and the POI pages, and frees the old one when it takes a new one.
// Closing only hides the window.
info_host_st *infoFrame::host = nullptr;

namespace {

const char kBlankPage[] = "<body></body>";
const char kDefaultMapSite[] = "https://maps.google.com";

// The built-in empty picture "null.xpm".
const char *const kNullXpm[] = {"1 1 1 1", "  c None", " "};

}  // namespace

wxIMPLEMENT_CLASS(infoFrame, wxFrame);

wxBEGIN_EVENT_TABLE(infoFrame, mxToolFrame)
  EVT_CLOSE(infoFrame::OnCloseWindow)
  EVT_SIZE(infoFrame::OnSize)
  EVT_CHAR(infoFrame::OnChar)
  EVT_BUTTON(ID_IF_GMAP, infoFrame::OnInfoGmapClick)
  EVT_LISTBOX(ID_IF_OBJLIST, infoFrame::OnInfoObjSelected)
  EVT_BUTTON(ID_IF_ON, infoFrame::OnChartshereOnClick)
  EVT_BUTTON(ID_IF_OFF, infoFrame::OnChartshereOffClick)
  EVT_CHECKBOX(ID_IF_TRANSPARENT, infoFrame::OnInfoTransparentClick)
  EVT_MENU(wxID_CANCEL, infoFrame::OnCancel)
wxEND_EVENT_TABLE()

infoFrame::infoFrame() { Init(); }

infoFrame::~infoFrame() {
  freeOSet();
  free(cells);
  cells = nullptr;
  // Through the table that made them: the host may already be gone when the window ends.
  if (poiPages && poiOps) poiOps->free_pages(poiPages);
  poiPages = nullptr;
  // The page not in the notebook is ours to end.
  wxNotebook *book = wxDynamicCast(FindWindow(ID_IF_NOTEBOOK), wxNotebook);
  if (book && listPage && book->FindPage(listPage) == wxNOT_FOUND) listPage->Destroy();
  if (book && htmlPage && book->FindPage(htmlPage) == wxNOT_FOUND) htmlPage->Destroy();
}

void infoFrame::Init() {
  // The value -1 stands for "none" both in queriedCell and in poiShown; the pointers start at null
  // so that the first release of each does nothing.
  lastViewer = nullptr;
  oset = nullptr;
  queriedCell = -1;
  lon = lat = 0;
  chartListFilled = false;
  cells = nullptr;
  cellCount = 0;
  poiPages = nullptr;
  poiOps = nullptr;
  poiShown = -1;
  poiPage = 0;
  listPage = htmlPage = nullptr;
}

bool infoFrame::Create(wxWindow *parent, const tool_class_st *cls, const tool_records_st *records) {
  if (!mxToolFrame::Create(parent, cls, records)) return false;
  // 3.-5. The notebook keeps the size of its largest page: the toolkit fits the window again
  // when it is first shown, when the list page may be out of the notebook.
  wxWindow *pages = FindWindow(ID_IF_NOTEBOOK);
  if (pages) pages->SetMinSize(pages->GetBestSize());
  if (GetSizer()) GetSizer()->SetSizeHints(this);
  CentreOnParent(wxBOTH);
  FitOnScreen();
  wxAcceleratorEntry keys[1];
  keys[0].Set(wxACCEL_CTRL, (int)'W', wxID_CANCEL);
  wxAcceleratorTable table(1, keys);
  SetAcceleratorTable(table);
  // Link clicks in both HTML panes are handled here without Skip, so the panes do not load the
  // target themselves.
  Bind(wxEVT_HTML_LINK_CLICKED, &infoFrame::OnPOILink, this, ID_IF_POIHTML);
  Bind(wxEVT_HTML_LINK_CLICKED, &infoFrame::OnInfoLink, this, ID_IF_OBJHTML);
  // 8. Transparency from "MF" (the bit stays set).
  if (menuFlags() & INFO_MF_TRANSPARENT) {
    wxCheckBox *box = wxDynamicCast(FindWindow(ID_IF_TRANSPARENT), wxCheckBox);
    if (box) box->SetValue(true);
    // 150 out of 255 is about 59 percent opaque; makeTransparent uses the same value.
    SetTransparent(150);
    // The opacity hint is set again each time the window is shown, as long as the flag is still
    // on.
    Bind(wxEVT_SHOW, [this](wxShowEvent &e) {
      if (e.IsShown() && (menuFlags() & INFO_MF_TRANSPARENT)) mxSetOpacityHint(this, 150);
      e.Skip();
    });
  }
  // 9.-10. Both object pages are kept; the one not shown is out of the notebook.
  wxNotebook *book = wxDynamicCast(FindWindow(ID_IF_NOTEBOOK), wxNotebook);
  // CreateControls adds both object pages, which gives list, HTML, Charts, POI. Removing page 0
  // here leaves HTML first; UpdateInfoPanel then removes that one too and inserts the page the
  // flags ask for, so three tabs remain.
  book->RemovePage(0);
  listPage->Hide();
  UpdateInfoPanel();
  return true;
}

void infoFrame::CreateControls() {
  wxBoxSizer *top = new wxBoxSizer(wxHORIZONTAL);
  SetSizer(top);
  wxPanel *panel = new wxPanel(this, ID_IF_PANEL, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
  top->Add(panel, 1, wxEXPAND);
  wxBoxSizer *box = new wxBoxSizer(wxVERTICAL);
  panel->SetSizer(box);
  wxNotebook *book = new wxNotebook(panel, ID_IF_NOTEBOOK);
  box->Add(book, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);

  // The list page.
  listPage = new wxPanel(book, ID_IF_LISTPAGE, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
  wxBoxSizer *lp = new wxBoxSizer(wxVERTICAL);
  listPage->SetSizer(lp);
  wxStaticBox *posBox = new wxStaticBox(listPage, wxID_ANY, _("Position"));
  wxStaticBoxSizer *pos = new wxStaticBoxSizer(posBox, wxHORIZONTAL);
  lp->Add(pos, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
  pos->Add(new wxStaticText(listPage, wxID_STATIC, _("Position:")), 0,
           wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT | wxBOTTOM, 5);
  pos->Add(new wxStaticText(listPage, ID_IF_POSITION, wxEmptyString), 1,
           wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT | wxBOTTOM, 5);
  pos->Add(new wxButton(listPage, ID_IF_GMAP, _("GMap")), 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 5);
  lp->Add(new wxListBox(listPage, ID_IF_OBJLIST, wxDefaultPosition, wxSize(350, 100), 0, nullptr, wxLB_SINGLE), 1,
          wxEXPAND | wxALL, 5);
  wxBoxSizer *attrRow = new wxBoxSizer(wxHORIZONTAL);
  lp->Add(attrRow, 1, wxEXPAND);
  wxListCtrl *attrs = new wxListCtrl(listPage, ID_IF_ATTRLIST, wxDefaultPosition, wxSize(350, 150), wxLC_REPORT);
  attrRow->Add(attrs, 2, wxEXPAND | wxALL, 5);

  // The HTML page.
  htmlPage = new wxPanel(book, ID_IF_HTMLPAGE, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
  wxBoxSizer *hp = new wxBoxSizer(wxVERTICAL);
  htmlPage->SetSizer(hp);
  wxHtmlWindow *objHtml = new wxHtmlWindow(htmlPage, ID_IF_OBJHTML, wxDefaultPosition, wxSize(200, 150),
                                           wxHW_SCROLLBAR_AUTO | wxNO_BORDER);
  objHtml->SetBorders(2);
  hp->Add(objHtml, 1, wxEXPAND | wxALL, 5);

  // "Charts".
  wxPanel *charts = new wxPanel(book, ID_IF_CHARTSPAGE, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
  wxBoxSizer *cp = new wxBoxSizer(wxVERTICAL);
  charts->SetSizer(cp);
  wxListCtrl *chartList = new wxListCtrl(charts, ID_IF_CHARTLIST, wxDefaultPosition, wxSize(100, 100), wxLC_REPORT);
  cp->Add(chartList, 1, wxEXPAND | wxALL, 5);
  wxBoxSizer *buttons = new wxBoxSizer(wxHORIZONTAL);
  cp->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
  buttons->Add(new wxButton(charts, ID_IF_ON, _("On"), wxDefaultPosition, wxSize(40, -1)), 0,
               wxALIGN_CENTER_VERTICAL | wxTOP | wxLEFT | wxBOTTOM, 5);
  buttons->Add(new wxButton(charts, ID_IF_OFF, _("Off"), wxDefaultPosition, wxSize(40, -1)), 0,
               wxALIGN_CENTER_VERTICAL | wxALL, 5);
  buttons->Add(5, 5, 1);

  // "POI".
  wxPanel *poi = new wxPanel(book, ID_IF_POIPAGE, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
  wxBoxSizer *pp = new wxBoxSizer(wxVERTICAL);
  poi->SetSizer(pp);
  wxHtmlWindow *poiHtml = new wxHtmlWindow(poi, ID_IF_POIHTML, wxDefaultPosition, wxSize(200, 150),
                                           wxHW_SCROLLBAR_AUTO | wxNO_BORDER);
  poiHtml->SetBorders(2);
  pp->Add(poiHtml, 1, wxEXPAND | wxALL, 5);

  // Both object pages must come first, in this order, because Create and UpdateInfoPanel remove
  // them as page 0.
  book->AddPage(listPage, "Objects");
  book->AddPage(htmlPage, "Objects");
  book->AddPage(charts, _("Charts"));
  book->AddPage(poi, _("POI"));

  wxBoxSizer *bottom = new wxBoxSizer(wxHORIZONTAL);
  box->Add(bottom, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
  bottom->Add(new wxCheckBox(panel, ID_IF_TRANSPARENT, _("Transparent")), 0,
              wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT | wxBOTTOM, 5);

  // 6. Columns; both lists' widths are remembered (tags 0 and 1).
  attrs->InsertColumn(0, "Attribute", wxLIST_FORMAT_LEFT, 120);
  attrs->InsertColumn(1, "Value", wxLIST_FORMAT_LEFT, 130);
  // The column order matches the column numbers RefreshCharts writes: mark, name, scale, format,
  // status.
  const struct {
    const char *title;
    int width;
  } cols[] = {{" ", 15}, {"Cell Name", 100}, {"Scale", 95}, {"Format", 60}, {"Status", 60}};
  for (int i = 0; i < 5; i++) chartList->InsertColumn(i, cols[i].title, wxLIST_FORMAT_LEFT, cols[i].width);
  AddListColumns(ID_IF_ATTRLIST);
  AddListColumns(ID_IF_CHARTLIST);
}

// The flag word belongs to the host and is read afresh on each call, so a change made elsewhere
// takes effect at the next use. Without a host all the flags read as zero.
uint32_t infoFrame::menuFlags() const { return host && host->menu_flags ? *host->menu_flags : 0; }

void infoFrame::setMenuFlag(uint32_t bit, bool on) {
  if (!host || !host->menu_flags) return;
  *host->menu_flags = on ? (*host->menu_flags | bit) : (*host->menu_flags & ~bit);
}

wxBitmap infoFrame::GetBitmapResource(const wxString &name) {
  if (name == "null.xpm") return wxBitmap(kNullXpm);
  return wxNullBitmap;
}

wxIcon infoFrame::GetIconResource(const wxString &) { return wxNullIcon; }

// Relies on page 0 being an object page, and puts one back before it returns. RemovePage takes the
// page out of the notebook without destroying it, so the other page can come back later.
void infoFrame::UpdateInfoPanel() {
  wxNotebook *book = wxDynamicCast(FindWindow(ID_IF_NOTEBOOK), wxNotebook);
  if (!book || !listPage || !htmlPage) return;
  book->RemovePage(0);
  if (menuFlags() & INFO_MF_STANDARD) {
    book->InsertPage(0, listPage, "Objects", false);
    listPage->Show();
    htmlPage->Hide();
  } else {
    book->InsertPage(0, htmlPage, "Objects", false);
    listPage->Hide();
    htmlPage->Show();
  }
  book->SetSelection(0);
}

void infoFrame::SetInfo(int x, int y) {
  double plon = 0, plat = 0;
  if (viewGetLL(records().view, x, y, &plon, &plat, 0) != 0) return;
  double limit = records().conf ? records().conf->lat_limit : 85;
  // The comparisons are written in negated form so that a NaN is refused too. A refused position
  // leaves the previous point and its contents standing.
  if (!(plon <= 180 && plon >= -180) || !(plat <= limit && plat >= -limit)) return;
  lon = plon;
  lat = plat;
  // The query comes first because it sets queriedCell, which the chart rows use. The selection is
  // not kept: it goes by position in the cell array, and a new point has a different array.
  SetInfoLL();
  takeCells();
  RefreshCharts(false);
  SetPOI(false, false);
}

void infoFrame::SetInfoLL() {
  bool standard = (menuFlags() & INFO_MF_STANDARD) != 0;
  if (standard) {
    char text[32];
    InfoPositionText(text, sizeof text, records().conf ? records().conf->position_format : 2, lon, lat);
    wxStaticText *pos = wxDynamicCast(FindWindow(ID_IF_POSITION), wxStaticText);
    if (pos) pos->SetLabel(mxLabel(text));
  }
  // queriedCell is passed by address and holds the cell concerned after the call. The second
  // argument is 0 for the object list and 1 for the HTML page.
  oset_print_st *set = CellQueryLL(records().cells, standard ? 0 : 1, &queriedCell, lon, lat);
  if (set) {
    // SetOSet takes ownership of the set, so it must not be freed here.
    SetOSet(set);
  } else if (standard && queriedCell == -1) {
    // No chart answers here: the previous point's objects must not stand under the new position.
    clearObjects();
  }
}

// The set is released in two steps: first what it contains, then the structure itself. Clearing
// the pointer makes a second call harmless.
void infoFrame::freeOSet() {
  if (!oset) return;
  S57FreeObjSetPrint(oset);
  free(oset);
  oset = nullptr;
}

void infoFrame::clearObjects() {
  wxListBox *list = wxDynamicCast(FindWindow(ID_IF_OBJLIST), wxListBox);
  if (list) {
    wxArrayString one;
    one.Add(wxEmptyString);
    list->Set(one);
  }
  wxListCtrl *attrs = wxDynamicCast(FindWindow(ID_IF_ATTRLIST), wxListCtrl);
  if (attrs) attrs->DeleteAllItems();
  // The set goes together with the rows: OnInfoObjSelected stops at a null oset, so clicking the
  // single empty row finds nothing to look up.
  freeOSet();
}

void infoFrame::SetOSet(oset_print_st *set) {
  // This is noted before freeOSet clears the pointer. It decides below whether the HTML pane is
  // blanked when the new set brings no page.
  bool held = oset != nullptr;
  freeOSet();
  oset = set;
  if (set && set->objs.count > 0) {
    wxArrayString names;
    obj_print_st *o = (obj_print_st *)set->objs.items;
    // One name is added for each object, in order, without skipping any, because OnInfoObjSelected
    // uses the list row directly as the index into this array.
    for (int i = 0; i < set->objs.count; i++) {
      wxString name = wxString::FromUTF8(o[i].class_name ? o[i].class_name : "");
      // An object flagged as a sub-object is shown indented, with a double angle mark before its
      // name.
      if (o[i].flags & OPRINT_SUB) name = wxString::FromUTF8(" \xC2\xBB ") + name;
      names.Add(name);
    }
    wxListBox *list = wxDynamicCast(FindWindow(ID_IF_OBJLIST), wxListBox);
    if (list) {
      list->Set(names);
      list->SetSelection(wxNOT_FOUND);
    }
    wxListCtrl *attrs = wxDynamicCast(FindWindow(ID_IF_ATTRLIST), wxListCtrl);
    // The attribute rows belonged to an object of the set just freed, so they are removed until
    // another object is selected.
    if (attrs) attrs->DeleteAllItems();
  }
  wxHtmlWindow *html = wxDynamicCast(FindWindow(ID_IF_OBJHTML), wxHtmlWindow);
  if (!html) return;
  if (set && set->page.text && set->page.len > 0) html->SetPage(wxString::FromUTF8(set->page.text, set->page.len));
  else if (held) html->SetPage(kBlankPage);
}

void infoFrame::OnInfoObjSelected(wxCommandEvent &event) {
  if (!oset) return;
  wxListCtrl *attrs = wxDynamicCast(FindWindow(ID_IF_ATTRLIST), wxListCtrl);
  if (!attrs) return;
  attrs->DeleteAllItems();
  int k = event.GetSelection();
  // The selection is checked against the current set, since an event may carry -1 when nothing is
  // selected.
  if (k < 0 || k >= oset->objs.count) return;
  obj_print_st *o = (obj_print_st *)oset->objs.items + k;
  for (int i = 0; i < o->pair_count; i++) {
    long row = attrs->InsertItem(i, wxString::FromUTF8(o->pairs[i].name ? o->pairs[i].name : ""));
    attrs->SetItem(row, 1, wxString::FromUTF8(o->pairs[i].value ? o->pairs[i].value : ""));
  }
}

void infoFrame::OnInfoGmapClick(wxCommandEvent &) {
  if (!oset) return;
  // A null or empty site in the host falls back to the built-in one.
  const char *site = host && host->map_site && *host->map_site ? host->map_site : kDefaultMapSite;
  char *url = InfoGmapUrl(site, lat, lon);
  if (!url) return;  // refused and logged
  BrowserOpen(url);
  free(url);
}

void infoFrame::OnInfoLink(wxHtmlLinkEvent &event) {
  // The link text is held in a local string for the whole function, so that a path referring to it
  // stays valid while the viewer loads the file.
  const std::string target(event.GetLinkInfo().GetHref().utf8_str());
  const char *path = nullptr;
  switch (InfoLinkDecide(target.c_str(), &path)) {
    case INFO_LINK_VIEWER: {
      TextFrame *viewer = new TextFrame(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                        wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER | wxTAB_TRAVERSAL |
                                            wxFRAME_FLOAT_ON_PARENT);
      viewer->SetFile(path);
      viewer->CentreOnScreen(wxBOTH);
      int w = records().conf ? records().conf->client_width : 0;
      int h = records().conf ? records().conf->client_height : 0;
      // Without a usable size in the configuration the parent's client area is used, or 800 x 600
      // when there is no parent.
      if (w <= 0 || h <= 0) {
        wxSize area = GetParent() ? GetParent()->GetClientSize() : wxSize(800, 600);
        w = area.x;
        h = area.y;
      }
      // The viewer gets half the width and two fifths of the height: 1000 x 500 becomes 500 x 200.
      viewer->SetSize((int)(0.5 * w), (int)(0.4 * h));
      viewer->Show();
      lastViewer = viewer;
      break;
    }
    case INFO_LINK_BROWSER:
      BrowserOpen(target.c_str());
      break;
    default:
      break;  // refused: logged by the rule
  }
}

void infoFrame::OnSize(wxSizeEvent &event) {
  wxListCtrl *attrs = wxDynamicCast(FindWindow(ID_IF_ATTRLIST), wxListCtrl);
  if (attrs && attrs->GetColumnCount() >= 2) {
    // Shares out the width in the present ratio of the columns, less a margin of 20. With a client
    // width of 420, columns of 120 and 130 become 400 * 120 / 250 = 192 and 208.
    int w = GetClientSize().x - 20;
    int a = attrs->GetColumnWidth(0), b = attrs->GetColumnWidth(1);
    // This guards the division against two columns of zero width, and keeps a very narrow window
    // from producing negative widths.
    if (a + b > 0 && w > 0) {
      int first = (int)((long long)w * a / (a + b));
      attrs->SetColumnWidth(0, first);
      // The second column takes the remainder, so rounding in the first cannot leave a gap.
      attrs->SetColumnWidth(1, w - first);
    }
  }
  // Skip passes the event on to the default handling, which lays out the sizers.
  event.Skip();
}

// Sets the opacity in both ways and stores the choice in the host's menu flags, from which Create
// restores it.
void infoFrame::makeTransparent(bool on) {
  SetTransparent(on ? 150 : 255);
  mxSetOpacityHint(this, on ? 150 : 255);
  setMenuFlag(INFO_MF_TRANSPARENT, on);
}

void infoFrame::OnInfoTransparentClick(wxCommandEvent &event) { makeTransparent(event.IsChecked()); }

// The window survives a close and can be shown again, but its objects are released. The cell array
// and the POI pages stay until they are replaced or the window is destroyed.
void infoFrame::HideWindow() {
  Hide();
  clearObjects();
}

// The event is not skipped, so the default handling that would destroy the window does not run.
void infoFrame::OnCloseWindow(wxCloseEvent &) { HideWindow(); }

void infoFrame::OnCancel(wxCommandEvent &) { HideWindow(); }

void infoFrame::OnChar(wxKeyEvent &event) {
  // Close goes through OnCloseWindow, so Escape hides the window like the other ways of closing
  // it.
  if (event.GetKeyCode() == WXK_ESCAPE) Close(false);
  else event.Skip();
}

// Replaces the cell array with the one for the current lon and lat, which must therefore be set
// first. Positions stored in the chart rows refer to this array, so RefreshCharts has to follow.
void infoFrame::takeCells() {
  free(cells);
  cellCount = 0;
  cells = CellMgrGetLL(records().cells, &cellCount, lon, lat);
  // A null array always goes with a count of zero, so loops up to cellCount never touch a null
  // pointer.
  if (!cells) cellCount = 0;
}

void infoFrame::SetCharts(bool requery, bool keepSelection) {
  // The objects are queried again first when asked for, so that the chart rows are built with the
  // new queriedCell.
  if (requery) SetInfoLL();
  takeCells();
  RefreshCharts(keepSelection);
}

void infoFrame::RefreshCharts(bool keepSelection) {
  wxListCtrl *list = wxDynamicCast(FindWindow(ID_IF_CHARTLIST), wxListCtrl);
  if (!list) return;
  // Rows are selected again by their position in the cell array.
  char *marks = nullptr;
  if (keepSelection && cells && cellCount > 0) {
    marks = (char *)calloc((size_t)cellCount, 1);
    // When there is no memory for the marks, the old rows stay as they are.
    if (!marks) return;
    for (long row = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = list->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
      long p = (long)list->GetItemData(row);
      // The rows still date from the previous array, which may have been longer than the present
      // one, so each position is checked before it is used.
      if (p >= 0 && p < cellCount) marks[p] = 1;
    }
  }
  list->Freeze();
  if (chartListFilled) {
    list->DeleteAllItems();
    chartListFilled = false;
  }
  int32_t ctf = records().conf ? records().conf->chart_type_flags : 0;
  for (int g = 0; g < cellCount; g++) {
    info_chart_row_st r;
    // A nonzero result leaves the cell out of the list, so row numbers and array positions can
    // drift apart.
    if (InfoChartRow(CellMgrGetCell(records().cells, cells[g]), queriedCell, ctf, &r)) continue;
    long row = list->InsertItem(list->GetItemCount(), wxString::FromUTF8(r.mark));
    list->SetItem(row, 1, wxString::FromUTF8(r.name));
    list->SetItem(row, 2, wxString::FromUTF8(r.scale));
    list->SetItem(row, 3, wxString::FromUTF8(r.format));
    list->SetItem(row, 4, wxString::FromUTF8(r.status));
    // The array position is stored with the row. If cell 1 is left out, cell 2 stands in row 1 but
    // carries 2, and that is what the selection and the switching go by.
    list->SetItemData(row, g);
    if (r.grey) list->SetItemTextColour(row, wxColour(160, 160, 160, 255));
    if (marks && marks[g]) list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  }
  list->Thaw();
  free(marks);
  // This records that the array had cells, not that rows were added; switchCells therefore checks
  // the item count as well.
  if (cellCount > 0) chartListFilled = true;
}

void infoFrame::switchCells(bool off) {
  wxListCtrl *list = wxDynamicCast(FindWindow(ID_IF_CHARTLIST), wxListCtrl);
  if (!list || !chartListFilled || list->GetItemCount() == 0 || list->GetSelectedItemCount() == 0) return;
  std::vector<int> chosen;
  for (long row = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
       row = list->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    long p = (long)list->GetItemData(row);
    // The selected rows are turned into cell numbers through the array they were built from,
    // before takeCells below frees it.
    if (p >= 0 && p < cellCount) chosen.push_back(cells[p]);
  }
  // The tile loader reads the flag words: they change under the list lock.
  InfoCellsSetOff(records().cells, chosen.data(), (int)chosen.size(), off ? 1 : 0);
  // Switching charts can change which cell answers for this point, so the objects are queried
  // again before the rows are rebuilt.
  SetInfoLL();
  takeCells();
  RefreshCharts(true);
  NotifyOthers();
  // The tile cache is cleared before the view is drawn, so that the new frame does not use tiles
  // made with the old set of charts.
  if (records().loader) LoaderCacheClear2(records().loader, 0);
  if (records().view) {
    int rc = S57ViewDrawD(records().view, 11);
    // The host is told about the frame even when drawing failed; the second argument is true in
    // that case.
    if (host && host->frame_composed) host->frame_composed(host->user, rc != 0);
  }
  if (host && host->chart_refresh) *host->chart_refresh = true;
}

void infoFrame::OnChartshereOnClick(wxCommandEvent &) { switchCells(false); }

void infoFrame::OnChartshereOffClick(wxCommandEvent &) { switchCells(true); }

void infoFrame::NotifyOthers() {
  ChartList *charts = dynamic_cast<ChartList *>(ToolRegFind(ID_WIN_CHART_LIST));
  // A chart list that was never opened gives a null pointer, and a hidden one is not refreshed.
  if (charts && charts->ToolIsShown()) charts->Refresh();
}

void infoFrame::SetPOI(bool force, bool keepPage) {
  if (!records().poi) return;
  const info_poi_ops_st *ops = host ? host->poi : nullptr;
  int64_t id = ops ? ops->current_id(records().poi) : -1;
  // Nothing is rebuilt while the same point is current, unless force asks for it because its
  // contents may have changed.
  if (!force && id == poiShown) {
    if (!ops && poiShown == -1) showPoiPage();  // no POI side yet: the blank page
    return;
  }
  // The old pages go back through the table that made them, so this must happen before poiOps is
  // replaced below.
  if (poiPages && poiOps) poiOps->free_pages(poiPages);
  poiPages = nullptr;
  if (!keepPage) poiPage = 0;
  poiShown = id;
  poiOps = ops;
  if (ops) poiPages = ops->pages(records().poi);
  showPoiPage();
}

// Gives null for a page number outside the set and when there are no pages at all, so callers can
// pass a number taken from a link.
const char *infoFrame::poiText(int32_t i) const {
  if (!poiOps || !poiPages || i < 0 || i >= poiOps->count(poiPages)) return nullptr;
  return poiOps->text(poiPages, i);
}

void infoFrame::showPoiPage() {
  wxHtmlWindow *html = wxDynamicCast(FindWindow(ID_IF_POIHTML), wxHtmlWindow);
  if (!html) return;
  int32_t count = poiPages && poiOps ? poiOps->count(poiPages) : 0;
  if (count > 0 && poiText(0)) {
    // A page number kept from an earlier set may be too high: page 3 of a set that now has two
    // pages goes back to page 0.
    if (poiPage >= count || poiPage < 0) poiPage = 0;
    const char *page = poiText(poiPage);
    html->SetPage(wxString::FromUTF8(page ? page : kBlankPage));
  } else {
    html->SetPage(kBlankPage);
  }
}

void infoFrame::OnPOILink(wxHtmlLinkEvent &event) {
  const std::string target(event.GetLinkInfo().GetHref().utf8_str());
  int n = 0;
  // A link to a page of this set is dealt with here. If that page does not exist the click is
  // dropped and is not passed on to the browser.
  if (InfoPageLink(target.c_str(), &n)) {
    if (poiText(n)) {
      poiPage = n;
      showPoiPage();
    }
    return;
  }
  BrowserOpen(target.c_str());  // only http and https open; the rest is logged
}
