// Stand-ins for the community service client calls of the POI database: no account is kept.
struct poi_mgr_st;
struct poi_source;
struct poi_st;

// Account table made (nothing here): 0, -1 for a missing argument.
int ACCheckSchema(poi_mgr_st *mgr, poi_source *src) { return mgr && src ? 0 : -1; }
// No stored account: -12, -1 for a missing argument.
int ACLoadData(poi_mgr_st *mgr, poi_source *src) { return mgr && src ? -12 : -1; }
// No community extras: 0, -1 for a missing argument.
int ACLoadPOI(poi_mgr_st *mgr, poi_source *src, poi_st *poi) { return mgr && src && poi ? 0 : -1; }
// Account table dropped (nothing here): 0, -1 for a missing argument.
int ACDBErase(poi_mgr_st *mgr, poi_source *src) { return mgr && src ? 0 : -1; }
// No account to free: -12, -1 for a missing source.
int ACSourceFree(poi_source *src) { return src ? -12 : -1; }
