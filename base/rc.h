// The program-wide result codes: 0 for success, one of these negatives for a failure.
#ifndef NAUTIVA_BASE_RC_H
#define NAUTIVA_BASE_RC_H

#define RC_OK 0
#define RC_BAD_ARGUMENT (-1)    // a required argument is null, out of range or not valid; also the
                                // failure of a call that has no more precise code
#define RC_INCOMPLETE (-4)      // retry: the set changed while collecting, or parts still missing
#define RC_NO_MEMORY (-9)       // out of memory
#define RC_TOO_LARGE (-10)      // full, or larger than allowed
#define RC_CLOSED (-11)         // the connection closed early
#define RC_NOT_FOUND (-12)      // not found, or empty
#define RC_TIMEOUT (-13)        // a time-out passed
#define RC_CONNECT (-14)        // connect or receive failure
#define RC_UNSUPPORTED (-15)    // unsupported protocol or reply, or a data file of a newer version
#define RC_EXISTS (-16)         // already exists, already loaded or already running
#define RC_MALFORMED (-17)      // malformed data
#define RC_FILE (-18)           // a file cannot be opened, read or written
#define RC_NETWORK (-19)        // socket or network error
#define RC_CREATE (-20)         // a file cannot be created
#define RC_NOT_PERMITTED (-21)  // not permitted: not logged in, authentication refused
#define RC_PROTECTED (-23)      // refused for a built-in or protected object
#define RC_CHANGED (-26)        // the file changed on disk
#define RC_NOTHING (-30)        // nothing to read: an empty queue or input
#define RC_SERVER_STATUS (-35)  // the server answered with an error status
#define RC_REMOTE_ERROR (-36)   // the remote service reported an error
#define RC_UNRESOLVED (-40)     // the host name was not resolved
#define RC_CANCELLED (-99)      // cancelled by the user

// Codes of the lower core folders (base, charts, s57, symbols).
#define RC_BUSY (-2)            // every slot of the thread pool is busy: try again later
#define RC_SMALL_BUFFER (-22)   // the caller's buffer is too small; the length needed is given back
#define RC_REPROJECT (-50)      // the georeference check failed: the chart must be re-projected first

// Codes of the upper core folders (routes, poi, gps, ship, tides, weather, tools).
#define RC_NO_INPUT (-2)        // an input file cannot be opened (nv-dials' state file)

// Codes of the windows (ui).
// The desktop hot-key service's own statuses (ui/hotkeyx11), a set apart: its -50 is not RC_REPROJECT.
#define RC_HOTKEY_ARGUMENT (-50)    // a null or bad argument, or a keysym with no key on this keyboard
#define RC_HOTKEY_NO_MEMORY (-108)  // no memory for a key's handle
#define RC_HOTKEY_TAKEN (-9878)     // another client holds the key combination

#endif
