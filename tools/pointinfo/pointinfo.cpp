// nv-pointinfo: the point-information window's rows and decisions as JSON lines, for a settings folder's chart index, a text file or a link.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/conf.h"
#include "base/rc.h"
#include "charts/cellmgr.h"
#include "charts/cellscan.h"
#include "charts/cellsel.h"
#include "charts/celltype.h"
#include "charts/grid.h"
#include "s57/printschema.h"
#include "s57/s57cell.h"
#include "s57/s57kind.h"
#include "s57/s57query.h"
#include "uirules/inforules.h"
#include "uirules/textrules.h"

namespace {

// Each run carries out one command. main picks it from the arguments, and the command prints its
// result on standard output and returns the exit status: 0 for success, 1 after a {"rc": N} line,
// 2 for wrong usage. Commands on a settings folder open a local Charts, which loads the chart
// index and frees the database when the command returns. Of these, add and off|on write the index
// back, while charts and objects only query it. The text and link commands run before any chart
// tables are set up.
int usage() {
  fprintf(stderr,
          "usage: nv-pointinfo DIR charts LON LAT          the charts at the point (chart index of settings folder DIR)\n"
          "       nv-pointinfo DIR objects LON LAT [SCALE] the objects the list view shows at the point\n"
          "       nv-pointinfo DIR add CHART...            adds chart files to the folder's chart index\n"
          "       nv-pointinfo DIR off|on NAME...          switches the named charts off or on\n"
          "       nv-pointinfo text FILE                   the text viewer's title and text of the file\n"
          "       nv-pointinfo link TARGET                 what a click on the link does\n");
  return 2;
}

void jsonText(std::string &out, const char *s, size_t n) {
  out += '"';
  for (size_t i = 0; i < n; i++) {
    // Unsigned, because a UTF-8 byte such as 0xC2 could be negative as a plain char and would then
    // pass the c < 0x20 test.
    unsigned char c = (unsigned char)s[i];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += (char)c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7F) {
      char b[8];
      snprintf(b, sizeof b, "\\u%04x", c);
      out += b;
    } else {
      out += (char)c;
    }
  }
  out += '"';
}
void jsonText(std::string &out, const char *s) { jsonText(out, s ? s : "", s ? strlen(s) : 0); }

int fail(int rc) {
  printf("{\"rc\": %d}\n", rc);
  return 1;
}

bool parseDouble(const char *text, double *out) {
  char *end = nullptr;
  double v = strtod(text, &end);
  // Refuses empty text, trailing characters ("12x"), "nan", "inf" and overflow such as "1e999";
  // *out is then left as it was.
  if (!end || end == text || *end || !isfinite(v)) return false;
  *out = v;
  return true;
}

int doText(const char *path) {
  text_view_st v;
  memset(&v, 0, sizeof v);
  int rc = TextViewLoad(path, &v);
  // RC_NOT_FOUND is not a failure here: whatever title and text the view holds are still printed,
  // a null text as "".
  if (rc != RC_OK && rc != RC_NOT_FOUND) {
    TextViewFree(&v);
    return fail(rc);
  }
  std::string out = "{\"title\": ";
  jsonText(out, v.title);
  out += ", \"text\": ";
  jsonText(out, v.text ? v.text : "", v.text ? v.text_len : 0);
  out += "}\n";
  fwrite(out.data(), 1, out.size(), stdout);
  TextViewFree(&v);
  return 0;
}

int doLink(const char *target) {
  const char *path = nullptr;
  int what = InfoLinkDecide(target, &path);
  std::string out = "{\"action\": ";
  if (what == INFO_LINK_VIEWER) {
    out += "\"viewer\", \"path\": ";
    jsonText(out, path);
  } else if (what == INFO_LINK_BROWSER) {
    out += "\"browser\", \"url\": ";
    jsonText(out, target);
  } else {
    // A refused link is an answer, not an error, so the exit status stays 0.
    out += "\"refused\"";
  }
  out += "}\n";
  fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

// The chart database of a settings folder, set up as the program does at start-up.
struct Charts {
  conf_st conf;
  grid_st grid;
  cell_mgr_st db;
  std::string index;
  bool ready = false;

  int open(const char *dir, double lat, int scale) {
    memset(&conf, 0, sizeof conf);
    memset(&grid, 0, sizeof grid);
    memset(&db, 0, sizeof db);
    conf.touch_1 = 10;
    conf.depth_unit = 1;
    conf.height_unit = 4;
    conf.distance_unit = 1;
    conf.speed_unit = 3;
    conf.position_format = 2;
    conf.cell_keep_passes = 2;
    conf.lat_limit = 85;
    grid.tile_w = grid.tile_h = 256;
    grid.dpi = 96;
    grid.scale = scale;
    grid.ref_lat = lat;
    // Needs the tile size, dpi, scale and reference latitude set above, and must run before the
    // database receives the grid.
    S57GridScale(&grid);
    int rc = CellMgrInit(&db, &conf, &grid);
    if (rc) return rc;
    // Set only once CellMgrInit has succeeded, so the destructor skips a database that was never
    // set up but still frees one whose index failed to load.
    ready = true;
    index = std::string(dir) + "/zqindex.dat";
    rc = CellMgrLoad(&db, index.c_str());
    // A folder without an index counts as an empty one. The path is stored as a heap copy owned by
    // the database, replacing any earlier one.
    if (rc == RC_NOT_FOUND) {
      free(db.index_path);
      db.index_path = strdup(index.c_str());
      return RC_OK;
    }
    if (rc) return rc;
    return CellMgrGetMods(&db, nullptr, nullptr);
  }
  ~Charts() {
    if (ready) CellMgrFree(&db);
  }
};

int doCharts(const char *dir, double lon, double lat) {
  Charts c;
  int rc = c.open(dir, lat, 50000);
  if (rc) return fail(rc);
  int count = 0;
  int *cells = CellMgrGetLL(&c.db, &count, lon, lat);
  std::string out;
  for (int i = 0; i < count; i++) {
    info_chart_row_st row;
    // A nonzero result skips the chart, so row is read only after it was filled.
    if (InfoChartRow(CellMgrGetCell(&c.db, cells[i]), -1, c.conf.chart_type_flags, &row)) continue;
    out += "{\"name\": ";
    jsonText(out, row.name);
    out += ", \"scale\": ";
    jsonText(out, row.scale);
    out += ", \"format\": ";
    jsonText(out, row.format);
    out += ", \"status\": ";
    jsonText(out, row.status);
    out += "}\n";
  }
  free(cells);
  fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

// Mercator northing for a sphere of radius 1, from degrees: 0 at the equator, about 1.317 at 60.
double mercY(double lat) { return atanh(sin(lat * M_PI / 180)); }

int doObjects(const char *dir, double lon, double lat, int scale) {
  Charts c;
  int rc = c.open(dir, lat, scale);
  if (rc) return fail(rc);
  // The tile under the point loads the data of the charts there, as drawing does.
  tile_st tile;
  memset(&tile, 0, sizeof tile);
  double d = 0.001;
  // A box 0.002 degrees wide and high around the point, x in radians and y in Mercator units. At
  // longitude 10, x runs from about 0.174516 to 0.174550.
  tile.env = gt_envelope_st{(lon - d) * M_PI / 180, mercY(lat - d), (lon + d) * M_PI / 180, mercY(lat + d)};
  CellMgrGetTile(&c.db, &tile);
  tile_layer_st *layers = (tile_layer_st *)tile.layers.items;
  for (int i = 0; i < tile.layers.count; i++) {
    // Only layers with LAYER_REF carry a reference to give back; dropping one for another layer
    // would unbalance its count.
    if (!(layers[i].flags & LAYER_REF)) continue;
    if (layers[i].cell) CellInfoRefDown(layers[i].cell);
    if (layers[i].image) ImgInfoRefDown(layers[i].image);
  }
  free(tile.layers.items);
  int queried = -1;
  oset_print_st *set = CellQueryLL(&c.db, 0, &queried, lon, lat);
  if (!set) return 0;  // no chart answers, or a raster chart: the list shows nothing new
  std::string out;
  obj_print_st *o = (obj_print_st *)set->objs.items;
  for (int i = 0; i < set->objs.count; i++) {
    bool child = (o[i].flags & OPRINT_SUB) != 0;
    std::string name = child ? " \xC2\xBB " : "";
    name += o[i].class_name ? o[i].class_name : "";
    out += "{\"name\": ";
    jsonText(out, name.c_str());
    out += child ? ", \"child\": true" : ", \"child\": false";
    // Pairs in an array, not an object, keep their order and allow a name to occur twice.
    out += ", \"attrs\": [";
    for (int k = 0; k < o[i].pair_count; k++) {
      if (k) out += ", ";
      out += "[";
      jsonText(out, o[i].pairs[k].name);
      out += ", ";
      jsonText(out, o[i].pairs[k].value);
      out += "]";
    }
    out += "]}\n";
  }
  S57FreeObjSetPrint(set);
  free(set);
  fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

int doAdd(const char *dir, int n, char **paths) {
  Charts c;
  int rc = c.open(dir, 0, 50000);
  if (rc) return fail(rc);
  CellMgrFreeDb(&c.db);
  for (int i = 0; i < n; i++) {
    // The first chart that fails ends the command without CellMgrSave, even if earlier ones were
    // added. The rebuild still runs on that path.
    rc = CellMgrAddCell(&c.db, paths[i], CELLMGR_ADD_REPLACE, nullptr, nullptr, nullptr);
    if (rc) {
      CellMgrRebuildDb(&c.db);
      return fail(rc);
    }
  }
  CellMgrRebuildDb(&c.db);
  rc = CellMgrSave(&c.db);
  return rc ? fail(rc) : 0;
}

int doOnOff(const char *dir, bool off, int n, char **names) {
  Charts c;
  int rc = c.open(dir, 0, 50000);
  if (rc) return fail(rc);
  std::vector<int> cells;
  for (int i = 0; i < n; i++) {
    int k = CellMgrFindCell(&c.db, names[i], 0);
    // All names are looked up before any chart is switched, so one unknown name leaves every chart
    // as it was.
    if (k < 0) return fail(k);
    cells.push_back(k);
  }
  InfoCellsSetOff(&c.db, cells.data(), (int)cells.size(), off);
  rc = CellMgrSave(&c.db);
  return rc ? fail(rc) : 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && !strcmp(argv[1], "text")) return doText(argv[2]);
  if (argc == 3 && !strcmp(argv[1], "link")) return doLink(argv[2]);
  if (argc < 4) return usage();
  const char *dir = argv[1], *cmd = argv[2];
  S57RegisterChartKind();
  BSBRegisterChartKind();
  if (S57InitLoad() || S57PrioInit() || S57QueryInit()) return fail(RC_NO_MEMORY);
  // Commands return 0 or 1, so -1000 still standing at the end means none matched, and usage is
  // printed after the cleanup.
  int rc = -1000;
  double lon = 0, lat = 0;
  if (!strcmp(cmd, "add")) {
    rc = doAdd(dir, argc - 3, argv + 3);
  } else if (!strcmp(cmd, "off") || !strcmp(cmd, "on")) {
    rc = doOnOff(dir, !strcmp(cmd, "off"), argc - 3, argv + 3);
  } else if (argc < 5 || !parseDouble(argv[3], &lon) || !parseDouble(argv[4], &lat) || fabs(lon) > 180 ||
             fabs(lat) > 90) {
    // Coordinates are checked before the command name, so an unknown command with a bad point also
    // reports RC_MALFORMED.
    rc = fail(RC_MALFORMED);
  } else if (!strcmp(cmd, "charts") && argc == 5) {
    rc = doCharts(dir, lon, lat);
  } else if (!strcmp(cmd, "objects") && (argc == 5 || argc == 6)) {
    // atoi gives 0 for text that is no number, which the next line refuses along with negative
    // scales.
    int scale = argc == 6 ? atoi(argv[5]) : 50000;
    rc = scale > 0 ? doObjects(dir, lon, lat, scale) : fail(RC_BAD_ARGUMENT);
  }
  S57QueryFree();
  S57PrioFree();
  S57FreeLoad();
  return rc == -1000 ? usage() : rc;
}
