// The route manager window: routes, waypoints and tracks pages, saving changed data when it closes.
#ifndef NAUTIVA_UI_ROUTEMGR_H
#define NAUTIVA_UI_ROUTEMGR_H

#include <stdint.h>

#include <wx/listctrl.h>

#include <string>
#include <vector>

#include "uirules/rwprows.h"
#include "ui/toolframe.h"
#include "uirules/winids.h"

struct route_st;
struct track_st;
struct wpoint_st;

#define ID_RTMGR_PANEL 13135
#define ID_RTMGR_NOTEBOOK 13101
#define ID_RTMGR_TRANSPARENT 13103
#define ID_RTMGR_ROUTES 13102
#define ID_RTMGR_ROUTELIST 13105
#define ID_RTMGR_ROUTEADD 13107
#define ID_RTMGR_ROUTEDEL 13108
#define ID_RTMGR_ROUTECOPY 13111
#define ID_RTMGR_ROUTENAME 13112
#define ID_RTMGR_ROUTEINFO 13113
#define ID_RTMGR_ROUTEPOINTS 13106
#define ID_RTMGR_ROUTEDIST 13116
#define ID_RTMGR_ROUTECOMMENTS 13114
#define ID_RTMGR_ROUTENOTE 13132
#define ID_RTMGR_ROUTEPTDEL 13140
#define ID_RTMGR_ROUTELOAD 13109
#define ID_RTMGR_ROUTESAVE 13110
#define ID_RTMGR_WAYPOINTS 13115
#define ID_RTMGR_TAGLIST 13104
#define ID_RTMGR_TAGADD 13119
#define ID_RTMGR_TAGDEL 13120
#define ID_RTMGR_TAGCOMBO 13121
#define ID_RTMGR_WPTLIST 13117
#define ID_RTMGR_WPTNOTE 13131
#define ID_RTMGR_WPTNEW 13138
#define ID_RTMGR_WPTEDIT 13136
#define ID_RTMGR_WPTDEL 13137
#define ID_RTMGR_WPTUPLOAD 13139
#define ID_RTMGR_WPTLOAD 13118
#define ID_RTMGR_WPTSAVE 13122
#define ID_RTMGR_TRACKS 13123
#define ID_RTMGR_TRACKLIST 13124
#define ID_RTMGR_TRACKDEL 13127
#define ID_RTMGR_TRACKNAME 13125
#define ID_RTMGR_TRACKPOINTS 13126
#define ID_RTMGR_TRACKDIST 13130
#define ID_RTMGR_TRACKTIME 13134
#define ID_RTMGR_TRACKNOTE 13133
#define ID_RTMGR_TRACKLOAD 13128
#define ID_RTMGR_TRACKSAVE 13129

// Window-flag bit of the main window's "MF" word.
#define RTMGR_MF_TRANSPARENT 0x10u

// What the route manager asks of the main window. Any call may be null.
struct rtmgr_host_st {
  void *host;
  // A new chart frame: reason 4 redraws the overlays, 1 composes the chart again.
  void (*redraw)(void *host, int reason);
  // Centres the chart on a position at the present scale.
  void (*recenter)(void *host, double lon, double lat);
  // A status bar text.
  void (*status)(void *host, const char *text);
  // Brings the quick-route menu up to date.
  void (*qr_menu)(void *host);
  // The waypoint is about to be deleted: the main window forgets it.
  void (*forget_waypoint)(void *host, wpoint_st *w);
  uint32_t *menu_flags;  // the "MF" word
};

class RouteMgr;

// The waypoints of one tag, as slots with a selection bit, text made on demand.
class WaypointListCtrl : public wxListCtrl {
  wxDECLARE_DYNAMIC_CLASS(WaypointListCtrl);
  wxDECLARE_EVENT_TABLE();

 public:
  WaypointListCtrl() { Init(); }
  WaypointListCtrl(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style);
  void Init();
  bool Create(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style);
  void InitList();
  void SetOwner(RouteMgr *owner) { mgrWindow = owner; }
  // Lists the waypoints of the tag (UTF-8); nothing for null.
  void SetTag(const char *name);
  const std::string &Tag() const { return tag; }
  void RefreshWaypoints();
  void SortByCol(int column, bool keep);
  // The waypoints of the selected rows in row order (rows without a waypoint skipped).
  std::vector<wpoint_st *> Selected();
  int SelectedCount();
  void WpDelete();
  void WpUpload();
  int RowCount() const { return (int)entries.size(); }

  wxString OnGetItemText(long row, long column) const override;
  void OnWpListItemActivated(wxListEvent &event);
  void OnWpListColLeftClick(wxListEvent &event);
  void OnWpListChar(wxKeyEvent &event);

 private:
  std::vector<uint32_t> entries;
  rwp_wsort_st sort;
  RouteMgr *mgrWindow;
  std::string tag;
};

// The recorded points of one track, kept by the track's identity.
class TrackListCtrl : public wxListCtrl {
  wxDECLARE_DYNAMIC_CLASS(TrackListCtrl);
  wxDECLARE_EVENT_TABLE();

 public:
  TrackListCtrl() { Init(); }
  TrackListCtrl(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style);
  void Init();
  bool Create(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style);
  void InitList();
  void SetOwner(RouteMgr *owner) { mgrWindow = owner; }
  // Lists the points of the track (null: none).
  void SetTrack(track_st *track);
  void RefreshTrack();
  int RowCount() const { return (int)rows.size(); }
  // The point index of a row, -1 outside.
  int PointOf(long row) const { return row >= 0 && row < (long)rows.size() ? rows[(size_t)row] : -1; }
  // The listed track while it still exists, else null.
  track_st *Track() const;

  wxString OnGetItemText(long row, long column) const override;
  void OnTrackPointsItemActivated(wxListEvent &event);

 private:
  std::vector<int32_t> rows;
  track_st *track;
  RouteMgr *mgrWindow;
};

class RouteMgr : public mxToolFrame {
  wxDECLARE_DYNAMIC_CLASS(RouteMgr);
  wxDECLARE_EVENT_TABLE();

 public:
  RouteMgr() { Init(); }
  void Init();
  // Makes the window as the registry asks and fills the three pages.
  bool Create(wxWindow *parent, const tool_class_st *cls, const tool_records_st *records);
  // The main window's calls; sets the "Transparent" box from the flag word.
  void SetHost(const rtmgr_host_st &h);
  const rtmgr_host_st &Host() const { return host; }

  // Routes page.
  void InitRouteList();
  void InitRoutePointList();
  void RefreshRouteList(bool details);
  void RefreshRouteData();
  void ClearRouteData();
  void RoutePointDelete();
  // Waypoints page.
  void RefreshWaypointTagList();
  void RefreshWaypoints();
  // Tracks page.
  void InitTrackList();
  void RefreshTrackList(bool details, bool keep);
  void RefreshTrackData();
  // After a successful import with its mask (1 waypoints, 2 routes, 4 tracks).
  void UpdateAfterLoad(int mask);
  void makeTransparent(bool on);

  // The chart after a change of overlays (reason 4) or of the tracks (tiles cleared, reason 1).
  void Redraw(int reason);
  void RenderTracks();
  void Recenter(double lon, double lat);
  void SetRouteChanged() { routeChanged = 1; }
  int RouteChanged() const { return routeChanged; }
  int TrackChanged() const { return trackChanged; }
  rtwpmgr_st *Manager() const { return records().routes; }
  const conf_st *Conf() const { return records().conf; }
  // The route of a route list row, the track of a track list row (null when gone).
  route_st *RowRoute(long row);
  track_st *RowTrack(long row);
  track_st *SelectedTrack() const;
  int SelectedRouteRow() const { return routeRow; }

  // Handlers.
  void OnCloseWindow(wxCloseEvent &event);
  void OnCloseClick(wxCommandEvent &event);
  void OnRtmgrTransparentClick(wxCommandEvent &event);
  void OnRouteListSelected(wxListEvent &event);
  void OnRouteListDeselected(wxListEvent &event);
  void OnRouteListItemActivated(wxListEvent &event);
  void OnRouteAddClick(wxCommandEvent &event);
  void OnRouteDeleteClick(wxCommandEvent &event);
  void OnRouteCopyClick(wxCommandEvent &event);
  void OnRouteNameTextUpdated(wxCommandEvent &event);
  void OnRouteInfoTextUpdated(wxCommandEvent &event);
  void OnRouteCommentsTextUpdated(wxCommandEvent &event);
  void OnRoutePointsSelected(wxListEvent &event);
  void OnRoutePointsItemActivated(wxListEvent &event);
  void OnRoutePointsChar(wxKeyEvent &event);
  void OnRouteNoteClick(wxCommandEvent &event);
  void OnRoutePointDeleteClick(wxCommandEvent &event);
  void OnRouteLoadClick(wxCommandEvent &event);
  void OnRouteSaveClick(wxCommandEvent &event);
  void OnWpTaglistSelected(wxCommandEvent &event);
  void OnWpTaglistDoubleClicked(wxCommandEvent &event);
  void OnWpTagaddClick(wxCommandEvent &event);
  void OnWpTagdeleteClick(wxCommandEvent &event);
  void OnWpNoteClick(wxCommandEvent &event);
  void OnWpAddClick(wxCommandEvent &event);
  void OnWpEditClick(wxCommandEvent &event);
  void OnWpDeleteClick(wxCommandEvent &event);
  void OnWpUploadClick(wxCommandEvent &event);
  void OnWpLoadClick(wxCommandEvent &event);
  void OnWpSaveClick(wxCommandEvent &event);
  void OnTrackListSelected(wxListEvent &event);
  void OnTrackListDeselected(wxListEvent &event);
  void OnTrackDeleteClick(wxCommandEvent &event);
  void OnTrackNameTextUpdated(wxCommandEvent &event);
  void OnTrackNoteClick(wxCommandEvent &event);
  void OnTrackLoadClick(wxCommandEvent &event);
  void OnTrackSaveClick(wxCommandEvent &event);

  // A message over the window (text, caption, style); its answer.
  int Message(const wxString &text, const wxString &caption, long style);

 protected:
  void CreateControls() override;

 private:
  void routeSelection(long candidate);
  void trackSelection(long candidate);
  void routeText(int which, int id);
  // A file dialog: the chosen UTF-8 path and filter (0 or 1); false on Cancel.
  bool chooseFile(bool save, const wxString &name, std::string *path, int *filter);
  // Imports a file; the error text is shown for a failure.
  void load(int gpxKind, int csvKind, const char *error);

  rtmgr_host_st host;
  int routeRow;    // the route list row shown in detail, -1 none
  int pointRow;    // the last selected route point row
  track_st *selTrack;  // the track shown in detail (by identity), null none
  int routeChanged, trackChanged;
};

#endif
