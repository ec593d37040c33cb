// Fixed window ids of the main window, its tool windows and dialogs: windows find each other by them.
#ifndef NAUTIVA_UIRULES_WINIDS_H
#define NAUTIVA_UIRULES_WINIDS_H

#define ID_WIN_MAIN 9999
#define ID_WIN_PREFS 10000
#define ID_WIN_ABOUT 11000
#define ID_WIN_LICENSE 11100  // the agreement dialog, for every text it shows
#define ID_WIN_DIAL_LAYOUT 11400
#define ID_WIN_PORT_MGR 11500
#define ID_WIN_ALARMS 11830
#define ID_WIN_INFO 12000
#define ID_WIN_CHART_LIST 13000
#define ID_WIN_ROUTE_MGR 13100
#define ID_WIN_IMAGE_DL 13200
#define ID_WIN_IMAGE_REF 13250
#define ID_WIN_IMAGE_MGR 13300
#define ID_WIN_WPT_EDIT 13900
#define ID_WIN_GRIB_MGR 15000
#define ID_WIN_AIS_LIST 15300
#define ID_WIN_TIDE_MGR 15500
#define ID_WIN_POI_MGR 15800
#define ID_WIN_POI_CONFIG 10066
#define ID_WIN_POI_REVIEW 10086
#define ID_WIN_NMEA_TERM 19000

#endif
