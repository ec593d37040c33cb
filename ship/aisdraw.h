// AIS target drawing over the chart view and selection of a target under the pointer.
#ifndef NAUTIVA_SHIP_AISDRAW_H
#define NAUTIVA_SHIP_AISDRAW_H

#include <stdint.h>

#include "base/trans.h"

struct ais_ship_st;
struct ais_table_st;
struct overlay_layer_st;
struct ship_loop_st;
struct view_st;

// Display flags of the settings read by the drawing.
#define AIS_DF_HIDE_STATIONARY 0x2000u
#define AIS_DF_NO_OUTLINES 0x4000u

// Draws the loop's AIS targets onto the view's context. 0 (nothing drawn while AIS is off);
// RC_BAD_ARGUMENT when the loop, its table, its settings or the view is missing.
int aisDraw(view_st *view, ship_loop_st *loop);
// Brings the layer's picture up to date with the loop's AIS targets for a view whose geometry
// mixes to view_key: a new view key, size or settings paint it whole, otherwise only the blocks
// of the targets that were added, removed or changed are painted again (with every target that
// touches them), under the table's mutex; the layer's dirty marks then show the blocks painted
// again. *data_key (optional) := what aisDrawKey gives for the data painted. 0 (the picture is
// fresh; paint it with OverlayLayerPaint); RC_BAD_ARGUMENT missing loop, table, settings, grid or layer;
// RC_NO_MEMORY out of memory (the layer is stale).
int aisDrawLayer(view_st *view, ship_loop_st *loop, overlay_layer_st *layer, uint64_t view_key, uint64_t *data_key);
// *key := a mix of everything aisDraw reads from the loop, its table and settings (the view's
// geometry left out), read under the table's mutex. 0; RC_BAD_ARGUMENT as aisDraw.
int aisDrawKey(view_st *view, ship_loop_st *loop, uint64_t *key);
#define AIS_OVERLAY "ais"  // name of the targets' row in the view's overlay table

// Registers the loop's AIS targets with the frame composer (frame pass, a layer painted block by
// block by aisDrawLayer). The loop must stay until the row is taken out (ViewOverlayUnregister
// with AIS_OVERLAY). 0; RC_BAD_ARGUMENT for a null loop or view; the table's code.
int aisRegisterOverlay(ship_loop_st *loop, view_st *view);
// The target's grid pixel from its drawn position through the transform. 0; RC_BAD_ARGUMENT.
int aisShipTrans(ais_ship_st *target, void *unused, const trans_st *trans);
// The target under the window pixel (x, y): 1 hit and its label switched on, 0 hit and its
// label switched off or toggle 0, RC_NOT_FOUND no hit, RC_BAD_ARGUMENT missing view or table. *mmsi
// (optional) := the target's MMSI on a hit.
int aisActivateXY(view_st *view, ais_table_st *table, double x, double y, int toggle, uint32_t *mmsi);

#endif
