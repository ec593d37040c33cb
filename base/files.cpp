// Files, folders and paths: folder searches, folder trees, path text, whole-file I/O, free space.
#include "base/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <regex.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

#include "base/misc.h"
#include "base/rc.h"
#include "base/sort.h"

namespace {

// Searches and changes folder trees, takes paths apart and joins them, and reads, writes and
// copies whole files through POSIX calls. Folder searches and path splitting both grow
// null-terminated string lists through aux_addlist; misc_rmdir and misc_path_normalize then work
// through such lists. misc_writefile goes through misc_aside_open and misc_aside_close: the data
// goes to a temporary name beside the target, is synced and is then renamed over it, so a failed
// write leaves the old content in place. Lists and newly built strings belong to the caller.
inline bool aux_issep(char c) { return c == '/' || c == '\\'; }

// Appends text to the list; false (text not added) when the list cannot grow.
bool aux_addlist(char ***list, int *count, char *text) {
  int n = *count;
  char **nl = misc_addstrlist(*list, text, &n);
  // Success means that the text stands at the old end of the list; otherwise the count stays and
  // the caller still has to free the text.
  if (!nl || nl[*count] != text) return false;
  *list = nl;
  *count = *count + 1;
  return true;
}

// State carried through the recursion of misc_findfiles_int: the filters stay fixed while list and
// count grow across all folder levels.
struct aux_search_st {
  const char *const *suffixes;
  const char *prefix;  // null or empty: any name
  regex_t *re;         // null: no expression
  int flags;
  char ***list;
  int count;
};

// The filters that are set must all agree. The suffixes are compared with the whole path, the
// prefix and the expression with the bare name.
bool aux_passes(const aux_search_st *s, const char *path, const char *name) {
  if (misc_strends_m(path, s->suffixes, 1) != 0) return false;
  if (s->prefix && *s->prefix && misc_strcasebegins(name, s->prefix) <= 0) return false;
  if (s->re && regexec(s->re, name, 0, nullptr, 0) != 0) return false;
  return true;
}

// Opens a folder for reading; below the top the last component must not be a link.
DIR *aux_opendir(const char *path, bool nofollow) {
  int fl = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  // An entry can be swapped for a link between the lstat in the search and this open; refusing
  // links keeps the search, and so misc_rmdir, inside the tree.
  if (nofollow) fl |= O_NOFOLLOW;
  int fd = open(path, fl);
  if (fd < 0) return nullptr;
  DIR *d = fdopendir(fd);
  // fdopendir takes over the descriptor on success, so it is closed here only on failure.
  if (!d) close(fd);
  return d;
}

// Searches one folder. 0, RC_FILE when it cannot be opened, RC_NO_MEMORY out of memory (stops everything).
int misc_findfiles_int(aux_search_st *s, const char *folder, bool top) {
  DIR *d = aux_opendir(folder, !top);
  if (!d) return RC_FILE;
  size_t flen = strlen(folder);
  size_t cap = flen + 64;
  char *buf = static_cast<char *>(malloc(cap));
  if (!buf) {
    closedir(d);
    return RC_NO_MEMORY;
  }
  memcpy(buf, folder, flen);
  buf[flen] = '/';
  int rc = 0;
  struct dirent *de;
  while ((de = readdir(d)) != nullptr) {
    const char *name = de->d_name;
    if (!name[0] || !strcmp(name, ".") || !strcmp(name, "..")) continue;
    size_t nlen = strlen(name);
    // The two extra bytes are the slash and the terminator. A folder of 10 characters starts with
    // 74 bytes; a name of 100 needs 112, so the buffer grows to 224.
    if (flen + nlen + 2 > cap) {
      size_t ncap = (flen + nlen + 2) * 2;
      char *nb = static_cast<char *>(realloc(buf, ncap));
      if (!nb) {
        rc = RC_NO_MEMORY;
        break;
      }
      buf = nb;
      cap = ncap;
    }
    memcpy(buf + flen + 1, name, nlen + 1);
    struct stat st;
    // lstat does not follow links, so a link to a folder is handled like a file and not descended
    // into. An entry that has vanished meanwhile is skipped.
    if (lstat(buf, &st) != 0) continue;
    bool dir = S_ISDIR(st.st_mode);
    // Folders are listed only with MISC_FF_DIRS and bypass the filters; everything else must pass
    // aux_passes.
    if (dir ? (s->flags & MISC_FF_DIRS) != 0 : aux_passes(s, buf, name)) {
      char *copy = misc_strdup(buf);
      if (!copy || !aux_addlist(s->list, &s->count, copy)) {
        free(copy);
        rc = RC_NO_MEMORY;
        break;
      }
    }
    if (dir && !(s->flags & MISC_FF_NODESCEND)) {
      // A subfolder that cannot be opened is passed over; only lack of memory ends the whole
      // search.
      if (misc_findfiles_int(s, buf, false) == RC_NO_MEMORY) {
        rc = RC_NO_MEMORY;
        break;
      }
    }
  }
  closedir(d);
  free(buf);
  return rc;
}

// Sorts longer paths first. A path inside a folder is longer than the folder's own path, so
// misc_rmdir reaches "a/b/c" before "a/b" and finds folders emptied when their turn comes.
int aux_cmp_longer(const void *a, const void *b, void *) {
  size_t la = strlen(*static_cast<char *const *>(a));
  size_t lb = strlen(*static_cast<char *const *>(b));
  return la > lb ? -1 : (la < lb ? 1 : 0);
}

// Writes all n bytes; false on a short or failed write.
bool aux_writeall(int fd, const char *p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    // A result of 0 counts as failure too, since retrying it could loop forever.
    if (w <= 0) return false;
    p += w;
    n -= (size_t)w;
  }
  return true;
}

// Reads up to n bytes; the count read, 0 at the end, RC_BAD_ARGUMENT on an error.
ssize_t aux_read(int fd, char *p, size_t n) {
  for (;;) {
    ssize_t r = read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

// A backslash counts only when the path holds no slash at all: in "a/b\c" the slash is found.
const char *aux_lastsep(const char *path) {
  const char *p = strrchr(path, '/');
  return p ? p : strrchr(path, '\\');
}

char *aux_strndup(const char *s, size_t n) {
  char *r = static_cast<char *>(malloc(n + 1));
  if (!r) return nullptr;
  memcpy(r, s, n);
  r[n] = 0;
  return r;
}

// Syncs the folder holding path, so a rename into it survives a power cut. File systems that
// cannot sync folders say so with EINVAL or EROFS: that counts as done.
int aux_syncdir(const char *path) {
  char *dir = misc_dirname(path);
  if (!dir) return RC_FILE;
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  free(dir);
  if (fd < 0) return RC_FILE;
  int rc = fsync(fd) == 0 || errno == EINVAL || errno == EROFS ? 0 : RC_FILE;
  close(fd);
  return rc;
}

}  // namespace

// ---------------------------------------------------------------- folders

int misc_findfiles(const char *folder, char ***list, int *count, const char *const *suffixes,
                   const char *pattern, int flags) {
  if (!folder || !list) return RC_BAD_ARGUMENT;
  regex_t re;
  bool have_re = false;
  if ((flags & MISC_FF_REGEX) && pattern) {
    int cf = REG_EXTENDED | REG_NOSUB;
    if (flags & MISC_FF_ICASE) cf |= REG_ICASE;
    if (regcomp(&re, pattern, cf) != 0) return RC_MALFORMED;
    have_re = true;
  }
  aux_search_st s;
  s.suffixes = suffixes;
  // Without MISC_FF_REGEX the pattern is a plain name prefix; with it, only the expression
  // applies.
  s.prefix = (flags & MISC_FF_REGEX) ? nullptr : pattern;
  s.re = have_re ? &re : nullptr;
  s.flags = flags;
  s.list = list;
  s.count = 0;
  // Results are appended to an existing list, whose length comes from count or, without one, from
  // walking to its null end. A null list starts at 0 whatever count holds.
  if (count && *count >= 0 && *list)
    s.count = *count;
  else if (*list)
    while ((*list)[s.count]) s.count++;
  int rc = misc_findfiles_int(&s, folder, true);
  // The count is written after a failed search too, and the list may then hold partial results
  // that the caller must free.
  if (count) *count = s.count;
  if (have_re) regfree(&re);
  return rc;
}

int misc_isdir(const char *path) {
  if (!path) return RC_BAD_ARGUMENT;
  struct stat st;
  if (stat(path, &st) != 0) return RC_FILE;
  return S_ISDIR(st.st_mode) ? 0 : RC_NOT_FOUND;
}

int misc_mkdir(const char *base, const char *path, int mode) {
  if (!path) return RC_BAD_ARGUMENT;
  size_t blen = 0;
  if (base) {
    int r = misc_isdir(base);
    if (r) return r;
    blen = strlen(base);
  }
  size_t plen = strlen(path);
  size_t start = 0;
  if (!base) {
    // The first component is taken to exist.
    while (start < plen && !aux_issep(path[start])) start++;
    // A path without a separator leaves nothing to create. For "/a/b" the scan stops at index 0,
    // so "/a" is the first folder made; for "x/y" it is "x/y".
    if (start == plen) return 0;
    start++;
  }
  char *buf = static_cast<char *>(malloc(blen + 1 + plen + 1));
  if (!buf) return RC_NO_MEMORY;
  size_t off = 0;
  if (base) {
    memcpy(buf, base, blen);
    buf[blen] = '/';
    off = blen + 1;
  }
  int rc = 0;
  // Each separator and the end of the path close a prefix, and parents are made before children:
  // base "/r" with "a/b" makes "/r/a", then "/r/a/b". Folders already made stay when a later one
  // fails.
  for (size_t i = start; i <= plen && rc == 0; i++) {
    if (i < plen && !aux_issep(path[i])) continue;
    memcpy(buf + off, path, i);
    buf[off + i] = 0;
    struct stat st;
    if (stat(buf, &st) == 0) {
      if (!S_ISDIR(st.st_mode)) rc = RC_EXISTS;
      continue;
    }
    if (mkdir(buf, (mode_t)mode) == 0) continue;
    // Something took the name after the stat above; a folder made meanwhile by another process
    // serves just as well.
    if (errno == EEXIST)
      rc = (stat(buf, &st) == 0 && S_ISDIR(st.st_mode)) ? 0 : RC_EXISTS;
    else
      rc = RC_FILE;
  }
  free(buf);
  return rc;
}

int misc_rmdir(const char *folder) {
  if (!folder) return RC_BAD_ARGUMENT;
  struct stat st;
  // lstat refuses a link to a folder, so the folder it points to is not emptied through it.
  if (lstat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) return RC_FILE;
  char **list = nullptr;
  int count = 0;
  int rc = misc_findfiles(folder, &list, &count, nullptr, nullptr, MISC_FF_DIRS);
  if (rc) {
    misc_freestrlist(list);
    return rc;
  }
  if (list) {
    misc_quicksort(list, (size_t)count, sizeof(char *), aux_cmp_longer, nullptr);
    for (int i = 0; i < count; i++) {
      if (lstat(list[i], &st) != 0) continue;
      if (S_ISDIR(st.st_mode))
        rmdir(list[i]);
      else
        unlink(list[i]);
    }
    misc_freestrlist(list);
  }
  rmdir(folder);
  return 0;
}

int misc_freespace_kb(const char *path, uint32_t *kilobytes) {
  if (!path || !kilobytes) return RC_BAD_ARGUMENT;
  struct statvfs vs;
  if (statvfs(path, &vs) != 0) return RC_FILE;
  // f_bavail counts blocks of f_frsize bytes. The 128-bit product cannot overflow, whatever the
  // two 64-bit factors are.
  unsigned __int128 bytes = (unsigned __int128)vs.f_bavail * (vs.f_frsize ? vs.f_frsize : vs.f_bsize);
  // From 4 TiB upwards the count would need 2^32 or more, so it is capped at 0xFFFFFFFF.
  unsigned __int128 kb = bytes / 1024;
  *kilobytes = kb > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)kb;
  return 0;
}

// ---------------------------------------------------------------- path text

char *misc_dirname(const char *path) {
  if (!path) return nullptr;
  const char *sep = aux_lastsep(path);
  // A bare name lies in the current folder, and "." is a path that aux_syncdir can open.
  if (!sep) return misc_strdup(".");
  return aux_strndup(path, (size_t)(sep - path));
}

const char *misc_fname(const char *path) {
  if (!path) return nullptr;
  const char *sep = aux_lastsep(path);
  // The result points into path and lives only as long as it does; misc_filename gives a copy
  // instead. "a/" yields an empty name.
  return sep ? sep + 1 : path;
}

char *misc_filename(const char *path) {
  if (!path) return nullptr;
  return misc_strdup(misc_fname(path));
}

// Each separator appears only with its part: no folder, name "x" and extension "tmp" give "x.tmp",
// which is how misc_aside_open forms its temporary name.
char *misc_mkfname(const char *folder, const char *name, const char *extension) {
  return misc_msprintf("%s%s%s%s%s", folder ? folder : "", folder ? "/" : "", name ? name : "",
                       extension ? "." : "", extension ? extension : "");
}

// Gives the part of path below base without leading separators: "/charts" and "/charts/a/b" give
// "a/b", equal paths give "". Null when path does not lie under base.
char *misc_rmbasepath(const char *base, const char *path) {
  if (!path) return nullptr;
  if (!base) return misc_strdup(path);
  size_t blen = strlen(base);
  if (strncmp(path, base, blen) != 0) return nullptr;
  const char *rest = path + blen;
  // The base must end at a component boundary: "/charts" is no base of "/charts2/x".
  if (*rest && !aux_issep(*rest) && !(blen > 0 && aux_issep(base[blen - 1]))) return nullptr;
  while (aux_issep(*rest)) rest++;
  return misc_strdup(rest);
}

// Works on the text alone, so links on disk are not considered. The result starts with a slash
// even when path does not, and is null when no part remains.
char *misc_path_normalize(const char *path) {
  if (!path) return nullptr;
  int n = 0;
  char **parts = misc_path_explode(path, &n);
  if (!parts) return nullptr;
  // Walk from the end; each ".." swallows the nearest ordinary part before it.
  int skip = 0;
  size_t total = 0;
  for (int i = n - 1; i >= 0; i--) {
    char *p = parts[i];
    bool drop;
    if (!strcmp(p, "."))
      drop = true;
    else if (!strcmp(p, "..")) {
      // For "/a/b/../c" the walk keeps "c", raises skip to 1 at "..", drops "b" and keeps "a",
      // giving "/a/c". A ".." with nothing left to swallow simply disappears.
      skip++;
      drop = true;
    } else if (skip > 0) {
      skip--;
      drop = true;
    } else
      drop = false;
    if (drop)
      p[0] = 0;
    else
      total += strlen(p) + 1;
  }
  char *out = nullptr;
  if (total > 0) {
    out = static_cast<char *>(malloc(total + 1));
    if (out) {
      size_t o = 0;
      for (int i = 0; i < n; i++) {
        // misc_path_explode yields no empty parts, so an empty string can only be one dropped
        // above.
        if (!parts[i][0]) continue;
        out[o++] = '/';
        size_t l = strlen(parts[i]);
        memcpy(out + o, parts[i], l);
        o += l;
      }
      out[o] = 0;
    }
  }
  misc_freestrlist(parts);
  return out;
}

// Runs of separators count as one, and leading or trailing ones vanish: "//a/b/" gives "a" and
// "b". A path without parts returns null with count 0, just as lack of memory does.
char **misc_path_explode(const char *path, int *count) {
  if (count) *count = 0;
  if (!path) return nullptr;
  char **list = nullptr;
  int n = 0;
  const char *p = path;
  while (*p) {
    while (aux_issep(*p)) p++;
    if (!*p) break;
    const char *e = p;
    while (*e && !aux_issep(*e)) e++;
    char *part = aux_strndup(p, (size_t)(e - p));
    if (!part || !aux_addlist(&list, &n, part)) {
      free(part);
      misc_freestrlist(list);
      return nullptr;
    }
    p = e;
  }
  if (count) *count = n;
  return list;
}

// Puts a slash before each part, so "a" and "b" become "/a/b". A negative n takes the list up to
// its null end; otherwise at most n parts are used.
char *misc_path_implode(char **list, int /*ignored*/, int n) {
  if (!list || !list[0] || n == 0) return nullptr;
  size_t total = 0;
  int k = 0;
  for (; list[k] && (n < 0 || k < n); k++) total += strlen(list[k]) + 1;
  char *out = static_cast<char *>(malloc(total + 1));
  if (!out) return nullptr;
  size_t o = 0;
  for (int i = 0; i < k; i++) {
    out[o++] = '/';
    size_t l = strlen(list[i]);
    memcpy(out + o, list[i], l);
    o += l;
  }
  out[o] = 0;
  return out;
}

int misc_ensure_extension(char **path, const char *extension) {
  if (!path || !*path || !extension) return RC_BAD_ARGUMENT;
  if (misc_strends(*path, extension, 1) == 0) return 0;
  size_t pl = strlen(*path), el = strlen(extension);
  bool dot = extension[0] != '.';
  // The string may move, so *path must come from malloc and other pointers into it become stale.
  // On failure the old string stays valid and still belongs to the caller.
  char *np = static_cast<char *>(realloc(*path, pl + (dot ? 1 : 0) + el + 1));
  if (!np) return RC_NO_MEMORY;
  if (dot) np[pl++] = '.';
  memcpy(np + pl, extension, el + 1);
  *path = np;
  return 0;
}

// ---------------------------------------------------------------- whole files

int misc_readfile(const char *path, char **data, size_t *size) {
  if (!path || !data) return RC_BAD_ARGUMENT;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return RC_FILE;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size < 0) {
    close(fd);
    return RC_FILE;
  }
  // Keeps n + 1 below from wrapping round to 0.
  if ((unsigned long long)st.st_size >= (unsigned long long)SIZE_MAX) {
    close(fd);
    return RC_NO_MEMORY;
  }
  size_t n = (size_t)st.st_size;
  // The extra byte holds a terminating zero, so the content can be used as text; size does not
  // count it.
  char *buf = static_cast<char *>(malloc(n + 1));
  if (!buf) {
    close(fd);
    return RC_NO_MEMORY;
  }
  size_t got = 0;
  while (got < n) {
    ssize_t r = aux_read(fd, buf + got, n - got);
    if (r <= 0) break;
    got += (size_t)r;
  }
  close(fd);
  // The size was fixed by fstat: bytes added later are not read, and a file that shrank meanwhile
  // is an error, not a short result.
  if (got < n) {
    free(buf);
    return RC_FILE;
  }
  buf[n] = 0;
  *data = buf;
  if (size) *size = n;
  return 0;
}

int misc_aside_open(misc_aside_st *aside, const char *path) {
  if (!aside || !path) return RC_BAD_ARGUMENT;
  aside->f = nullptr;
  aside->tmp = nullptr;
  // A device, pipe or folder at path is never replaced by a file.
  struct stat st;
  if (lstat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return RC_FILE;
  aside->tmp = misc_mkfname(nullptr, path, "tmp");
  if (!aside->tmp) return RC_NO_MEMORY;
  // A leftover temporary file must go first, because O_EXCL refuses an existing name.
  unlink(aside->tmp);
  int fd = open(aside->tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0) aside->f = fdopen(fd, "wb");
  if (!aside->f) {
    if (fd >= 0) {
      close(fd);
      unlink(aside->tmp);
    }
    free(aside->tmp);
    aside->tmp = nullptr;
    return RC_FILE;
  }
  return 0;
}

int misc_aside_close(misc_aside_st *aside, const char *path, int ok) {
  if (!aside || !path || !aside->f || !aside->tmp) return RC_BAD_ARGUMENT;
  FILE *f = aside->f;
  aside->f = nullptr;
  // The order matters: fflush hands the buffered bytes to the system, fsync puts them on the disk,
  // and only then does rename expose them. Renaming earlier could leave an incomplete file under
  // the real name after a power cut.
  ok = ok && fflush(f) == 0 && !ferror(f);
  // File systems that cannot sync (pipes, some virtual ones) say so with EINVAL or EROFS.
  if (ok && fsync(fileno(f)) != 0 && errno != EINVAL && errno != EROFS) ok = 0;
  if (fclose(f) != 0) ok = 0;
  // rename replaces the old file in one step; it is never removed first.
  if (ok && rename(aside->tmp, path) != 0) ok = 0;
  // Before the rename, a failure removes only the temporary file. If syncing the folder fails,
  // RC_FILE is returned although the new content is already in place.
  if (!ok) unlink(aside->tmp);
  else if (aux_syncdir(path) != 0) ok = 0;
  free(aside->tmp);
  aside->tmp = nullptr;
  return ok ? 0 : RC_FILE;
}

int misc_rename_sync(const char *from, const char *to) {
  if (!from || !to) return RC_BAD_ARGUMENT;
  if (rename(from, to) != 0) return RC_FILE;
  // The rename has already happened here, so RC_FILE from this step does not mean that the old
  // name still exists.
  return aux_syncdir(to);
}

int misc_keepaside(const char *path, char *out, int size) {
  if (!path || !out || size <= 0) return RC_BAD_ARGUMENT;
  out[0] = 0;
  for (int i = 0; i < 1000; i++) {
    // Tries path.bad, then path.bad.1 up to path.bad.999. On success out holds the name used; on
    // failure it is empty.
    int n = i == 0 ? snprintf(out, (size_t)size, "%s.bad", path) : snprintf(out, (size_t)size, "%s.bad.%d", path, i);
    // snprintf returns the length it needed, so n >= size means that the name was cut short.
    if (n < 0 || n >= size) {
      out[0] = 0;
      return RC_TOO_LARGE;
    }
    struct stat st;
    // Only ENOENT shows that the name is free; any other outcome moves on to the next number.
    if (lstat(out, &st) == 0 || errno != ENOENT) continue;
    // link() never replaces an existing name, so a name taken meanwhile is skipped too; file
    // systems without hard links (and folders) fall back to rename after the check above.
    if (link(path, out) == 0) {
      // With the old name still there, the new link is taken back so that the file does not keep
      // two names.
      if (unlink(path) != 0) {
        unlink(out);
        break;
      }
      aux_syncdir(path);
      return 0;
    }
    if (errno == EEXIST) continue;
    if (rename(path, out) == 0) {
      aux_syncdir(path);
      return 0;
    }
    break;
  }
  out[0] = 0;
  return RC_FILE;
}

int misc_writefile(const char *path, const void *data, long n) {
  if (!path || (!data && n != 0)) return RC_BAD_ARGUMENT;
  // A negative n means zero-terminated text, measured here without its terminator.
  size_t len = n < 0 ? strlen(static_cast<const char *>(data)) : (size_t)n;
  misc_aside_st aside;
  int rc = misc_aside_open(&aside, path);
  if (rc) return rc == RC_NO_MEMORY ? RC_NO_MEMORY : RC_FILE;
  // A short write is passed on as not ok, which makes misc_aside_close discard the temporary file.
  bool ok = len == 0 || fwrite(data, 1, len, aside.f) == len;
  return misc_aside_close(&aside, path, ok);
}

int misc_copy(const char *source, const char *destination) {
  if (!source || !destination) return RC_BAD_ARGUMENT;
  struct stat st;
  if (stat(source, &st) != 0) return (errno == ENOENT || errno == ENOTDIR) ? RC_NOT_FOUND : RC_FILE;
  if (S_ISDIR(st.st_mode)) return RC_NOT_FOUND;
  int in = open(source, O_RDONLY | O_CLOEXEC);
  if (in < 0) return RC_FILE;
  // The path may name something else since the stat above, so type and mode are taken again from
  // the file actually opened.
  if (fstat(in, &st) != 0) {
    close(in);
    return RC_FILE;
  }
  if (S_ISDIR(st.st_mode)) {
    close(in);
    return RC_NOT_FOUND;
  }
  // Remove first, then create exclusively: a link or file at the destination is replaced, never
  // written through.
  unlink(destination);
  // Only the permission bits are carried over, less the process umask; set-user-ID and similar
  // bits are not.
  int out = open(destination, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) {
    close(in);
    return RC_CREATE;
  }
  int rc = 0;
  char block[1024];
  for (;;) {
    ssize_t r = aux_read(in, block, sizeof block);
    if (r == 0) break;
    if (r < 0) {
      rc = RC_FILE;  // a read error is no end of file
      break;
    }
    if (!aux_writeall(out, block, (size_t)r)) {
      rc = RC_TOO_LARGE;
      break;
    }
  }
  close(in);
  // Some write errors show up only at close, so its result counts, but an earlier error code is
  // kept.
  if (close(out) != 0 && rc == 0) rc = RC_TOO_LARGE;
  // A partial copy is removed; the previous destination file is already gone by then.
  if (rc) unlink(destination);
  return rc;
}
