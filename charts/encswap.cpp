// Chart install swap: the install journal, its roll-forward and the start-up recovery of the chart download folder.
#include "charts/encswap.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "base/conf.h"
#include "base/files.h"
#include "base/log.h"
#include "base/misc.h"
#include "base/rc.h"
#include "charts/cellmgr.h"
#include "charts/encdl.h"

// Carries a chart install across a kill by keeping its names in a small text journal and replaying
// the folder moves from it. ENCSwapText and ENCSwapParse turn a record into that text and back.
// ENCSwapForward keeps no progress marker: it sees from the folders that still exist what is left
// to do, so it can run again from the top. ENCInstallDone and auxRecoverOne save the index before
// they delete the journal, since the journal is what makes ENCRecover repeat the work. ENCRecover
// runs the journals first and sweeps leftovers afterwards, sparing folders that an install it
// could not finish still needs.
#define ENC_SWAP_MAGIC "nautiva-encswap 1"

namespace {

int auxSyncFd(int fd) {
  // File systems that cannot sync say so with EINVAL or EROFS.
  return fsync(fd) == 0 || errno == EINVAL || errno == EROFS ? 0 : RC_FILE;
}

// Syncing a folder is what makes the renames, creations and removals of names inside it durable;
// syncing the files alone does not cover their names.
int auxSyncDir(const char *dir) {
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return RC_FILE;
  int rc = auxSyncFd(fd);
  close(fd);
  return rc;
}

// The folder part of path ("." when none) synced.
int auxSyncParent(const std::string &path) {
  size_t cut = path.rfind('/');
  // "a" syncs ".", "/a" syncs "/", "/c/A" syncs "/c". The temporary string behind c_str() lives
  // until the call has returned.
  return auxSyncDir(cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut).c_str());
}

// Uses lstat, so a link to a folder does not count as a folder.
bool auxIsDir(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Also true for a link whose target is gone, as the name itself is taken.
bool auxExists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Journal values: bytes below 0x20, 0x7f and '%' as %XX.
std::string auxEscape(const char *s) {
  std::string out;
  // Read as unsigned, so bytes from 0x80 up (UTF-8 text) are not mistaken for control characters
  // and pass unchanged. A null string is written as an empty one.
  for (const unsigned char *p = (const unsigned char *)(s ? s : ""); *p; p++) {
    // A raw newline would end the journal line early, and a raw '%' would be read back as an
    // escape: "50%" becomes "50%25", a newline "%0A".
    if (*p < 0x20 || *p == 0x7f || *p == '%') {
      char b[4];
      snprintf(b, sizeof b, "%%%02X", *p);
      out += b;
    } else {
      out += (char)*p;
    }
  }
  return out;
}

int auxHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Undoes auxEscape; false for a broken escape or a zero byte.
bool auxUnescape(const std::string &s, std::string *out) {
  out->clear();
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '%') {
      *out += s[i];
      continue;
    }
    // Two digits must follow: in "%4" i + 2 equals the size and it is refused, while "%41" gives 4
    // * 16 + 1 = 65, "A".
    if (i + 2 >= s.size()) return false;
    int h = auxHex(s[i + 1]), l = auxHex(s[i + 2]);
    // "%00" is refused because the value is handed on as a C string, which a zero byte would cut
    // short.
    if (h < 0 || l < 0 || (h == 0 && l == 0)) return false;
    *out += (char)(h * 16 + l);
    i += 2;
  }
  return true;
}

// A relative path that may name something below the download folder (empty allowed when may_be_empty).
bool auxRelOk(const char *rel, bool may_be_empty) {
  if (!rel) return false;
  if (!*rel) return may_be_empty;
  size_t n = strlen(rel);
  // The empty string has returned above, so n - 1 is a valid index.
  return rel[n - 1] != '/' && auxENCMemberNameOk(rel);
}

// A plain name of the download folder with its prefix.
bool auxPlainOk(const char *name, const char *prefix) {
  size_t pl = strlen(prefix);
  // name[pl] demands at least one character after the prefix, and without a slash the name lies
  // directly in the download folder.
  return name && strncmp(name, prefix, pl) == 0 && name[pl] && !strchr(name, '/') && auxENCMemberNameOk(name);
}

// An empty rel yields base without a trailing slash; this is how an empty source comes to mean the
// stage folder itself.
std::string auxJoin(const std::string &base, const char *rel) {
  return rel && *rel ? base + "/" + rel : base;
}

}  // namespace

void ENCSwapFree(enc_swap_st *j) {
  if (!j) return;
  free(j->name);
  free(j->title);
  free(j->stage);
  free(j->aside);
  free(j->source);
  free(j->target);
  free(j->dest);
  if (j->files) misc_freestrlist(j->files);
  // Clearing the pointers makes a second call harmless.
  memset(j, 0, sizeof *j);
}

char *ENCSwapText(const enc_swap_st *j) {
  if (!j) return nullptr;
  std::string t = ENC_SWAP_MAGIC "\n";
  t += "name " + auxEscape(j->name) + "\n";
  t += "package " + std::to_string(j->package ? 1 : 0) + "\n";
  t += "date " + std::to_string((long long)j->issue_date) + "\n";
  t += "title " + auxEscape(j->title) + "\n";
  t += "stage " + auxEscape(j->stage) + "\n";
  t += "aside " + auxEscape(j->aside) + "\n";
  t += "source " + auxEscape(j->source) + "\n";
  t += "target " + auxEscape(j->target) + "\n";
  t += "dest " + auxEscape(j->dest) + "\n";
  // Runs to the list's closing null and does not consult file_count.
  for (int i = 0; j->files && j->files[i]; i++) t += "file " + auxEscape(j->files[i]) + "\n";
  // The closing line lets ENCSwapParse tell a complete journal from one that was cut off.
  t += "end\n";
  return misc_strdup(t.c_str());
}

int ENCSwapParse(const char *text, enc_swap_st *j) {
  if (!text || !j) return RC_BAD_ARGUMENT;
  // Earlier contents are overwritten, not freed, so the caller must not pass a record that still
  // owns strings. From here on ENCSwapFree can be called on it at any stage of the parse.
  memset(j, 0, sizeof *j);
  const char *p = text;
  bool magic = false, ended = false, have_package = false, have_date = false;
  int rc = 0;
  // fields and keys run in parallel: entry k of one belongs to entry k of the other, so a new key
  // has to be put at the same place in both.
  char **fields[] = {&j->name, &j->title, &j->stage, &j->aside, &j->source, &j->target, &j->dest};
  const char *keys[] = {"name", "title", "stage", "aside", "source", "target", "dest"};
  while (*p && !rc) {
    const char *e = strchr(p, '\n');
    if (!e) {
      rc = RC_MALFORMED;  // every line ends, "end" too
      break;
    }
    std::string line(p, (size_t)(e - p));
    p = e + 1;
    // Nothing may follow "end", not even an empty line.
    if (ended) {
      rc = RC_MALFORMED;
      break;
    }
    if (!magic) {
      if (line != ENC_SWAP_MAGIC) rc = RC_MALFORMED;
      magic = true;
      continue;
    }
    if (line == "end") {
      ended = true;
      continue;
    }
    // Splits at the first space only, so a title may contain spaces. "dest " and a bare "dest"
    // both give the key "dest" with an empty value.
    size_t sp = line.find(' ');
    std::string key = line.substr(0, sp), raw = sp == std::string::npos ? "" : line.substr(sp + 1), value;
    if (!auxUnescape(raw, &value)) {
      rc = RC_MALFORMED;
      break;
    }
    bool known = false;
    for (size_t k = 0; k < sizeof keys / sizeof keys[0]; k++) {
      if (key != keys[k]) continue;
      known = true;
      // A slot already filled means the key came twice. Even an empty value fills it with a heap
      // string, so null keeps meaning "not seen yet".
      if (*fields[k]) rc = RC_MALFORMED;
      else if (!(*fields[k] = misc_strdup(value.c_str()))) rc = RC_NO_MEMORY;
    }
    if (known) continue;
    // A repeated package line, or a value such as "2", fails this test and falls through to the
    // final else, which refuses it.
    if (key == "package" && !have_package && (value == "0" || value == "1")) {
      j->package = value == "1";
      have_package = true;
    } else if (key == "date" && !have_date && !value.empty()) {
      char *end = nullptr;
      // strtoll reports overflow only through errno, so it is cleared first; the test of *end
      // refuses trailing text such as "12x".
      errno = 0;
      long long d = strtoll(value.c_str(), &end, 10);
      if (errno || !end || *end) rc = RC_MALFORMED;
      j->issue_date = d;
      have_date = true;
    } else if (key == "file") {
      char *copy = misc_strdup(value.c_str());
      int before = j->file_count;
      int count = j->file_count;
      if (copy) j->files = misc_addstrlist(j->files, copy, &count);
      // An unchanged count is taken as a failed append; the copy then still belongs to this
      // function and is freed here.
      if (!copy || count == before) {
        free(copy);
        rc = RC_NO_MEMORY;
      }
      j->file_count = count;
    } else {
      rc = RC_MALFORMED;
    }
  }
  if (!rc) {
    // The order matters: auxPlainOk and auxRelOk return false for a null, so a missing key ends
    // the chain before source and target are dereferenced at its end. That last test refuses a
    // source without a target, as there would be no name to rename it to.
    bool ok = magic && ended && have_package && have_date && j->title && j->file_count > 0 && j->name &&
              ENCNameValid(j->name) && auxPlainOk(j->stage, ENC_STAGE_PREFIX) &&
              auxPlainOk(j->aside, ENC_ASIDE_PREFIX) && auxRelOk(j->source, true) && auxRelOk(j->target, true) &&
              auxRelOk(j->dest, true) && !(*j->source && !*j->target);
    for (int i = 0; ok && i < j->file_count; i++) ok = auxRelOk(j->files[i], false);
    if (!ok) rc = RC_MALFORMED;
  }
  // Whatever failed, the caller gets a cleared record and has nothing to free.
  if (rc) ENCSwapFree(j);
  return rc;
}

int ENCSyncTree(const char *folder) {
  if (!folder) return RC_BAD_ARGUMENT;
  DIR *d = opendir(folder);
  if (!d) return RC_FILE;
  int rc = 0;
  struct dirent *de;
  // Works depth first, so a folder is synced only after its contents, and stops at the first
  // failure. Entries that are neither folder nor regular file are passed over.
  while (!rc && (de = readdir(d)) != nullptr) {
    if (!strcmp(de->d_name, ".") || !strcmp(de->d_name, "..")) continue;
    std::string p = std::string(folder) + "/" + de->d_name;
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) {
      rc = RC_FILE;
    } else if (S_ISDIR(st.st_mode)) {
      rc = ENCSyncTree(p.c_str());
    } else if (S_ISREG(st.st_mode)) {
      // O_NOFOLLOW makes the open fail if the name has turned into a link since the lstat.
      int fd = open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) rc = RC_FILE;
      else {
        rc = auxSyncFd(fd);
        close(fd);
      }
    }
  }
  closedir(d);
  return rc ? rc : auxSyncDir(folder);
}

int ENCSwapForward(const char *edd, const enc_swap_st *j) {
  if (!edd || !j || !j->stage || !j->aside || !j->source || !j->target || !j->dest) return RC_BAD_ARGUMENT;
  const std::string base = edd, stage = base + "/" + j->stage, aside = base + "/" + j->aside;
  int rc = 0;
  // With an empty target this step is left out and the whole stage goes through the merge below.
  if (*j->target) {
    const std::string target = base + "/" + j->target, source = auxJoin(stage, j->source);
    rc = auxENCSafeFolder(edd, j->target);
    // While the new folder is still staged, the name holds the old one (or nothing): it goes
    // aside in one rename, and the new one comes in in another.
    if (!rc && auxIsDir(source)) {
      // After a kill between the two renames the target is missing while the source is still
      // staged; the first rename is then skipped and only the second is done.
      if (auxExists(target)) {
        if (!auxIsDir(target)) rc = RC_MALFORMED;
        else if (rename(target.c_str(), aside.c_str()) != 0) rc = RC_FILE;
      }
      // For the target "A/B" the folder "A" has to exist before the rename; a target without a
      // slash needs none.
      size_t cut = std::string(j->target).rfind('/');
      if (!rc && cut != std::string::npos && misc_mkdir(edd, std::string(j->target).substr(0, cut).c_str(), 0755) != 0)
        rc = RC_FILE;
      if (!rc && rename(source.c_str(), target.c_str()) != 0) rc = RC_FILE;
      // Both folders are synced before the aside is deleted below: the target's parent records the
      // new name, edd the aside's. Otherwise a power loss could find the old charts deleted and
      // the new name not yet on disk.
      if (!rc) rc = auxSyncParent(target);
      if (!rc) rc = auxSyncDir(edd);
    }
  }
  // The stage is gone already when source was empty, since it became the target itself, or when an
  // earlier run got past this point.
  if (!rc && auxIsDir(stage)) {
    // The rest of the archive (all of it when no folder is swapped) merges file by file.
    const std::string dest = auxJoin(base, j->dest);
    if (*j->dest) rc = auxENCSafeFolder(edd, j->dest);
    if (!rc && *j->dest && misc_mkdir(edd, j->dest, 0755) != 0) rc = RC_FILE;
    if (!rc) rc = auxENCMerge(stage.c_str(), dest.c_str());
  }
  if (!rc) {
    // Reached only when the moves and the merge succeeded, so the old folder is kept until the new
    // one is in place. The removals are judged by the check that follows, not by their results.
    if (auxIsDir(aside)) misc_rmdir(aside.c_str());
    if (auxIsDir(stage)) misc_rmdir(stage.c_str());
    if (auxExists(aside) || auxExists(stage)) rc = RC_FILE;
  }
  // The chart files' folders hold their names durably.
  std::set<std::string> dirs;
  // The set syncs a folder once however many charts it holds. rfind always finds a slash, because
  // f begins with base + "/".
  for (int i = 0; !rc && j->files && j->files[i]; i++) {
    std::string f = base + "/" + j->files[i];
    dirs.insert(f.substr(0, f.rfind('/')));
  }
  for (const std::string &d : dirs)
    if (auxIsDir(d)) auxSyncDir(d.c_str());
  if (!rc) rc = auxSyncDir(edd);
  return rc;
}

int ENCInstallDone(cell_mgr_st *db, enc_entry_st *en) {
  if (!db || !en) return RC_BAD_ARGUMENT;
  // A failed save returns before the journal is touched. A kill between the save and the unlink
  // only makes the next start repeat an install that is already complete.
  if (db->index_path) {
    int rc = CellMgrSave(db);
    if (rc) {
      rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS,
                    "CHARTS: chart install of %s: the chart index cannot be saved (%d)\n", en->name ? en->name : "",
                    rc);
      return rc;
    }
  }
  if (en->journal) {
    unlink(en->journal);
    auxSyncParent(en->journal);
    free(en->journal);
    en->journal = nullptr;
  }
  return 0;
}

namespace {

// Finishes the install of one journal. 0; the failure's code (the journal stays).
int auxRecoverOne(cell_mgr_st *db, const std::string &edd, const std::string &path, std::set<std::string> *keep) {
  char *text = nullptr;
  int rc = misc_readfile(path.c_str(), &text, nullptr);
  if (rc) return rc;
  enc_swap_st j;
  rc = ENCSwapParse(text, &j);
  free(text);
  if (rc) {
    char kept[4096];
    rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "CHARTS: chart install journal %s cannot be read (%d)\n",
                  path.c_str(), rc);
    misc_keepaside(path.c_str(), kept, sizeof kept);
    return rc;
  }
  rc = ENCSwapForward(edd.c_str(), &j);
  if (rc) {
    rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS,
                  "CHARTS: chart install of %s: the interrupted install cannot be finished (%d)\n", j.name, rc);
    // ENCRecover's sweep would otherwise delete these two folders, and the next attempt needs
    // them.
    keep->insert(j.stage);
    keep->insert(j.aside);
    ENCSwapFree(&j);
    return rc;
  }
  std::vector<std::string> abs;
  std::vector<char *> files;
  for (int i = 0; i < j.file_count; i++) abs.push_back(edd + "/" + j.files[i]);
  // The pointers are taken only once abs is complete, since a growing vector moves its strings and
  // would leave earlier pointers dangling.
  for (std::string &s : abs) files.push_back(&s[0]);
  files.push_back(nullptr);
  std::string folder = *j.target ? edd + "/" + j.target : std::string();
  int add = ENCAddFiles(db, files.data(), folder.empty() ? nullptr : folder.c_str(), j.package ? j.name : nullptr,
                        j.title, (uint64_t)j.issue_date, nullptr, nullptr);
  if (add)
    rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS,
                  "CHARTS: chart install of %s: a chart file cannot be added (%d)\n", j.name, add);
  if (db->index_path) rc = CellMgrSave(db);
  if (rc) {
    rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS,
                  "CHARTS: chart install of %s: the chart index cannot be saved (%d)\n", j.name, rc);
  } else {
    // The journal goes last, after the save; when the save fails it stays and the install is
    // replayed at the next start.
    unlink(path.c_str());
    auxSyncDir(edd.c_str());
    rc_log_output(RC_LOG_INFO | RC_LOG_SRC_CHARTS, "CHARTS: chart install of %s: the interrupted install is finished\n",
                  j.name);
  }
  ENCSwapFree(&j);
  return rc;
}

bool auxHasPrefix(const char *name, const char *prefix) { return strncmp(name, prefix, strlen(prefix)) == 0; }

bool auxEndsWith(const std::string &s, const char *tail) {
  size_t n = strlen(tail);
  // The size is tested first, as s.size() - n would wrap round for a string shorter than the tail.
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

}  // namespace

int ENCRecover(cell_mgr_st *db, const conf_st *conf) {
  if (!db) return RC_BAD_ARGUMENT;
  if (db->index_path) {
    char *tmp = misc_mkfname(nullptr, db->index_path, "tmp");
    if (tmp) unlink(tmp);
    free(tmp);
  }
  const char *edd = conf ? conf->enc_dir : nullptr;
  if (!edd || !*edd || misc_isdir(edd) != 0) return 0;
  std::vector<std::string> names;
  DIR *d = opendir(edd);
  if (!d) return RC_FILE;
  // The names are collected up front because the recovery below renames and removes entries of
  // this very folder. Sorting makes the order of the journals independent of readdir.
  for (struct dirent *de; (de = readdir(d)) != nullptr;) names.push_back(de->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  int finished = 0, first = 0;
  std::set<std::string> keep;
  bool index_dropped = false;
  for (const std::string &n : names) {
    if (!auxHasPrefix(n.c_str(), ENC_JOURNAL_PREFIX) || auxEndsWith(n, ".tmp") || n.find(".bad") != std::string::npos)
      continue;
    // The index is dropped once, before the first journal, and rebuilt after the last one; with no
    // journal neither happens.
    if (!index_dropped) {
      CellMgrFreeDb(db);
      index_dropped = true;
    }
    int rc = auxRecoverOne(db, edd, std::string(edd) + "/" + n, &keep);
    if (rc == 0) finished++;
    else if (!first) first = rc;
  }
  if (index_dropped) CellMgrRebuildDb(db);
  // What no journal needs any more.
  for (const std::string &n : names) {
    std::string p = std::string(edd) + "/" + n;
    struct stat st;
    // The list dates from before the roll-forward, so names it has removed since fail the lstat
    // and are skipped.
    if (lstat(p.c_str(), &st) != 0 || keep.count(n)) continue;
    if ((auxHasPrefix(n.c_str(), ENC_STAGE_PREFIX) || auxHasPrefix(n.c_str(), ENC_ASIDE_PREFIX)) && S_ISDIR(st.st_mode))
      misc_rmdir(p.c_str());
    else if (auxHasPrefix(n.c_str(), ENC_ARCHIVE_PREFIX) && n.find(".zip") != std::string::npos && !S_ISDIR(st.st_mode))
      unlink(p.c_str());
    else if (auxHasPrefix(n.c_str(), ENC_JOURNAL_PREFIX) && auxEndsWith(n, ".tmp") && !S_ISDIR(st.st_mode))
      unlink(p.c_str());
  }
  auxSyncDir(edd);
  return first ? first : finished;
}
