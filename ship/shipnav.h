// Navigation to the active point of the followed route, the odometer with its file, and the
// arrival, depth, cross-track, anchor, CPA-dismissal and lost-data alarm checks.
#ifndef NAUTIVA_SHIP_SHIPNAV_H
#define NAUTIVA_SHIP_SHIPNAV_H

struct ship_st;

// Reads the odometer file (key "ODO", tenths of a metre) and keeps its path and keys. 0; -12 no
// file; -17 a file without a whole, non-negative "ODO" count (damaged: the caller keeps it aside
// before a save replaces it); -18 unreadable; -1; -9. odo stays as it was on failure.
int shipOdoLoad(ship_st *ship, const char *path);
// Writes "ODO" into a temporary file beside the odometer file and renames it over the old one.
// 0; -1 no path known; -20 the temporary file cannot be created, -18 it cannot be written or
// renamed (old file kept either way); -9.
int shipOdoSave(ship_st *ship);
// The odometer step, every tick. 0; -1.
int shipOdoCalc(ship_st *ship);
// The navigation step. 0 when values were computed; -12 nothing to navigate to or position stale.
int shipNavCalc(ship_st *ship);
// The alarm checks. 0; -1 for a null ship or one without context.
int shipAlarmCheck(ship_st *ship);
// Moves nav_active to the next point that is not a date-line point. 0; -12 when there is none
// (nav_active becomes -1); -1.
int shipNavNextPoint(ship_st *ship);
// 1 when the active point is reached, 0 when not, -12 position stale or no active point; -1.
int shipNavArrived(ship_st *ship);
// Expires the navigation entries of the receive table (29 to 35 and 38).
void shipNavExpire(ship_st *ship);

#endif
