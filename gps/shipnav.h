// Navigation to the active point of the followed route, the odometer with its file, and the
// arrival, depth, cross-track, anchor, CPA-dismissal and lost-data alarm checks.
#ifndef NAUTIVA_GPS_SHIPNAV_H
#define NAUTIVA_GPS_SHIPNAV_H

struct ship_st;

// Reads the odometer file (key "ODO", tenths of a metre) and keeps a copy of its path and its
// keys in the record. 0; -1 for null; -9; -12 no file; -17 a file without a whole,
// non-negative "ODO" count (damaged: the caller keeps it aside before a save replaces it); -18
// unreadable. On failure odo stays as it was.
int shipOdoLoad(ship_st *ship, const char *path);
// Writes "ODO" into a temporary file beside the odometer file and renames it over the old one.
// 0; -1 null or no path known; -9; -20 the temporary file cannot be created, -18 it cannot be
// written or renamed (the old file stays either way; the failure is logged).
int shipOdoSave(ship_st *ship);
// The odometer step, every tick: adds the distance from the last odometer position once a
// second when it is over 20 m (not while stationary; a stale position restarts it). 0; -1.
int shipOdoCalc(ship_st *ship);
// The navigation step: bearing, distance, cross-track error, VMG and times to the active point
// and the destination, moving on first when the advance flag is set. 0 when values were
// computed; -12 nothing to navigate to or position stale (the navigation entries expire); -1.
int shipNavCalc(ship_st *ship);
// The alarm checks: arrival, depth, cross-track, anchor, CPA dismissal and lost data. 0; -1 for
// a null ship or one without context.
int shipAlarmCheck(ship_st *ship);
// Moves nav_active to the next point that is not a date-line point. 0; -12 when there is none
// (nav_active becomes -1); -1.
int shipNavNextPoint(ship_st *ship);
// 1 when the active point is reached, 0 when not, -12 position stale or no active point; -1.
int shipNavArrived(ship_st *ship);
// Expires the navigation entries of the receive table (29 to 35 and 38). Cannot fail; ship must
// not be null.
void shipNavExpire(ship_st *ship);

#endif
