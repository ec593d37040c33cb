// The vector chart kind: the S-57 and text cell operations put into the chart type table.
#ifndef NAUTIVA_S57_S57KIND_H
#define NAUTIVA_S57_S57KIND_H

// Registers the vector chart kind (load, free, rebind, cover, verify, names, scale flags, grid
// transform, tile drawing, point query, navigation aids on tiles) and the raster charts' point
// query with the chart type table. Call at start-up, before the chart database is initialised
// (its built-in world map is a text cell). 0.
int S57RegisterChartKind(void);

#endif
