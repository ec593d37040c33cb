// Navigation to the active point of the followed route, the odometer with its file, and the
// arrival, depth, cross-track, anchor, CPA-dismissal and lost-data alarm checks.
#ifndef NAUTIVA_GPS_SHIPNAV_H
#define NAUTIVA_GPS_SHIPNAV_H

struct ship_st;

// Reads the odometer file (key "ODO", tenths of a metre) and keeps a copy of its path and its
// keys in the record. 0; RC_BAD_ARGUMENT for null; RC_NO_MEMORY; RC_NOT_FOUND no file; RC_MALFORMED a file
// without a whole, non-negative "ODO" count (damaged: the caller keeps it aside before a save replaces it);
// RC_FILE unreadable. On failure odo stays as it was.
int shipOdoLoad(ship_st *ship, const char *path);
// Writes "ODO" into a temporary file beside the odometer file and renames it over the old one.
// 0; RC_BAD_ARGUMENT null or no path known; RC_NO_MEMORY; RC_CREATE the temporary file cannot be created,
// RC_FILE it cannot be written or renamed (the old file stays either way; the failure is logged).
int shipOdoSave(ship_st *ship);
// The odometer step, every tick: adds the distance from the last odometer position once a
// second when it is over 20 m (not while stationary; a stale position restarts it). 0; RC_BAD_ARGUMENT.
int shipOdoCalc(ship_st *ship);
// The navigation step: bearing, distance, cross-track error, VMG and times to the active point
// and the destination, moving on first when the advance flag is set. 0 when values were
// computed; RC_NOT_FOUND nothing to navigate to or position stale (the navigation entries expire);
// RC_BAD_ARGUMENT.
int shipNavCalc(ship_st *ship);
// The alarm checks: arrival, depth, cross-track, anchor, CPA dismissal and lost data. 0; RC_BAD_ARGUMENT for
// a null ship or one without context.
int shipAlarmCheck(ship_st *ship);
// Moves nav_active to the next point that is not a date-line point. 0; RC_NOT_FOUND when there is none
// (nav_active becomes -1); RC_BAD_ARGUMENT.
int shipNavNextPoint(ship_st *ship);
// 1 when the active point is reached, 0 when not, RC_NOT_FOUND position stale or no active point;
// RC_BAD_ARGUMENT.
int shipNavArrived(ship_st *ship);
// Expires the navigation entries of the receive table (29 to 35 and 38). Cannot fail; ship must
// not be null.
void shipNavExpire(ship_st *ship);

#endif
