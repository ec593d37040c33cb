// nv-poi: imports POI files into DIR/poi.db, prints the database, the cell tree and single POIs as JSON lines, and talks to the community service.
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/net.h"
#include "base/rc.h"
#include "base/tls.h"
#include "base/xml.h"
#include "poi/acclient.h"
#include "poi/poi.h"

#include "tools/common/jsonout.h"

namespace {

std::string Json(const char *s) { return ToolJsonText(s); }

// 17 significant digits are enough for any double to read back as the same value.
std::string Real(double d) {
  char b[40];
  snprintf(b, sizeof b, "%.17g", d);
  return b;
}

// Only a negative rc is printed as it is; any other value goes out as RC_BAD_ARGUMENT. The
// returned 1 is the exit status, so commands can write out = Fail(rc).
int Fail(int rc) {
  printf("{\"rc\": %d}\n", rc < 0 ? rc : RC_BAD_ARGUMENT);
  return 1;
}

int Usage() {
  fprintf(stderr,
          "usage: nv-poi [--service URL] [--bulk URL] DIR import FILE [SOURCE] | query W S E N | dump SOURCE ID |\n"
          "  pages SOURCE ID | tree | erase SOURCE | update SOURCE [URL...] | ac-login SOURCE USER (password on\n"
          "  standard input) | ac-post SOURCE ID TITLE TEXT [RATING...] | ac-sync SOURCE\n");
  return 2;
}

// A source by id or name; null when none.
poi_source *FindSource(poi_mgr_st *m, const char *arg) {
  char *end;
  long id = strtol(arg, &end, 10);
  // The argument counts as an id only when all of it is a number: "12" is an index into sources,
  // while "12a" is looked up as a name. An id out of range gives null and is not tried as a name,
  // so a source whose name is a plain number is reached by its id only.
  if (end != arg && !*end) return id >= 0 && id < m->source_count ? m->sources[id] : nullptr;
  return auxPOIFindSourceByName(m, arg);
}

// Takes the text only when strtod used all of it and at least one character. The last comparison
// turns away NaN, which is not equal to itself.
bool Num(const char *s, double *d) {
  char *end;
  *d = strtod(s, &end);
  return end != s && !*end && *d == *d;
}

std::string Value(const poi_attr_st *v) {
  // The type decides which member of v->v holds the value, so a new type needs its case here;
  // until then it prints as null.
  switch (v->type) {
    case POI_AT_STR: case POI_AT_URL: return Json(v->v.text);
    case POI_AT_INT: case POI_AT_ENUM: case POI_AT_ICON: return std::to_string(v->v.i);
    case POI_AT_TIME: case POI_AT_DATE: return std::to_string((long long)v->v.t);
    case POI_AT_REAL: case POI_AT_LAT: case POI_AT_LON: return Real(v->v.d);
    case POI_AT_MENUM: {
      std::string r = "[";
      for (int i = 0; i < v->count; i++) r += (i ? ", " : "") + std::to_string(v->v.menum[i]);
      return r + "]";
    }
    default: return "null";
  }
}

// Quadrant path of a leaf from the root, for depth-first order.
std::string Path(const poi_cell_st *c) {
  double minx = -180, miny = -90, maxx = 180, maxy = 90;
  // The centre of the cell is followed down the tree, not a corner. Corners lie on the split
  // lines, where the side would be unclear, while the centre of a smaller cell is strictly inside
  // one quadrant.
  double cx = (c->minx + c->maxx) / 2, cy = (c->miny + c->maxy) / 2;
  std::string p;
  for (int d = 0; d < c->depth; d++) {
    double mx = (minx + maxx) / 2, my = (miny + maxy) / 2;
    // Bit 1 stands for the east half and bit 2 for the north half. The cell from 0 to 90 east and
    // 0 to 45 north at depth 2 has its centre at 45, 22.5. The first split at 0, 0 gives 3, the
    // second at 90, 45 gives 0, so the path is "30".
    int q = (cx >= mx ? 1 : 0) + (cy >= my ? 2 : 0);
    p += (char)('0' + q);
    if (q & 1) minx = mx; else maxx = mx;
    if (q & 2) miny = my; else maxy = my;
  }
  return p;
}

// The community settings of DIR/nautiva.xml, when the file has them.
void ReadSettings(const std::string &dir, conf_st *conf) {
  FILE *f = fopen((dir + "/nautiva.xml").c_str(), "r");
  // A missing file is no error. conf then keeps what the caller put in it, as it does when the
  // file cannot be parsed or lacks the element.
  if (!f) return;
  // The opaque callback keeps each text as one string, where the default would split it into words
  // at white space.
  mxml_node_t *doc = mxmlLoadFileWhole(f, MXML_OPAQUE_CALLBACK);
  fclose(f);
  if (!doc) return;
  mxml_node_t *root = mxmlFindElement(doc, doc, "CMeridel", nullptr, nullptr, MXML_DESCEND);
  if (root) ACConfRead(conf, root);
  mxmlDelete(doc);
}

// Refuses a value that does not fit instead of cutting it, since a shortened URL would point
// elsewhere. A field of 8 bytes takes up to 7 characters plus the terminator. An empty value is
// refused too.
bool SetUrl(char *field, size_t size, const char *v) {
  if (!v || !*v || strlen(v) >= size) return false;
  snprintf(field, size, "%s", v);
  return true;
}

// The password: one line of standard input without its line end.
std::string ReadPassword() {
  std::string pw;
  // An int, because EOF must stay distinct from every byte value, 0xFF included.
  int c;
  while ((c = getchar()) != EOF && c != '\n') pw += (char)c;
  // Input with CR LF line ends would otherwise leave the CR as the last character of the password.
  if (!pw.empty() && pw.back() == '\r') pw.pop_back();
  return pw;
}

long long Count(poi_mgr_st *m, const std::string &table) {
  sqlite3_stmt *st = nullptr;
  long long n = 0;
  // A table name cannot be bound as an SQL parameter, so it is joined into the text. Pass only
  // names built by the program, as CmdAcSync does, never an argument from the command line.
  std::string sql = "select count(*) from " + table + ";";
  // When the table does not exist, prepare fails and the count stays 0. Callers therefore cannot
  // tell a missing table from an empty one.
  if (sqlite3_prepare_v2(m->db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    n = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return n;
}

// Imports FILE, into SOURCE when given; the result, and what was stored when it failed.
int CmdImport(poi_mgr_st *mgr, int argc, char **argv) {
  int rc = 0, out = 0;
  // -1 is passed on when no SOURCE is given. info.source is what gets printed, so the output names
  // the source that the loader reported.
  int source = -1;
  // The five are program, DIR, import, FILE and SOURCE. A SOURCE that is not found ends the
  // command before anything is loaded.
  if (argc == 5) {
    poi_source *s = FindSource(mgr, argv[4]);
    if (!s) return Fail(RC_NOT_FOUND);
    source = s->id;
  }
  poi_load_info_st info;
  rc = POILoadFileXMLInfo(mgr, argv[3], source, nullptr, nullptr, &info);
  if (rc) {
    // What was stored and what failed, in words as the POI window tells it.
    char text[400];
    POILoadInfoText(rc, &info, text, (int)sizeof text);
    printf("{\"rc\": %d, \"source\": %d, \"done\": %d, \"stored\": %d, \"skipped\": %d, \"line\": %d, "
           "\"message\": %s}\n",
           rc, info.source, info.done, info.stored, info.skipped, info.line, Json(text).c_str());
    out = 1;
  } else {
    printf("{\"rc\": 0, \"source\": %d, \"done\": %d}\n", info.source, info.done);
  }
  return out;
}

// The POIs of the box W S E N, by source and id.
int CmdQuery(poi_mgr_st *mgr, int, char **argv) {
  int rc = 0, out = 0;
  double w, s, e, n;
  if (!Num(argv[3], &w) || !Num(argv[4], &s) || !Num(argv[5], &e) || !Num(argv[6], &n)) {
    out = Fail(RC_BAD_ARGUMENT);
  } else {
    // A cell of its own on the stack, not one of mgr->cells, so the query leaves the tree's cells
    // alone. It is zeroed first, because only the box and the index are set here.
    poi_cell_st cell;
    memset(&cell, 0, sizeof cell);
    cell.minx = w; cell.miny = s; cell.maxx = e; cell.maxy = n;
    cell.index = -1;
    poi_cell_st *cells[1] = {&cell};
    // Loading is done under cell_lock, as in CmdTree. Sorting and printing need no lock, since
    // they work on the local cell.
    pthread_mutex_lock(&mgr->cell_lock);
    rc = POILoadCellFromDB(mgr, cells, 1, 1);
    pthread_mutex_unlock(&mgr->cell_lock);
    if (rc) {
      out = Fail(rc);
    } else {
      std::vector<poi_min_st *> v;
      // The vector holds pointers into cell.pois, so only the pointers move when sorting. The cell
      // must not be freed before the printing is done.
      for (int i = 0; i < cell.count; i++) v.push_back(&cell.pois[i]);
      std::sort(v.begin(), v.end(), [](const poi_min_st *a, const poi_min_st *b) {
        return a->source != b->source ? a->source < b->source : a->id < b->id;
      });
      for (poi_min_st *m : v)
        printf("{\"source\": %d, \"id\": %u, \"lat\": %s, \"lon\": %s, \"type\": %u, \"icon\": %d, \"oc\": %d, "
               "\"name\": %s}\n",
               m->source, m->id, Real(m->lat).c_str(), Real(m->lon).c_str(), m->type, m->icon, m->oc,
               Json(m->name).c_str());
    }
    POIFreeCell(&cell);
  }
  return out;
}

// The POI named by the arguments SOURCE ID: *src := the source (null when none); the POI
// loaded from the database (caller frees), null when there is none or ID is no number.
poi_st *ArgPoi(poi_mgr_st *mgr, char **argv, poi_source **src) {
  *src = FindSource(mgr, argv[3]);
  char *end;
  long id = strtol(argv[4], &end, 10);
  // The source is tested first, so a null one is never passed to the loader. An ID with other
  // characters after the digits gives null, not the POI of its leading number.
  return *src && end != argv[4] && !*end ? POILoadFromDB(mgr, *src, (int32_t)id, 0) : nullptr;
}

// One POI with its records and values.
int CmdDump(poi_mgr_st *mgr, int, char **argv) {
  int out = 0;
  poi_source *src = nullptr;
  poi_st *p = ArgPoi(mgr, argv, &src);
  // The order matters, as each test relies on the one before. No source means not found, a null
  // POI means a bad ID or a failed load, and a POI without records is reported as not found.
  if (!src) out = Fail(RC_NOT_FOUND);
  else if (!p) out = Fail(RC_MALFORMED);
  else if (!p->record_count) out = Fail(RC_NOT_FOUND);
  else {
    std::string r = "{\"source\": " + std::to_string(p->source) + ", \"id\": " + std::to_string(p->id) +
                    ", \"name\": " + Json(p->name) + ", \"lat\": " + Real(p->lat) + ", \"lon\": " + Real(p->lon) +
                    ", \"type\": " + std::to_string(p->type) + ", \"icon\": " + std::to_string(p->icon) +
                    ", \"oc\": " + std::to_string(p->oc) + ", \"rating\": " + std::to_string(p->rating) +
                    ", \"ratings\": " + std::to_string(p->ratings) + ", \"records\": [";
    for (int k = 0; k < p->record_count; k++) {
      poi_record_st *rec = &p->records[k];
      std::vector<poi_attr_st *> vals;
      for (int i = 0; i < rec->count; i++) {
        int32_t a = rec->values[i].id;
        // The id is used as an index into src->attrs, here and when the name is printed, so 0,
        // negative ids and ids past the end must be dropped first. Attributes flagged POI_AF_EXT
        // are left out of the dump.
        if (a > 0 && a < src->attr_count && !(src->attrs[a].type & POI_AF_EXT)) vals.push_back(&rec->values[i]);
      }
      // Sorted by attribute id for a fixed order of keys. The stable sort keeps several values of
      // one attribute in the order in which the record holds them.
      std::stable_sort(vals.begin(), vals.end(), [](const poi_attr_st *a, const poi_attr_st *b) { return a->id < b->id; });
      r += std::string(k ? ", " : "") + "{\"table\": " + std::to_string(rec->table) + ", \"id\": " +
           std::to_string(rec->id) + ", \"values\": {";
      for (size_t i = 0; i < vals.size(); i++)
        r += (i ? ", " : "") + Json(src->attrs[vals[i]->id].name) + ": " + Value(vals[i]);
      r += "}}";
    }
    printf("%s]}\n", r.c_str());
  }
  if (p) {
    // POIFreePOI releases what the POI holds, and free then releases the struct that the loader
    // returned. This also runs when the POI had no records.
    POIFreePOI(p);
    free(p);
  }
  return out;
}

// The HTML pages of one POI.
int CmdPages(poi_mgr_st *mgr, int, char **argv) {
  int out = 0;
  poi_source *src = nullptr;
  poi_st *p = ArgPoi(mgr, argv, &src);
  // Pages are made only for a POI that has records. A null pg with records present thus means that
  // POIToHtml gave nothing, which the last test below reports.
  poi_pages_st *pg = p && p->record_count ? POIToHtml(p, mgr, 0) : nullptr;
  if (!src) out = Fail(RC_NOT_FOUND);
  else if (!p) out = Fail(RC_MALFORMED);
  else if (!p->record_count) out = Fail(RC_NOT_FOUND);
  else if (!pg) out = Fail(RC_MALFORMED);
  else
    for (int i = 0; i < pg->count; i++) printf("{\"page\": %d, \"html\": %s}\n", i, Json(pg->pages[i]).c_str());
  POIFreePages(pg);
  if (p) {
    POIFreePOI(p);
    free(p);
  }
  return out;
}

// The leaves of the cell tree in depth-first order with their counts.
int CmdTree(poi_mgr_st *mgr, int, char **) {
  int out = 0;
  std::vector<std::pair<std::string, poi_cell_st *>> leaves;
  for (int i = 0; i < mgr->cell_count; i++)
    if (mgr->cells[i]) leaves.push_back({Path(mgr->cells[i]), mgr->cells[i]});
  // No leaf lies inside another, so no path is the start of another one, and plain string order is
  // the depth-first order: "03" comes before "1", and "1" before "20".
  std::sort(leaves.begin(), leaves.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  // Counts: the leaves are loaded only for this listing.
  for (auto &l : leaves) {
    poi_cell_st *c = l.second;
    poi_cell_st *one[1] = {c};
    pthread_mutex_lock(&mgr->cell_lock);
    int r = POILoadCellFromDB(mgr, one, 1, 0);
    pthread_mutex_unlock(&mgr->cell_lock);
    if (r) {
      out = Fail(r);
      // Leaves printed before the failure stay in the output, followed by the rc line. A reader
      // must look for that line or at the exit status.
      break;
    }
    printf("{\"depth\": %d, \"w\": %s, \"s\": %s, \"e\": %s, \"n\": %s, \"count\": %d, \"scale\": %d}\n", c->depth,
           Real(c->minx).c_str(), Real(c->miny).c_str(), Real(c->maxx).c_str(), Real(c->maxy).c_str(), c->count,
           c->scale);
    // Gives back the leaf's data before the next one is loaded, so the listing does not hold the
    // POIs of the whole tree at once. It comes after the printing, which reads count.
    POIFreeCellData(c);
  }
  return out;
}

// Erases the POIs of SOURCE.
int CmdErase(poi_mgr_st *mgr, int, char **argv) {
  int rc = 0, out = 0;
  poi_source *src = FindSource(mgr, argv[3]);
  rc = src ? POIDBErase(mgr, src) : RC_NOT_FOUND;
  if (rc) out = Fail(rc);
  else printf("{\"rc\": 0}\n");
  return out;
}

// Downloads the data of SOURCE from the URLs.
int CmdUpdate(poi_mgr_st *mgr, int argc, char **argv) {
  int rc = 0, out = 0;
  // The network and TLS layers are set up only in the commands that go online, and before their
  // first request. A new command of that kind needs both calls.
  net_init();
  ussl_init();
  poi_source *src = FindSource(mgr, argv[3]);
  poi_dl_info_st list;
  memset(&list, 0, sizeof list);
  // One slot more than there are URLs, so the list ends with a null. With argc 6 there are two
  // URLs and three slots; with argc 4 the list is just the null. calloc also leaves null in the
  // slots not reached when a strdup fails.
  list.urls = (char **)calloc((size_t)(argc - 4 + 1), sizeof(char *));
  rc = list.urls ? 0 : RC_NO_MEMORY;
  for (int i = 4; i < argc && !rc; i++)
    if (!(list.urls[i - 4] = strdup(argv[i]))) rc = RC_NO_MEMORY;
  if (!rc) rc = src ? POIDLGetData(mgr, src, &list, nullptr, nullptr) : RC_NOT_FOUND;
  POIDLFree(&list);
  if (rc) out = Fail(rc);
  else printf("{\"rc\": 0, \"source\": %d, \"update_ts\": %llu}\n", src->id, (unsigned long long)src->update_ts);
  return out;
}

// Logs in to the community service (the password on standard input).
int CmdAcLogin(poi_mgr_st *mgr, int, char **argv) {
  int rc = 0;
  net_init();
  ussl_init();
  poi_source *src = FindSource(mgr, argv[3]);
  std::string pw = ReadPassword();
  rc = src ? ACRequestAuth(mgr, src, argv[4], pw.c_str(), nullptr, nullptr) : RC_NOT_FOUND;
  // Wipes the password once the request is done. explicit_bzero is used because a plain memset
  // before the string's end of life may be optimised away.
  if (!pw.empty()) explicit_bzero(&pw[0], pw.size());
  ac_account_st *a = src ? (ac_account_st *)src->account : nullptr;
  // Asked after the login attempt, so need_auth tells the state that the login left behind. The
  // result line is printed on failure as well.
  int need = src ? ACNeedAuth(mgr, src) : RC_NOT_FOUND;
  printf("{\"rc\": %d, \"need_auth\": %d, \"uid\": %lld}\n", rc, need, a ? (long long)a->uid : 0LL);
  return rc ? 1 : 0;
}

// Posts a review of one POI.
int CmdAcPost(poi_mgr_st *mgr, int argc, char **argv) {
  int rc = 0;
  net_init();
  ussl_init();
  poi_source *src = nullptr;
  poi_st *p = ArgPoi(mgr, argv, &src);
  ac_review_st r;
  // The result line and ACFreeReview use r on every path, also when no review was ever filled in,
  // so it must start as all zeros.
  memset(&r, 0, sizeof r);
  if (!src) rc = RC_NOT_FOUND;
  else if (!p || !p->record_count) rc = RC_NOT_FOUND;
  else rc = ACPOI2Review(mgr, src, p, &r);
  // Optional ratings start at argv[7] and fill the slots in order: argv[7] is overall and argv[9]
  // is holding. The upper limit of 14 arguments in kCommands keeps i - 7 within the seven slots;
  // raise both together.
  for (int i = 7; i < argc && !rc; i++) {
    char *end;
    long v = strtol(argv[i], &end, 10);
    // A rating must be a whole number from 0 to 5. A bad one sets rc, which ends the loop and
    // keeps the review from being posted.
    if (end == argv[i] || *end || v < 0 || v > 5) rc = RC_BAD_ARGUMENT;
    int32_t *slots[7] = {&r.overall, &r.current, &r.holding, &r.wind, &r.wake, &r.scenery, &r.shopping};
    *slots[i - 7] = (int32_t)v;
  }
  if (!rc) {
    // ACPOI2Review may have filled in title and text already, so these are freed before being
    // replaced. The new ones are heap copies because ACFreeReview releases them, which must not
    // happen to argv strings.
    free(r.title);
    free(r.text);
    r.title = strdup(argv[5]);
    r.text = strdup(argv[6]);
    rc = ACPostReview(mgr, src, &r, nullptr, nullptr);
  }
  printf("{\"rc\": %d, \"review_id\": %d, \"reason\": %s}\n", rc, r.review_id, Json(r.reason).c_str());
  ACFreeReview(&r);
  if (p) {
    POIFreePOI(p);
    free(p);
  }
  return rc ? 1 : 0;
}

// Synchronises the community source.
int CmdAcSync(poi_mgr_st *mgr, int, char **argv) {
  int rc = 0;
  net_init();
  ussl_init();
  poi_source *src = FindSource(mgr, argv[3]);
  rc = src ? ACDownloadData(mgr, src, nullptr, nullptr) : RC_NOT_FOUND;
  ac_account_st *a = src ? (ac_account_st *)src->account : nullptr;
  // Table names are made from the source id: for id 3 the counts come from st3n0 and st3n1. They
  // are read after the download, so they show what is stored now, even when the download failed.
  std::string t = src ? "st" + std::to_string(src->id) : "";
  printf("{\"rc\": %d, \"pois\": %lld, \"reviews\": %lld, \"ts\": %lld}\n", rc,
         src ? Count(mgr, t + "n0") : 0LL, src ? Count(mgr, t + "n1") : 0LL, a ? (long long)a->ts : 0LL);
  return rc ? 1 : 0;
}

// The commands after DIR: name, the argument counts they take (program name included) and the
// command, which prints its result and gives the exit status.
struct poi_cmd_st {
  const char *name;
  // The limits count the program name, DIR and the command as well: query takes four numbers,
  // hence 7. The commands read argv by fixed index without checking argc again, so these limits
  // are what keeps them inside the array.
  int min_argc, max_argc;
  int (*run)(poi_mgr_st *mgr, int argc, char **argv);
};
const poi_cmd_st kCommands[] = {
    {"import", 4, 5, CmdImport},
    {"query", 7, 7, CmdQuery},
    {"dump", 5, 5, CmdDump},
    {"pages", 5, 5, CmdPages},
    {"tree", 3, 3, CmdTree},
    {"erase", 4, 4, CmdErase},
    {"update", 4, INT_MAX, CmdUpdate},
    {"ac-login", 5, 5, CmdAcLogin},
    {"ac-post", 7, 14, CmdAcPost},
    {"ac-sync", 4, 4, CmdAcSync},
};

}  // namespace

int main(int argc, char **argv) {
  conf_st conf;
  memset(&conf, 0, sizeof conf);
  // Options first: the service addresses.
  const char *service = nullptr, *bulk = nullptr;
  std::vector<char *> args = {argv[0]};
  for (int i = 1; i < argc; i++) {
    // The options may stand anywhere. Both they and their values are left out of args, so that DIR
    // is argv[1] and the command argv[2] afterwards.
    if ((strcmp(argv[i], "--service") == 0 || strcmp(argv[i], "--bulk") == 0) && i + 1 < argc) {
      (argv[i][2] == 's' ? service : bulk) = argv[i + 1];
      i++;
    } else {
      args.push_back(argv[i]);
    }
  }
  // argc is taken before the closing null is added, so the null is not counted. argv then points
  // into args, which must not grow any more.
  argc = (int)args.size();
  args.push_back(nullptr);
  argv = args.data();
  if (argc < 3) return Usage();
  std::string dir = argv[1], cmd = argv[2];
  std::string db = dir + "/poi.db", user = dir + "/poi/source.xml";
  // NV_POI_LOG: errors and warnings on standard error; "all": every level.
  if (const char *lg = getenv("NV_POI_LOG"))
    rc_log_set_mask(strcmp(lg, "all") == 0 ? 0xff : RC_LOG_ERROR | RC_LOG_WARNING);
  // Read before the options are applied, so that --service and --bulk win over the file.
  ReadSettings(dir, &conf);
  if ((service && !SetUrl(conf.ac_url, sizeof conf.ac_url, service)) ||
      (bulk && !SetUrl(conf.ac_bulk_url, sizeof conf.ac_bulk_url, bulk)))
    return Usage();
  // Set after ReadSettings and before POIMgrInit, so these values hold whatever the settings file
  // says.
  conf.poi_cell_max = 3000;
  conf.poi_cell_depth = 6;
  conf.distance_unit = 1;
  poi_mgr_st mgr;
  memset(&mgr, 0, sizeof mgr);
  int rc = POIMgrInit(&mgr, &conf, db.c_str(), user.c_str());
  // RC_NOT_FOUND and RC_EXISTS do not stop the program here; the ready flag below decides whether
  // the data still has to be set up.
  if (rc && rc != RC_NOT_FOUND && rc != RC_EXISTS) {
    POIMgrFree(&mgr);
    return Fail(rc);
  }
  if (!(mgr.flags & POI_MGR_READY) && (rc = POIMgrInitData(&mgr))) {
    POIMgrFree(&mgr);
    return Fail(rc);
  }
  if (mgr.db_was_bad) fprintf(stderr, "nv-poi: %s was damaged; moved aside as %s\n", db.c_str(), mgr.db_bad_path);
  // Both the name and the number of arguments must match. A known command with too few or too many
  // arguments leaves c null and ends in the usage text.
  const poi_cmd_st *c = nullptr;
  for (const poi_cmd_st &k : kCommands)
    if (cmd == k.name && argc >= k.min_argc && argc <= k.max_argc) c = &k;
  if (!c) {
    POIMgrFree(&mgr);
    return Usage();
  }
  int out = c->run(&mgr, argc, argv);
  POIMgrFree(&mgr);
  return out;
}
