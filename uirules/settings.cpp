// The settings file "nautiva.xml": defaults, load, save and the instrument-link section.
#include "uirules/settings.h"

#include <arpa/inet.h>
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "base/rc.h"
#include "base/xml.h"
#include "charts/grid.h"
#include "gps/nmeaconf.h"
#include "poi/acclient.h"
#include "symbols/atlas.h"
#include "symbols/palette.h"
#include "uirules/winpos.h"
#include "uirules/zoom.h"

// Moves the settings between an XML tree and the conf_st, settings_values_st and window records
// named in a settings_file_st. SettingsLoad parses the file, keeps the tree in file->tree and
// copies accepted values out; values that fail their check leave the default, so the defaults must
// be set first. SettingsFill writes the present values into that same tree, which lets elements
// unknown to this code survive, and SettingsSave then writes it out. A file of a newer version
// blocks the fill. The CDialora section has its own load and save, which pass the dial frames
// through the settingsFrames hooks.
const char *const settingsWindowKeys[WD_COUNT] = {"CWP", "IWP", "GWP", "RWP", "TWP", "PWP", "SWP", "IMWP"};

// The instrument-link section used when neither the file nor "dialora.xml" has one.
static const char defaultDialora[] =
    "<CDialora>"
    "<CNmea><CPortManager ver=\"0\"><CPort id=\"1\" start=\"conn\" dir=\"in\" type=\"serial\">"
    "<name>Default Serial</name><path></path><parameters autodetect=\"yes\"/></CPort></CPortManager></CNmea>"
    "<CFrameSet>"
    "<CDialFrame name=\"Ship Info\" geometry=\"20000:150:600:200:0:0\" transparent=\"no\" ontop=\"yes\">"
    "<DialRow><Dial name=\"TDAY\"/><Dial name=\"POS\"/><Dial name=\"SOG\"/><Dial name=\"COGA\"/></DialRow>"
    "</CDialFrame>"
    "<CDialFrame name=\"Route Info\" geometry=\"20000:355:600:200:0:0\" transparent=\"no\" ontop=\"yes\">"
    "<DialRow><Dial name=\"VMG\"/><Dial name=\"BTN\"/><Dial name=\"DTN\"/><Dial name=\"ETEN\"/></DialRow>"
    "</CDialFrame>"
    "</CFrameSet>"
    "</CDialora>";

// Sets the fields named here and no others. The owned strings tide_db_path, enc_dir and update_url
// are not touched, and loading frees them before replacing them, so they must be null or heap
// pointers before SettingsLoad runs.
void ConfSetDefaults(conf_st *conf, int client_w, int client_h, int display_w, int display_h) {
  if (!conf) return;
  // The index, the palette and the icons belong together; auxLoadView also changes the three as
  // one.
  conf->palette_index = 0;
  conf->palette = Palettes.palettes[0];
  conf->icons = Icons[0];
  conf->chart_flags = 0x60000;
  conf->cell_keep_passes = 2;
  conf->tile_age = 6;
  conf->tile_data_age = 3;
  conf->client_width = client_w;
  conf->client_height = client_h;
  conf->display_width = display_w;
  conf->display_height = display_h;
  conf->display_flags = 0;
  conf->show_flags = 0;
  conf->chart_type_flags = 0;
  conf->depth_contour = 1.8;
  conf->gc_step = 5.0;
  conf->lat_limit = 75.0;
  conf->touch_1 = 10;
  conf->touch_2 = 15;
  conf->touch_3 = 10;
  conf->touch_4 = 15;
  conf->touch_5 = 10;
  conf->sfa = 0;
  conf->ifa = 0;
  conf->poi_cell_max = 3000;
  conf->poi_cell_depth = 6;
  conf->depth_unit = 2;
  conf->distance_unit = 1;
  conf->height_unit = 5;
  conf->position_format = 2;
  conf->course_unit = 1;
  conf->speed_unit = 3;
  conf->wind_unit = 3;
  conf->wave_unit = 5;
  conf->pressure_unit = 1;
  conf->temp_unit = 2;
  conf->rain_unit = 2;
  conf->clock_unit = 2;
  conf->time_zone = 0;
  conf->tide_time_zone = 2;
  // The file stores some of the tick counts below divided by this 5: recenter_ticks 300 is written
  // as SRI 60 and track_ticks 100 as STI 20. Changing the rate means changing those factors in the
  // load and in SettingsFill as well.
  conf->ticks_per_second = 5;
  conf->redraw_delay = 4;
  conf->recenter_ticks = 300;
  conf->ship_fresh_ticks = 20;
  conf->ship_lost_ticks = 80;
  conf->course_up_ticks = 25;
  conf->vector_minutes = 5;
  conf->track_ticks = 100;
  conf->track_level = 3;
  conf->track_save_ticks = 1500;
  conf->track_save_points = 40;
  conf->previous_tracks = 100;
  conf->ais_timeout = 240;
  memset(&conf->proxy, 0, sizeof(conf->proxy));
  conf->grib_hide = 0;
  conf->mosaic_max_tiles = 80;
  conf->dl_grib_mb = CONF_DL_GRIB_MB;
  conf->dl_chart_mb = CONF_DL_CHART_MB;
  conf->dl_timeout_s = CONF_DL_TIMEOUT_S;
}

// Everything is zeroed first, so fields not named here start as 0 or as empty strings. That
// matters for menuFlags, which the load only adds bits to, and for gribArea, where four zeros mean
// that no area is set.
void SettingsValuesDefaults(settings_values_st *v, int display_w, int display_h) {
  if (!v) return;
  memset(v, 0, sizeof(*v));
  v->zoomIndex = numZoomLevels - 1;
  v->windowRect[0] = -1;
  v->windowRect[1] = -1;
  v->windowRect[2] = display_w - 10;
  v->windowRect[3] = (int)(display_h * 0.85);
  v->imageSource = 2;
  v->dialWidth = 1;
  v->cyclePeriod = 25;
  v->userGuideSite[0] = 0;  // no built-in guide address: the Help menu says where to set one
  snprintf(v->webMapSite, sizeof v->webMapSite, "%s", SETTINGS_DEFAULT_MAP_SITE);
  snprintf(v->soundDevice, sizeof v->soundDevice, "%s", SETTINGS_DEFAULT_SOUND_DEVICE);
}

// ---- Reading values ----

static long auxNumber(const char *text) { return text ? strtol(text, nullptr, 10) : 0; }

// 1 and the value when the attribute is present.
// The online imagery tile templates: kept in the values, handed to the settings record.
static const char *const kTileUrlKeys[4] = {"gm", "bn", "yh", "yhp"};
// An address too long for its buffer is ignored rather than cut, since a shortened template would
// be a different address. The conf fields then point into v and own nothing: v must live as long
// as conf uses them, and they must not be freed, unlike tide_db_path.
static void auxLoadTileUrls(mxml_node_t *cn, settings_values_st *v, conf_st *conf) {
  for (int i = 0; i < 4; i++) {
    const char *url = mxmlNEGetAttr(cn, "ITU", kTileUrlKeys[i]);
    if (url && *url && strlen(url) < sizeof v->tileUrls[i]) snprintf(v->tileUrls[i], sizeof v->tileUrls[i], "%s", url);
  }
  if (!conf) return;
  char **fields[4] = {&conf->gm_tile_url, &conf->bn_tile_url, &conf->yh_tile_url, &conf->yh_param_url};
  for (int i = 0; i < 4; i++)
    if (v->tileUrls[i][0]) *fields[i] = v->tileUrls[i];
}

// Returns 1 when the attribute exists, whatever its text; *out is untouched otherwise. Text that
// is not a number reads as 0 and still counts as present, so callers check the range themselves.
static int auxGetLong(mxml_node_t *node, const char *element, const char *attribute, long *out) {
  const char *v = mxmlNEGetAttr(node, element, attribute);
  if (!v) return 0;
  *out = auxNumber(v);
  return 1;
}

static int auxGetDouble(mxml_node_t *node, const char *element, const char *attribute, double *out) {
  const char *v = mxmlNEGetAttr(node, element, attribute);
  if (!v) return 0;
  *out = strtod(v, nullptr);
  return 1;
}

static int auxGetUnsigned(mxml_node_t *node, const char *element, const char *attribute, unsigned long long *out) {
  const char *v = mxmlNEGetAttr(node, element, attribute);
  if (!v) return 0;
  *out = strtoull(v, nullptr, 10);
  return 1;
}

// Takes a value inside lo..hi into *field.
static void auxRange(mxml_node_t *node, const char *element, const char *attribute, long lo, long hi,
                     int32_t *field) {
  // A value outside the range is dropped, not clamped: STL 9 with the range 0..8 leaves the track
  // level at its default 3.
  long v;
  if (auxGetLong(node, element, attribute, &v) && v >= lo && v <= hi) *field = (int32_t)v;
}

static void auxUnit(mxml_node_t *node, const char *element, const char *attribute, const int *allowed, int n,
                    int32_t *field) {
  // Takes the value when it is in the allowed list, which need not start at 0 or 1. For the
  // heights, with {4, 5}, a 3 in the file keeps the former unit.
  long v;
  if (!auxGetLong(node, element, attribute, &v)) return;
  for (int i = 0; i < n; i++) {
    if (allowed[i] == v) {
      *field = (int32_t)v;
      return;
    }
  }
}

// Text nodes lose their surrounding white space; empty ones go.
static void auxTrimText(mxml_node_t *node) {
  mxml_node_t *child = mxmlGetFirstChild(node);
  bool first = true;
  while (child) {
    // Fetched before the child is handled, because the child may be deleted below.
    mxml_node_t *next = mxmlGetNextSibling(child);
    if (mxmlGetType(child) == MXML_TEXT) {
      int ws = 0;
      const char *t = mxmlGetText(child, &ws);
      if (!t || !*t) {
        mxmlDelete(child);
      } else {
        size_t n = strlen(t);
        if (n && (t[n - 1] == ' ' || t[n - 1] == '\t' || t[n - 1] == '\r' || t[n - 1] == '\n')) {
          // The text belongs to the node whose value is about to be replaced, so the edit works on
          // a copy. "abc \n" becomes "abc".
          char *copy = strdup(t);
          if (copy) {
            while (n && strchr(" \t\r\n", copy[n - 1])) copy[--n] = 0;
            // The white space flag is cleared for the first text left under the node and kept for
            // later ones, where it holds the blank between two words.
            mxmlSetText(child, first ? 0 : ws, copy);
            free(copy);
          }
        } else if (first && ws) {
          char *copy = strdup(t);
          if (copy) {
            mxmlSetText(child, 0, copy);
            free(copy);
          }
        }
        first = false;
      }
    } else if (mxmlGetType(child) == MXML_ELEMENT) {
      auxTrimText(child);
    }
    child = next;
  }
}

// Loads an XML file below a top node of our own, returned (null when the file does not parse):
// without one the library loses the nodes of a second root element when it then fails.
static mxml_node_t *auxLoadXml(FILE *f) {
  // On success this wrapper is returned, not the root element, so callers search below it and
  // delete it to free the whole document. Its name contains a blank, which no parsed element name
  // can, so a search never takes it for a real element.
  mxml_node_t *top = mxmlNewElement(MXML_NO_PARENT, "nv top");
  if (!top) return nullptr;
  if (!mxmlLoadFile(top, f, MXML_NO_CALLBACK)) {
    mxmlDelete(top);
    return nullptr;
  }
  return top;
}

// Reads the file into file->tree. 0; RC_NOT_FOUND when it is missing (no tree); RC_MALFORMED with
// no tree when it does not parse, has no CMeridel or cannot be read (then set aside, damaged).
static int auxReadFile(settings_file_st *file) {
  int rc = RC_NOT_FOUND;
  FILE *f = fopen(file->path, "r");
  if (f) {
    mxml_node_t *doc = auxLoadXml(f);
    fclose(f);
    if (!doc) {
      rc = RC_MALFORMED;
    } else {
      auxTrimText(doc);
      mxml_node_t *root = mxmlGetElement(doc) && strcmp(mxmlGetElement(doc), "CMeridel") == 0
                              ? doc
                              : mxmlFindElement(doc, doc, "CMeridel", nullptr, nullptr, MXML_DESCEND);
      if (root) {
        // The root must be detached before the wrapper is deleted, or it would be freed along with
        // it. From here on file->tree owns it.
        if (root != doc) {
          mxmlRemove(root);
          mxmlDelete(doc);
        }
        file->tree = root;
        rc = 0;
      } else {
        // XML, but not a settings file: as damaged as one that does not parse.
        mxmlDelete(doc);
        rc = RC_MALFORMED;
      }
    }
    // Put aside before anything can be saved over the path, since SettingsLoad goes on with an
    // empty tree. An empty bad_path together with damaged says that no copy could be kept.
    if (rc == RC_MALFORMED) {
      file->damaged = 1;
      if (misc_keepaside(file->path, file->bad_path, (int)sizeof file->bad_path) != 0) file->bad_path[0] = 0;
    }
  } else if (errno != ENOENT) {
    // There but unreadable (a folder, no permission): kept aside like a damaged file, so the save
    // at exit cannot replace it.
    rc = RC_MALFORMED;
    file->damaged = 1;
    if (misc_keepaside(file->path, file->bad_path, (int)sizeof file->bad_path) != 0) file->bad_path[0] = 0;
  }
  return rc;
}

// The chart view, its display, units and palette, and the window placements.
static void auxLoadView(settings_file_st *file, mxml_node_t *cn) {
  conf_st *conf = file->conf;
  settings_values_st *v = file->values;
  long n;
  if (auxGetLong(cn, "SC", "value", &n)) {
    // Clamped instead of refused, because the value indexes zoomLevels: -3 gives 0 and a number
    // past the end gives the last level.
    v->zoomIndex = n < 0 ? 0 : n > numZoomLevels - 1 ? numZoomLevels - 1 : (int32_t)n;
    if (file->grid) file->grid->scale = zoomLevels[v->zoomIndex];
  }
  auxRange(cn, "STL", "value", 0, 8, &conf->track_level);
  // The range is checked in the units of the file and then multiplied by 5, so 3600 gives 18000
  // ticks.
  if (auxGetLong(cn, "STI", "value", &n) && n >= 1 && n <= 3600) conf->track_ticks = (int32_t)n * 5;
  auxRange(cn, "STD", "value", 0, 365, &conf->previous_tracks);
  if (auxGetLong(cn, "SRI", "value", &n) && n >= 10 && n <= 600) conf->recenter_ticks = (int32_t)n * 5;
  if (auxGetLong(cn, "DF", "value", &n)) conf->display_flags = (uint32_t)n & CONF_DF_FILE_MASK;
  // These flags are added to the bits already set, so a bit that is on before the load cannot be
  // turned off by the file. DF above replaces its field instead, limited to the mask.
  if (auxGetLong(cn, "MF", "value", &n)) v->menuFlags |= (uint32_t)n;
  if (auxGetLong(cn, "SF", "value", &n)) conf->show_flags |= (uint32_t)n;
  if (auxGetLong(cn, "HTTP", "f", &n)) conf->proxy.flags |= (unsigned)n;
  if (auxGetLong(cn, "GRIB", "f", &n)) conf->grib_hide |= (uint8_t)(n & 0xff);
  if (auxGetLong(cn, "CF", "value", &n)) {
    // Decides whether the default bits under 0x70000 stay. From version 2 on the file's value
    // stands for them. Before that it does so just when bit 0x80 is set, and that bit is then
    // removed. With the default 0x60000, a version 1 value 0x01 gives 0x60001, a version 1 value
    // 0x81 gives 0x01, and a version 2 value 0x01 stays 0x01. settingsVersion must therefore be
    // read before this runs.
    uint32_t fv = (uint32_t)n, def = conf->chart_flags;
    if (v->settingsVersion < 2) {
      if (fv & 0x80) {
        def &= ~0x70000u;
        fv &= ~0x80u;
      }
    } else {
      def &= ~0x70000u;
    }
    conf->chart_flags = fv | def;
  }
  if (auxGetLong(cn, "CTF", "value", &n)) conf->chart_type_flags = (int32_t)n;
  auxRange(cn, "SFA", "value", -1, 1, &conf->sfa);
  auxRange(cn, "IFA", "value", 0, 1, &conf->ifa);
  static const int u45[] = {4, 5}, u12[] = {1, 2}, u14[] = {1, 2, 3, 4}, u13[] = {1, 2, 3}, u01[] = {0, 1},
                   u02[] = {0, 1, 2};
  auxUnit(cn, "UNITS", "HU", u45, 2, &conf->height_unit);
  auxUnit(cn, "UNITS", "DU", u12, 2, &conf->depth_unit);
  auxUnit(cn, "UNITS", "LU", u14, 4, &conf->distance_unit);
  auxUnit(cn, "UNITS", "PU", u13, 3, &conf->position_format);
  auxUnit(cn, "UNITS", "SU", u13, 3, &conf->speed_unit);
  auxUnit(cn, "UNITS", "CU", u12, 2, &conf->course_unit);
  auxUnit(cn, "ENV_UNITS", "WSU", u14, 4, &conf->wind_unit);
  auxUnit(cn, "ENV_UNITS", "WHU", u45, 2, &conf->wave_unit);
  auxUnit(cn, "ENV_UNITS", "WPU", u13, 3, &conf->pressure_unit);
  auxUnit(cn, "ENV_UNITS", "WTU", u12, 2, &conf->temp_unit);
  auxUnit(cn, "ENV_UNITS", "WRU", u12, 2, &conf->rain_unit);
  auxUnit(cn, "TIME_UNITS", "TZT", u01, 2, &conf->time_zone);
  auxUnit(cn, "TIME_UNITS", "TDZT", u02, 3, &conf->tide_time_zone);
  auxUnit(cn, "TIME_UNITS", "CLU", u12, 2, &conf->clock_unit);
  // The limit 0..2 guards the indexing of the palette and icon tables; any other number keeps the
  // three default fields.
  if (auxGetLong(cn, "PA", "value", &n) && n >= 0 && n <= 2) {
    conf->palette_index = (int32_t)n;
    conf->palette = Palettes.palettes[n];
    conf->icons = Icons[n];
  }
  double d;
  // strtod also accepts "nan", but a NaN fails both comparisons, so the default stays.
  if (auxGetDouble(cn, "DC", "value", &d) && d >= 0 && d < 10000) conf->depth_contour = d;
  // Positions: finite and on the globe, else the default stays.
  if (auxGetDouble(cn, "LL", "x", &d) && d >= -180 && d <= 180) v->startLon = d;
  if (auxGetDouble(cn, "LL", "y", &d) && d >= -90 && d <= 90) v->startLat = d;
  // Each part of the rectangle may be missing and then keeps its default, so the check runs once
  // on the combined result, after the four reads.
  if (mxmlFindElement(cn, cn, "WP", nullptr, nullptr, MXML_DESCEND)) {
    if (auxGetLong(cn, "WP", "max", &n)) v->windowMaximized = n != 0;
    if (auxGetLong(cn, "WP", "fs", &n)) v->windowFullScreen = n != 0;
    const char *keys[4] = {"x", "y", "w", "h"};
    for (int i = 0; i < 4; i++) {
      if (auxGetLong(cn, "WP", keys[i], &n)) v->windowRect[i] = (int32_t)n;
    }
    mxCheckWindowPosition(v->windowRect);
  }
  // The key and the window share the index i, so settingsWindowKeys must stay in the order of the
  // WD_ numbers; otherwise one window would take the placement of another. Windows that do not
  // exist are null and skipped.
  for (int i = 0; i < WD_COUNT; i++) {
    if (file->windows[i]) file->windows[i]->LoadData(cn, settingsWindowKeys[i]);
  }
}

// The download services and their limits, the data paths, the agreement and the backup counts.
static void auxLoadServices(settings_file_st *file, mxml_node_t *cn) {
  conf_st *conf = file->conf;
  settings_values_st *v = file->values;
  long n;
  double d;
  // The download area may run past the date line: only what is not a number is refused.
  if (auxGetDouble(cn, "GRIB", "minx", &d) && isfinite(d)) v->gribArea.minx = d;
  if (auxGetDouble(cn, "GRIB", "maxx", &d) && isfinite(d)) v->gribArea.maxx = d;
  if (auxGetDouble(cn, "GRIB", "miny", &d) && isfinite(d)) v->gribArea.miny = d;
  if (auxGetDouble(cn, "GRIB", "maxy", &d) && isfinite(d)) v->gribArea.maxy = d;
  auxRange(cn, "GRIB", "keep", 1, 14, &v->gribKeepDays);
  const char *gribHost = mxmlNEGetAttr(cn, "GRIB", "host");
  if (gribHost && strlen(gribHost) < sizeof v->gribService) snprintf(v->gribService, sizeof v->gribService, "%s", gribHost);
  // Just the single values 1, 2 and 4 are taken; a 3 leaves the source as it was.
  if (auxGetLong(cn, "IDS", "value", &n) && (n == 1 || n == 2 || n == 4)) v->imageSource = (int32_t)n;
  const char *site = mxmlNEGetAttr(cn, "UG", "site");
  if (site && *site && strlen(site) < sizeof v->userGuideSite)
    snprintf(v->userGuideSite, sizeof v->userGuideSite, "%s", site);
  const char *map = mxmlNEGetAttr(cn, "GM", "site");
  if (map && *map && strlen(map) < sizeof v->webMapSite) snprintf(v->webMapSite, sizeof v->webMapSite, "%s", map);
  // An empty name is kept: the sounds are off, the lights and texts still work.
  const char *device = mxmlNEGetAttr(cn, "SND", "device");
  if (device && strlen(device) < sizeof v->soundDevice) snprintf(v->soundDevice, sizeof v->soundDevice, "%s", device);
  const char *ais = mxmlNEGetAttr(cn, "AISI", "site");
  if (ais && strlen(ais) < sizeof v->aisInfoSite) snprintf(v->aisInfoSite, sizeof v->aisInfoSite, "%s", ais);
  auxLoadTileUrls(cn, v, conf);
  const char *host = mxmlNEGetAttr(cn, "HTTP", "proxy_host");
  if (host) {
    snprintf(conf->proxy.host, sizeof conf->proxy.host, "%s", host);
  }
  // The port is held in network byte order. SettingsFill turns it back with ntohs, so the file has
  // the plain number, and 0 is refused.
  if (auxGetLong(cn, "HTTP", "proxy_port", &n) && n >= 1 && n <= 65535) conf->proxy.port = htons((uint16_t)n);
  // The returned text is ours. It either replaces the path in conf, whose former string is freed
  // first, or is freed here when empty, so an empty element keeps the earlier path. The block for
  // EDD works the same way.
  char *text = mxmlNEGetText(cn, "TDBF");
  if (text && *text) {
    free(conf->tide_db_path);
    conf->tide_db_path = text;
  } else {
    free(text);
  }
  text = mxmlNEGetText(cn, "EDD");
  if (text && *text) {
    free(conf->enc_dir);
    conf->enc_dir = text;
  } else {
    free(text);
  }
  ACConfRead(conf, cn);
  POIDLConfRead(conf, cn);
  // Download limits: sizes in MiB, the overall time-out in seconds.
  auxRange(cn, "DL", "grib", 1, 65536, &conf->dl_grib_mb);
  auxRange(cn, "DL", "chart", 1, 65536, &conf->dl_chart_mb);
  auxRange(cn, "DL", "timeout", 1, CONF_DL_TIMEOUT_MAX_S, &conf->dl_timeout_s);
  // The chart update service (its "sources.xml"): an HTTP or HTTPS address; none is built in.
  const char *upd = mxmlNEGetAttr(cn, "UPD", "url");
  // Another scheme or an empty text leaves the former address. The attribute belongs to the tree,
  // so conf gets a copy of its own, which must outlive file->tree.
  if (upd && (strncmp(upd, "http://", 7) == 0 || strncmp(upd, "https://", 8) == 0)) {
    free(conf->update_url);
    conf->update_url = misc_strdup(upd);
  }
  unsigned long long u;
  if (auxGetUnsigned(cn, "ELC", "v", &u)) v->agreementVersion = (uint32_t)u;
  if (auxGetUnsigned(cn, "ELC", "t", &u)) v->agreementTime = u;
  if (auxGetLong(cn, "BCNT", "wp", &n)) v->backupWaypoints = (int32_t)n;
  if (auxGetLong(cn, "BCNT", "rt", &n)) v->backupRoutes = (int32_t)n;
  if (auxGetLong(cn, "BCNT", "trk", &n)) v->backupTracks = (int32_t)n;

}

// Can be called again on the same record: the former tree is freed and the marks are reset first.
// A nonzero result does not mean that nothing was set up. With RC_NOT_FOUND or RC_MALFORMED an
// empty tree is in place, the defaults hold and the settings can be filled and saved.
int SettingsLoad(settings_file_st *file) {
  if (!file || !file->path || !file->conf || !file->values) return RC_BAD_ARGUMENT;
  settings_values_st *v = file->values;
  if (file->tree) mxmlDelete(file->tree);
  file->tree = nullptr;
  file->damaged = 0;
  file->newer = 0;
  file->bad_path[0] = 0;

  int rc = auxReadFile(file);
  // A missing or damaged file goes on with an empty root, so the code below has one path for all
  // cases; rc keeps the original reason for the return.
  if (!file->tree) file->tree = mxmlNewElement(MXML_NO_PARENT, "CMeridel");
  if (!file->tree) return RC_NO_MEMORY;
  mxml_node_t *tree = file->tree;

  long n;
  // A file without VER counts as version 0 and so takes the older reading of CF in auxLoadView.
  v->settingsVersion = 0;
  if (auxGetLong(tree, "VER", "value", &n)) v->settingsVersion = (int32_t)n;
  if (v->settingsVersion > SETTINGS_VERSION) {
    // Written by a newer program: nothing is taken from it, and the save leaves it as it is.
    file->newer = 1;
    return RC_UNSUPPORTED;
  }
  mxml_node_t *cn = mxmlFindElement(tree, tree, "CNautiva", nullptr, nullptr, MXML_DESCEND);
  // Created inside the tree, so the reads below find no attributes and keep the defaults.
  if (!cn) cn = mxmlNewElement(tree, "CNautiva");
  if (!cn) return RC_NO_MEMORY;

  auxLoadView(file, cn);
  auxLoadServices(file, cn);
  // Runs just when both records are given. Its result is not passed on; rc speaks for the settings
  // file alone.
  if (file->nmea && file->ports) SettingsLoadComm(file);
  return rc;
}

// ---- The instrument-link section ----

int SettingsLoadComm(settings_file_st *file) {
  if (!file || !file->tree || !file->values) return RC_BAD_ARGUMENT;
  settings_values_st *v = file->values;
  // Holds a document that was opened here and stays null when the section comes from file->tree.
  // The delete at the end depends on this: it must free what was loaded here and never the section
  // inside the settings tree.
  mxml_node_t *doc = nullptr;
  mxml_node_t *section = mxmlFindElement(file->tree, file->tree, "CDialora", nullptr, nullptr, MXML_DESCEND);
  if (!section && file->conf_dir) {
    char path[1024];
    snprintf(path, sizeof path, "%s/dialora.xml", file->conf_dir);
    FILE *f = fopen(path, "r");
    if (f) {
      doc = auxLoadXml(f);
      fclose(f);
      // A "dialora.xml" that does not parse ends the load with an error, while one that parses but
      // has no CDialora falls through to the built-in section.
      if (!doc) return RC_MALFORMED;
      section = mxmlGetElement(doc) && strcmp(mxmlGetElement(doc), "CDialora") == 0
                    ? doc
                    : mxmlFindElement(doc, doc, "CDialora", nullptr, nullptr, MXML_DESCEND);
      if (!section) {
        mxmlDelete(doc);
        doc = nullptr;
      }
    }
  }
  if (!section) {
    doc = mxmlLoadString(nullptr, defaultDialora, MXML_NO_CALLBACK);
    section = doc;
  }
  if (!section) return RC_BAD_ARGUMENT;
  long n;
  if (auxGetLong(section, "CF", "value", &n)) v->instrumentFlags = (uint32_t)n;
  // Unlike CF above, which keeps its value when absent, a missing or refused HM or PA is set back
  // to 0 and DW to 1. The values of an earlier load do not linger.
  v->hotKeyMode = auxGetLong(section, "HM", "value", &n) && n >= 0 && n <= 5 ? (int32_t)n : 0;
  v->instrumentPaletteIndex = auxGetLong(section, "PA", "value", &n) && n >= 0 && n <= 3 ? (int32_t)n : 0;
  v->dialWidth = auxGetLong(section, "DW", "value", &n) && n >= 0 && n <= 3 ? (int32_t)n : 1;
  // The file holds the period divided by 5: 5 is read as 25, the default, and SettingsSaveComm
  // divides again.
  if (auxGetLong(section, "CPS", "value", &n) && n >= 1 && n <= 999) v->cyclePeriod = (int32_t)n * 5;
  // Stands when the section has no CNmea; the values read above are set even then, and the frames
  // are not loaded.
  int rc = RC_MALFORMED;
  mxml_node_t *cnmea = mxmlFindElement(section, section, "CNmea", nullptr, nullptr, MXML_DESCEND);
  if (cnmea) {
    mxml_node_t *frames = mxmlFindElement(section, section, "CFrameSet", nullptr, nullptr, MXML_DESCEND);
    if (frames) settingsFrames.load(frames);
    // A load_nmea set by the caller takes the place of the standard reader and gets the same three
    // arguments.
    rc = file->load_nmea ? file->load_nmea(cnmea, file->ports, file->nmea)
                         : nmeaLoadConfig(cnmea, file->ports, file->nmea);
  }
  if (doc) mxmlDelete(doc);
  return rc;
}

// One text for the whole program, not one per settings_file_st: loading a second file replaces the
// frames kept from the first.
static char *keptFrameSet;

// Keeps the frames as text and not as nodes, because SettingsLoadComm may delete the document they
// sit in right after this call. The former text is freed, so the last load wins.
int SettingsFramesKeep(mxml_node_t *frameset) {
  free(keptFrameSet);
  keptFrameSet = mxmlSaveAllocString(frameset, MXML_NO_CALLBACK);
  return 0;
}

int SettingsFramesKept(mxml_node_t *frameset) {
  if (!frameset) return RC_BAD_ARGUMENT;
  // The kept text is parsed again on each save, so saving twice works. mxmlAdd takes a child out
  // of its former parent, which is why the loop can ask for the first child until none is left;
  // the emptied element is then deleted. With nothing kept, the frame set stays empty and the call
  // still succeeds.
  mxml_node_t *kept = keptFrameSet ? mxmlLoadStringWhole(keptFrameSet, MXML_OPAQUE_CALLBACK) : nullptr;
  if (!kept) return 0;
  while (mxml_node_t *child = mxmlGetFirstChild(kept)) mxmlAdd(frameset, MXML_ADD_AFTER, MXML_ADD_TO_PARENT, child);
  mxmlDelete(kept);
  return 0;
}

// The pair used by default carries the frames through unchanged. The table is writable, so other
// code can put its own load and save in their place.
settings_frames_st settingsFrames = {SettingsFramesKeep, SettingsFramesKept};

static void auxSetInt(mxml_node_t *node, const char *element, const char *attribute, long value) {
  mxmlNESetAttrf(node, element, attribute, "%ld", value);
}

int SettingsSaveComm(settings_file_st *file) {
  if (!file || !file->tree || !file->values) return RC_BAD_ARGUMENT;
  settings_values_st *v = file->values;
  // Built outside the tree and attached at the very end, so a failure on the way can drop it and
  // leave the former section whole.
  mxml_node_t *section = mxmlNewElement(MXML_NO_PARENT, "CDialora");
  if (!section) return RC_NO_MEMORY;
  mxmlNESetAttrf(section, "CF", "value", "%u", v->instrumentFlags);
  auxSetInt(section, "HM", "value", v->hotKeyMode);
  auxSetInt(section, "PA", "value", v->instrumentPaletteIndex);
  auxSetInt(section, "DW", "value", v->dialWidth);
  auxSetInt(section, "CPS", "value", v->cyclePeriod / 5);
  mxml_node_t *cnmea = mxmlNewElement(section, "CNmea");
  int rc = cnmea ? 0 : RC_NO_MEMORY;
  if (rc == 0 && file->ports && file->nmea) {
    rc = file->save_nmea ? file->save_nmea(cnmea, file->ports, file->nmea)
                         : nmeaSaveConfig(cnmea, file->ports, file->nmea);
  }
  mxml_node_t *frames = rc == 0 ? mxmlNewElement(section, "CFrameSet") : nullptr;
  if (rc == 0 && !frames) rc = RC_NO_MEMORY;
  if (rc != 0) {
    // The section stays as the file had it.
    mxmlDelete(section);
    return rc;
  }
  settingsFrames.save(frames);
  // The former section is looked up and removed before the new one goes in, so the tree never
  // holds two elements of this name.
  mxml_node_t *old = mxmlFindElement(file->tree, file->tree, "CDialora", nullptr, nullptr, MXML_DESCEND);
  if (old) mxmlDelete(old);
  mxmlAdd(file->tree, MXML_ADD_AFTER, MXML_ADD_TO_PARENT, section);
  return 0;
}

// ---- Saving ----

static const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The text comes without the XML declaration, which SettingsWriteText adds. The caller frees it;
// the working buffer of the context is freed here.
char *SettingsTreeText(mxml_node_t *tree) {
  if (!tree) return nullptr;
  mxml_save_ctx_st ctx;
  memset(&ctx, 0, sizeof ctx);
  char *text = mxmlSaveAllocStringCtx(tree, mxmlDefaultSaveCB, &ctx);
  free(ctx.buffer);
  return text;
}

int SettingsWriteText(const char *text, const char *path) {
  if (!text || !path) return RC_BAD_ARGUMENT;
  misc_aside_st aside;
  if (misc_aside_open(&aside, path) != 0) return RC_CREATE;
  // Both writes must succeed. The outcome goes to misc_aside_close, so an incomplete text is not
  // reported as finished. RC_CREATE means the side file could not be opened, RC_FILE that writing
  // or closing failed.
  bool ok = fputs(kDeclaration, aside.f) >= 0 && fputs(text, aside.f) >= 0;
  return misc_aside_close(&aside, path, ok ? 1 : 0) == 0 ? 0 : RC_FILE;
}

int SettingsWriteTree(mxml_node_t *tree, const char *path) {
  if (!tree || !path) return RC_BAD_ARGUMENT;
  char *text = SettingsTreeText(tree);
  if (!text) return RC_NO_MEMORY;
  int rc = SettingsWriteText(text, path);
  free(text);
  return rc;
}

// A null text has the same key as an empty one. The key tells texts apart quickly and gives no
// protection against deliberate changes.
uint64_t SettingsTextKey(const char *text) {
  uint64_t h = 0xcbf29ce484222325ull;  // 64-bit FNV-1a
  for (const unsigned char *p = (const unsigned char *)(text ? text : ""); *p; p++) h = (h ^ *p) * 0x100000001b3ull;
  return h;
}

// The declaration is skipped before hashing, so a file written by SettingsWriteText from some text
// has the same key as SettingsTextKey gives for that text. 0 stands for a file that could not be
// read.
uint64_t SettingsFileKey(const char *path) {
  char *data = nullptr;
  if (!path || misc_readfile(path, &data, nullptr) != 0) return 0;
  const char *text = data;
  if (strncmp(text, kDeclaration, sizeof kDeclaration - 1) == 0) text += sizeof kDeclaration - 1;
  uint64_t key = SettingsTextKey(text);
  free(data);
  return key;
}

// Returns 1 when a leftover was removed and 0 when there was none, so a positive result is not an
// error.
int SettingsRemoveLeftover(const char *path) {
  if (!path) return RC_BAD_ARGUMENT;
  char tmp[1100];
  snprintf(tmp, sizeof tmp, "%s.tmp", path);
  struct stat st;
  // lstat looks at the entry itself, so a symbolic link is judged and unlinked as a link and its
  // target is left alone. A folder of that name is reported and kept.
  if (lstat(tmp, &st) != 0) return 0;
  if (S_ISDIR(st.st_mode)) return RC_EXISTS;
  return unlink(tmp) == 0 ? 1 : RC_FILE;
}

int SettingsFill(settings_file_st *file) {
  if (!file || !file->tree || !file->path || !file->conf || !file->values) return RC_BAD_ARGUMENT;
  if (file->newer) return RC_UNSUPPORTED;
  conf_st *conf = file->conf;
  settings_values_st *v = file->values;
  mxml_node_t *tree = file->tree;
  // Must go with the complete chart_flags written below: a reader that sees a version below 2
  // would add the default bits to them again.
  mxmlNESetAttr(tree, "VER", "value", "2");
  mxml_node_t *cn = mxmlGetElement(tree, "CNautiva");
  if (!cn) return RC_NO_MEMORY;
  auxSetInt(cn, "SC", "value", v->zoomIndex);
  auxSetInt(cn, "STL", "value", conf->track_level);
  auxSetInt(cn, "STI", "value", conf->track_ticks / 5);
  auxSetInt(cn, "STD", "value", conf->previous_tracks);
  auxSetInt(cn, "SRI", "value", conf->recenter_ticks / 5);
  double lon = file->centre_lon, lat = file->centre_lat;
  // Each axis is checked alone. An impossible value is written as 0, because the load would refuse
  // it: a longitude of 190 becomes 0 while the latitude stays.
  if (lon < -180 || lon > 180) lon = 0;
  if (lat < -90 || lat > 90) lat = 0;
  mxmlNESetAttrf(cn, "LL", "x", "%f", lon);
  mxmlNESetAttrf(cn, "LL", "y", "%f", lat);
  mxmlNESetAttrf(cn, "MF", "value", "%u", v->menuFlags);
  mxmlNESetAttrf(cn, "CF", "value", "%u", conf->chart_flags);
  mxmlNESetAttrf(cn, "DF", "value", "%u", conf->display_flags);
  mxmlNESetAttrf(cn, "SF", "value", "%u", conf->show_flags);
  auxSetInt(cn, "CTF", "value", conf->chart_type_flags);
  auxSetInt(cn, "SFA", "value", conf->sfa);
  auxSetInt(cn, "IFA", "value", conf->ifa);
  auxSetInt(cn, "UNITS", "DU", conf->depth_unit);
  auxSetInt(cn, "UNITS", "HU", conf->height_unit);
  auxSetInt(cn, "UNITS", "LU", conf->distance_unit);
  auxSetInt(cn, "UNITS", "PU", conf->position_format);
  auxSetInt(cn, "UNITS", "CU", conf->course_unit);
  auxSetInt(cn, "UNITS", "SU", conf->speed_unit);
  auxSetInt(cn, "ENV_UNITS", "WSU", conf->wind_unit);
  auxSetInt(cn, "ENV_UNITS", "WHU", conf->wave_unit);
  auxSetInt(cn, "ENV_UNITS", "WPU", conf->pressure_unit);
  auxSetInt(cn, "ENV_UNITS", "WTU", conf->temp_unit);
  auxSetInt(cn, "ENV_UNITS", "WRU", conf->rain_unit);
  auxSetInt(cn, "TIME_UNITS", "TZT", conf->time_zone);
  auxSetInt(cn, "TIME_UNITS", "TDZT", conf->tide_time_zone);
  auxSetInt(cn, "TIME_UNITS", "CLU", conf->clock_unit);
  auxSetInt(cn, "PA", "value", conf->palette_index);
  mxmlNESetAttrf(cn, "DC", "value", "%f", conf->depth_contour);
  auxSetInt(cn, "WP", "x", v->windowRect[0]);
  auxSetInt(cn, "WP", "y", v->windowRect[1]);
  auxSetInt(cn, "WP", "w", v->windowRect[2]);
  auxSetInt(cn, "WP", "h", v->windowRect[3]);
  auxSetInt(cn, "WP", "max", v->windowMaximized ? 1 : 0);
  auxSetInt(cn, "WP", "fs", v->windowFullScreen ? 1 : 0);
  // The order of writing differs from the WD_ numbers, so the key is taken by i and not by k. A
  // window that is not open is skipped, and its entry from the loaded file stays in the tree with
  // the last known placement.
  static const int order[WD_COUNT] = {WD_INFO, WD_CHARTS, WD_GRIB, WD_ROUTES, WD_TIDES, WD_POI, WD_AIS, WD_IMAGES};
  for (int k = 0; k < WD_COUNT; k++) {
    int i = order[k];
    if (file->windows[i] && file->window_open[i]) file->windows[i]->SaveData(cn, settingsWindowKeys[i]);
  }
  const gt_envelope_st &g = v->gribArea;
  // Four zeros mean that no area was chosen; nothing is written then, and attributes already in
  // the tree stay.
  if (g.minx != 0 || g.maxx != 0 || g.miny != 0 || g.maxy != 0) {
    mxmlNESetAttrf(cn, "GRIB", "minx", "%f", g.minx);
    mxmlNESetAttrf(cn, "GRIB", "maxx", "%f", g.maxx);
    mxmlNESetAttrf(cn, "GRIB", "miny", "%f", g.miny);
    mxmlNESetAttrf(cn, "GRIB", "maxy", "%f", g.maxy);
  }
  auxSetInt(cn, "GRIB", "f", conf->grib_hide);
  auxSetInt(cn, "GRIB", "keep", v->gribKeepDays);
  if (v->gribService[0]) mxmlNESetAttr(cn, "GRIB", "host", v->gribService);
  auxSetInt(cn, "DL", "grib", conf->dl_grib_mb);
  auxSetInt(cn, "DL", "chart", conf->dl_chart_mb);
  auxSetInt(cn, "DL", "timeout", conf->dl_timeout_s);
  auxSetInt(cn, "IDS", "value", v->imageSource);
  mxmlNESetAttr(cn, "UG", "site", v->userGuideSite);
  mxmlNESetAttr(cn, "GM", "site", v->webMapSite);
  // Written even when empty, as the load accepts an empty name here and so keeps the sounds off in
  // the next run.
  mxmlNESetAttr(cn, "SND", "device", v->soundDevice);
  if (v->aisInfoSite[0]) mxmlNESetAttr(cn, "AISI", "site", v->aisInfoSite);
  for (int i = 0; i < 4; i++)
    if (v->tileUrls[i][0]) mxmlNESetAttr(cn, "ITU", kTileUrlKeys[i], v->tileUrls[i]);
  mxmlNESetAttrf(cn, "HTTP", "f", "%u", conf->proxy.flags);
  // Without a host both attributes are set to null instead of being skipped, because the tree
  // still holds those of the loaded file.
  if (conf->proxy.host[0]) {
    mxmlNESetAttr(cn, "HTTP", "proxy_host", conf->proxy.host);
    auxSetInt(cn, "HTTP", "proxy_port", ntohs(conf->proxy.port));
  } else {
    mxmlNESetAttr(cn, "HTTP", "proxy_host", nullptr);
    mxmlNESetAttr(cn, "HTTP", "proxy_port", nullptr);
  }
  mxml_node_t *e = mxmlGetElement(cn, "TDBF");
  if (e) {
    // A path that is no longer set has its text taken out, or the one from the loaded file would
    // come back at the next start.
    if (conf->tide_db_path) mxmlSetNodeText(e, 0, conf->tide_db_path);
    else mxmlDeleteNodeText(e);
  }
  e = mxmlGetElement(cn, "EDD");
  if (e) {
    if (conf->enc_dir) mxmlSetNodeText(e, 0, conf->enc_dir);
    else mxmlDeleteNodeText(e);
  }
  mxmlNESetAttrf(cn, "ELC", "v", "%u", v->agreementVersion);
  mxmlNESetAttrf(cn, "ELC", "t", "%llu", v->agreementTime);
  auxSetInt(cn, "BCNT", "wp", v->backupWaypoints);
  auxSetInt(cn, "BCNT", "rt", v->backupRoutes);
  auxSetInt(cn, "BCNT", "trk", v->backupTracks);
  // A failure here is not passed on: the section then stays as it was in the tree, and the other
  // settings can still be saved.
  SettingsSaveComm(file);
  return 0;
}

int SettingsSave(settings_file_st *file) {
  int rc = SettingsFill(file);
  return rc != 0 ? rc : SettingsWriteTree(file->tree, file->path);
}

// Frees just the tree. The conf, values and windows belong to the caller and must be released
// there; the null pointer lets this be called twice or be followed by another load.
void SettingsFree(settings_file_st *file) {
  if (!file) return;
  if (file->tree) mxmlDelete(file->tree);
  file->tree = nullptr;
}
