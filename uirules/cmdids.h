// Command ids of the main window: every menu item, key, on-chart button and callback posts one.
#ifndef NAUTIVA_UIRULES_CMDIDS_H
#define NAUTIVA_UIRULES_CMDIDS_H

#include "uirules/winids.h"

// Tool windows and files.
#define ID_GRIB_MGR 101
#define ID_HELP 102
#define ID_MAP_VIEW 104
#define ID_CHART_LIST 105
#define ID_ROUTE_MGR 106
#define ID_EXPORT_PDF 107

// Touch menus, opened at the poster's point (client data) or at the last pointer position.
#define ID_MENU_ZOOM 108      // touch menu 1
#define ID_MENU_NAV 109       // touch menu 3
#define ID_MENU_POPUP 110     // touch menu 2
#define ID_MENU_MISC 111      // touch menu 5
#define ID_MENU_GOTO 112      // touch menu 6
#define ID_MENU_SHIP 113      // touch menu 7
#define ID_MENU_QROUTES 114   // touch menu 4
#define ID_MENU_FIRST ID_MENU_ZOOM
#define ID_MENU_LAST ID_MENU_QROUTES

// View.
#define ID_ZOOM_IN 115
#define ID_ZOOM_OUT 116
#define ID_ZOOM_LEVEL 117     // + level 0..19
#define ID_ZOOM_LEVEL_LAST 136
#define ID_ROTATE_CW 148
#define ID_ROTATE_CCW 149
#define ID_NORTH_UP 150
#define ID_CENTER_MARK 151
#define ID_CENTER_WPT 152
#define ID_GOTO_POS 153
#define ID_FULL_SCREEN 154
#define ID_VIEW_FIRST ID_ZOOM_IN
#define ID_VIEW_LAST 153
#define ID_PREFS 155
#define ID_INFO_WINDOW 156

// Routes and waypoints.
#define ID_ROUTE_CLEAR 157
#define ID_ROUTE_REVERSE 158
#define ID_QROUTE 159         // + quick route 0..3
#define ID_QROUTE_LAST 162
#define ID_QROUTES_CLEAR 165
#define ID_WPT_EDIT 166
#define ID_WPT_AT_SHIP 167
#define ID_ROUTE_FIRST ID_ROUTE_CLEAR
#define ID_ROUTE_LAST ID_WPT_AT_SHIP

// Other tool windows.
#define ID_POI_MGR 168
#define ID_TIDE_MGR 169

// Instrument link and own ship.
#define ID_COMM_EVENT 170
#define ID_LIVE_SHIP 171
#define ID_ALARMS 172
#define ID_PORT_MGR 173
#define ID_NMEA_TERM 174
#define ID_DIALS_MENU 175
#define ID_COURSE_UP 176
#define ID_FOLLOW_SHIP 177
#define ID_COMM_FIRST ID_LIVE_SHIP
#define ID_COMM_LAST ID_FOLLOW_SHIP
#define ID_DIAL 178           // + instrument window 0..11
#define ID_DIAL_LAST 189
#define ID_DIALS_MENU2 190
#define ID_DIALS_ALL 191
#define ID_DIAL_LAYOUT 192
#define ID_DIALS_FIRST ID_DIAL
#define ID_DIALS_LAST ID_DIAL_LAYOUT
#define ID_UI_EVENT 193       // + UI event code 0..5
#define ID_UI_EVENT_LAST 198
#define ID_HOT_KEY 199        // integer: hot-key index 0..10
#define ID_ANCHOR_SET 200
#define ID_ANCHOR_CLEAR 201
#define ID_AIS_SHOW 202
#define ID_AIS_LABELS_CLEAR 203
#define ID_AIS_LIST 204
#define ID_AIS_FIRST ID_AIS_SHOW
#define ID_AIS_LAST ID_AIS_LIST

// Navigation.
#define ID_NAV_MARK 205
#define ID_NAV_WPT 206
#define ID_NAV_ROUTE 207
#define ID_NAV_ROUTE_FROM 208
#define ID_NAV_NEXT 209
#define ID_NAV_PREV 210
#define ID_MOB 211
#define ID_NAV_MOB 212
#define ID_NAV_STOP 213
#define ID_NAV_FIRST ID_NAV_MARK
#define ID_NAV_LAST ID_NAV_STOP

// Chart types and palettes.
#define ID_CTYPE_ALL 214
#define ID_CTYPE_RASTER 215
#define ID_CTYPE_VECTOR 216
#define ID_CTYPE_FIRST ID_CTYPE_ALL
#define ID_CTYPE_LAST ID_CTYPE_VECTOR
#define ID_PALETTE_DAY 217
#define ID_PALETTE_NIGHT 218
#define ID_PALETTE_TRAD 219
#define ID_PALETTE_FIRST ID_PALETTE_DAY
#define ID_PALETTE_LAST 220
#define ID_DIAL_PALETTE_DAY_BLUE 221
#define ID_DIAL_PALETTE_NIGHT_BLUE 222
#define ID_DIAL_PALETTE_NIGHT_RED 223
#define ID_DIAL_PALETTE_DAY_WHITE 224
#define ID_DIAL_PALETTE_FIRST ID_DIAL_PALETTE_DAY_BLUE
#define ID_DIAL_PALETTE_LAST 225

// Image and chart downloads.
#define ID_IMAGE_MGR 226
#define ID_CHART_DOWNLOAD 227
#define ID_IMAGE_AREA_START 228
#define ID_IMAGE_AREA_DOWNLOAD 229
#define ID_CHART_AREA_START 230
#define ID_CHART_AREA_END 231
#define ID_IMAGE_FIRST ID_IMAGE_MGR
#define ID_IMAGE_LAST ID_CHART_AREA_END

// GRIB bar.
#define ID_GRIB_PREV 232
#define ID_GRIB_NEXT 233
#define ID_GRIB_CLOSE 234
#define ID_GRIB_FIRST ID_GRIB_PREV
#define ID_GRIB_LAST ID_GRIB_CLOSE

// A background drawing finished.
#define ID_REDRAW_CHECK 235

// Touch editing (on-chart buttons).
#define ID_UI_ESC 236
#define ID_UI_BUTTONS 237
#define ID_UI_WPT_EDIT 238
#define ID_UI_RT_EDIT 239
#define ID_UI_DELETE 240
#define ID_UI_RT_CLEAR 241
#define ID_UI_FIRST ID_UI_ESC
#define ID_UI_LAST ID_UI_RT_CLEAR

#define ID_QUIT 5006
#define ID_ABOUT 5014

#endif
