// The 20 zoom levels of the main window and the level nearest a scale.
#ifndef NAUTIVA_UIRULES_ZOOM_H
#define NAUTIVA_UIRULES_ZOOM_H

#define numZoomLevels 20

// Scale denominators, index 0 (1:1,000) to 19 (1:64,000,000).
extern const int zoomLevels[numZoomLevels];

// rule true: the largest index whose scale is smaller than scale (0 when none); rule false: the
// smallest index whose scale is larger than scale (19 when none).
int auxApproximateZoomLevel(int scale, bool rule);

#endif
