// Process-wide diagnostic log, ordered key/value lists and 'key: value' text files.
#include "base/log.h"

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "base/files.h"
#include "base/misc.h"
#include "base/rc.h"

// Filters printf-style messages by a level and source mask and writes them to a stream or hands
// them to a callback, using four globals that the setters change and the output routine reads
// without a lock. The rest keeps name/value text in a growable array, where bits 1 and 2 of an
// item's flags say whether its key and its value are heap copies that the list must free. Lookup,
// typed reading and replacing share one linear search. File loading fills such a list from text
// lines, and saving writes it back through a separate new file.
int32_t __rc_log_mask = 0;
FILE *__rc_log_file = nullptr;
int32_t __rc_log_flags = 0;
rc_log_fun_t __rc_log_fun = nullptr;

// ---------------------------------------------------------------- logging

int rc_log_init(void) { return 0; }

// The old file is closed before the new one is opened, so a failed open leaves no log file and
// output goes to stderr, as it does for a null or empty path.
int rc_log_set_file(const char *path) {
  if (__rc_log_file && __rc_log_file != stderr) fclose(__rc_log_file);
  __rc_log_file = nullptr;
  if (!path || !*path) return 0;
  FILE *f = fopen(path, "ab");
  if (!f) return RC_BAD_ARGUMENT;
  __rc_log_file = f;
  return 0;
}

// Levels are the low byte of the mask. The source byte above them is kept, and the previous levels
// are returned.
int rc_log_set_mask(int levels) {
  int prev = __rc_log_mask & 0xFF;
  __rc_log_mask = (__rc_log_mask & 0xFF00) | (levels & 0xFF);
  return prev;
}

// The source is passed as a plain byte but stored and returned shifted: 2 becomes 0x0200, the
// position rc_log_output compares.
int rc_log_set_source(int source) {
  int prev = __rc_log_mask & 0xFF00;
  __rc_log_mask = (__rc_log_mask & 0xFF) | ((source & 0xFF) << 8);
  return prev;
}

int rc_log_set_flags(int flags) {
  int prev = __rc_log_flags;
  __rc_log_flags = flags;
  return prev;
}

int rc_log_set_fun(rc_log_fun_t fn) {
  __rc_log_fun = fn;
  return 0;
}

int rc_log_output(int levelsource, const char *format, ...) {
  // Read each global once: other threads may change them while we run.
  int32_t mask = __rc_log_mask;
  // One shared level bit is enough to pass. A source of 0 in the mask admits every source,
  // otherwise it must be equal: with mask 0x0203, 0x0201 is logged, while 0x0301 fails on the
  // source and 0x0204 on the level.
  if (!format || !(mask & levelsource & 0xFF)) return 0;
  int32_t source = mask & 0xFF00;
  if (source && (levelsource & 0xFF00) != source) return 0;
  FILE *stream = __rc_log_file ? __rc_log_file : stderr;
  rc_log_fun_t fun = __rc_log_fun;

  if (__rc_log_flags & 1) {
    char stamp[64];
    time_t now = time(nullptr);
    struct tm tmv;
    // Keeps the stamp a valid empty string if localtime_r fails.
    stamp[0] = 0;
    if (localtime_r(&now, &tmv)) strftime(stamp, sizeof stamp, "%b %d %H:%M:%S", &tmv);
    fprintf(stream, "%s: ", stamp);
  }

  va_list ap;
  if (!fun) {
    va_start(ap, format);
    int n = vfprintf(stream, format, ap);
    va_end(ap);
    fflush(stream);
    return n < 0 ? 0 : n;
  }

  char buf[256];
  va_start(ap, format);
  int n = vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  if (n < 0) return 0;
  // A result of 255 still fits with its terminator; from 256 on the text was cut and is formatted
  // again on the heap.
  if (n <= 255) {
    fun(buf);
    return 0;
  }
  char *big = (char *)malloc((size_t)n + 2);
  if (!big) return 0;
  // The first formatting used up the argument list, so it has to be started again.
  va_start(ap, format);
  vsnprintf(big, (size_t)n + 2, format, ap);
  va_end(ap);
  // The text is freed right after the call, so a callback that needs it later must copy it.
  fun(big);
  free(big);
  return 0;
}

// ---------------------------------------------------------------- key/value lists

static int aux_keyeq(const char *a, const char *b, int flags) {
  return (flags & KV_NOCASE) ? misc_strcasecmp0(a, b) == 0 : strcmp(a, b) == 0;
}

// Frees only the strings the flags mark as owned, as others may point into a caller's buffer. The
// list is left empty and can be filled again.
int keyval_free(keyval_st *list) {
  if (!list) return RC_BAD_ARGUMENT;
  for (int i = 0; i < list->count && list->items; i++) {
    keyval_item_st *it = &list->items[i];
    if (it->flags & 1) free(it->key);
    if (it->flags & 2) free(it->value);
  }
  free(list->items);
  list->items = nullptr;
  list->count = 0;
  return 0;
}

// To walk through duplicates, start with *pos at -1 and pass the same pos again: each call resumes
// after the last match. With matches at 1 and 4 the calls return 1, 4, then -1. A null pos always
// searches from the start.
int keyval_find_m(const keyval_st *list, const char *key, int flags, int *pos) {
  if (!list || !key) return RC_BAD_ARGUMENT;
  if (!list->items || list->count <= 0) return RC_NOT_FOUND;
  int start = pos ? *pos + 1 : 0;
  if (start < 0) start = 0;
  if (start >= list->count) {
    if (pos) *pos = start;
    return -1;
  }
  for (int i = start; i < list->count; i++) {
    const char *k = list->items[i].key;
    if (k && aux_keyeq(k, key, flags)) {
      if (pos) *pos = i;
      return i;
    }
  }
  if (pos) *pos = list->count;
  return -1;
}

// When the key is missing *number is left unchanged, so a default set beforehand survives. A null
// or non-numeric value gives 0.
int keyval_get_int_m(const keyval_st *list, const char *key, int *number, int flags, int *pos) {
  if (!number) return RC_BAD_ARGUMENT;
  int i = keyval_find_m(list, key, flags, pos);
  if (i < 0) return RC_BAD_ARGUMENT;
  const char *v = list->items[i].value;
  *number = atoi(v ? v : "");
  return 0;
}

int keyval_get_str_m(const keyval_st *list, const char *key, char **text, int flags, int *pos) {
  if (!text) return RC_BAD_ARGUMENT;
  int i = keyval_find_m(list, key, flags, pos);
  if (i < 0) return RC_BAD_ARGUMENT;
  char *v = list->items[i].value;
  if (flags & KV_COPY) {
    char *c = misc_strdup(v);
    // A stored null value is passed on as null; only a failed copy of real text is an error.
    if (v && !c) return RC_NO_MEMORY;
    *text = c;
  } else {
    *text = v;
  }
  return 0;
}

int keyval_set_str(keyval_st *list, const char *key, const char *value, int flags) {
  if (!list || !key || !value) return RC_BAD_ARGUMENT;
  if (!(flags & KV_APPEND)) {
    int i = keyval_find_m(list, key, flags & KV_NOCASE, nullptr);
    if (i >= 0) {
      // Copying before freeing keeps the old value if memory runs out, and lets value point at the
      // very text being replaced.
      char *c = misc_strdup(value);
      if (!c) return RC_NO_MEMORY;
      keyval_item_st *it = &list->items[i];
      if (it->flags & 2) free(it->value);
      it->value = c;
      it->flags |= 2;
      return 0;
    }
  }
  keyval_item_st *items =
      (keyval_item_st *)realloc(list->items, sizeof(keyval_item_st) * ((size_t)list->count + 1));
  if (!items) return RC_NO_MEMORY;
  // Stored at once because realloc may have moved the array. If a copy below fails, count is
  // unchanged and the list merely has a spare slot.
  list->items = items;
  char *k = misc_strdup(key);
  char *v = misc_strdup(value);
  if (!k || !v) {
    free(k);
    free(v);
    return RC_NO_MEMORY;
  }
  keyval_item_st *it = &items[list->count++];
  it->key = k;
  it->value = v;
  it->flags = 3;
  return 0;
}

int keyval_set_int(keyval_st *list, const char *key, int number, int flags) {
  // The longest int, -2147483648, takes 12 bytes with its terminator.
  char buf[16];
  snprintf(buf, sizeof buf, "%d", number);
  return keyval_set_str(list, key, buf, flags);
}

// Splits at the first separator only (0 means ':'), so "Time: 10:30" gives "Time" and "10:30".
// Flag bits 1 and 2 ask for copies of key and value and are stored as the ownership bits
// keyval_free reads. Without them the item points into line, which must outlive it, and an
// uncopied key is ended by overwriting the separator.
int keyval_parse_line(keyval_item_st *item, char *line, int flags, int separator) {
  if (!item || !line) return RC_BAD_ARGUMENT;
  item->key = nullptr;
  item->value = nullptr;
  item->flags = (uint8_t)(flags & 0xFF);
  int sep = separator & 0xFF;
  if (!sep) sep = ':';
  if (!*line) return RC_BAD_ARGUMENT;
  char *p = strchr(line, sep);
  if (!p) return RC_BAD_ARGUMENT;
  char *v = p + 1;
  while (*v == ' ') v++;
  if (flags & 1) {
    size_t kl = (size_t)(p - line);
    char *k = (char *)malloc(kl + 1);
    if (!k) return RC_NO_MEMORY;
    memcpy(k, line, kl);
    k[kl] = 0;
    item->key = k;
  } else {
    *p = 0;
    item->key = line;
  }
  if (flags & 2) {
    item->value = misc_strdup(v);
    if (!item->value) {
      if (flags & 1) free(item->key);
      item->key = nullptr;
      return RC_NO_MEMORY;
    }
  } else {
    item->value = v;
  }
  return 0;
}

// ---------------------------------------------------------------- key/value files

int kv_save(const char *path, const keyval_st *list, int append) {
  if (!path || !list) return RC_BAD_ARGUMENT;
  // Appending copies the old lines into the new file first.
  char *old = nullptr;
  size_t old_len = 0;
  if (append) {
    int rc = misc_readfile(path, &old, &old_len);
    if (rc == RC_NO_MEMORY) return RC_NO_MEMORY;
    // A file that exists but cannot be read stops the save, since going on would drop its old
    // lines. A missing file counts as empty.
    if (rc != 0 && access(path, F_OK) == 0) return RC_FILE;
  }
  misc_aside_st aside;
  int rc = misc_aside_open(&aside, path);
  if (rc) {
    free(old);
    // A device or folder in place of the file cannot be written; otherwise the new file could
    // not be created.
    struct stat st;
    if (rc == RC_NO_MEMORY) return RC_NO_MEMORY;
    // lstat does not follow links, so a symbolic link at path also gives RC_FILE.
    return lstat(path, &st) == 0 && !S_ISREG(st.st_mode) ? RC_FILE : RC_CREATE;
  }
  int ok = !old || fwrite(old, 1, old_len, aside.f) == old_len;
  free(old);
  for (int i = 0; ok && i < list->count && list->items; i++) {
    const keyval_item_st *it = &list->items[i];
    if (!it->key) continue;
    if (fprintf(aside.f, "%s: %s\n", it->key, it->value ? it->value : "") < 0) ok = 0;
  }
  // ok carries any failed write to the closing step.
  return misc_aside_close(&aside, path, ok);
}

int kv_load(const char *path, keyval_st *list) {
  if (!path || !list) return RC_BAD_ARGUMENT;
  FILE *f = fopen(path, "rb");
  if (!f) return RC_NOT_FOUND;
  // Done only after the file has opened, so a missing file leaves the caller's list untouched. It
  // also sets count to 0, matching cap.
  keyval_free(list);
  int cap = 0;
  char line[256];
  while (fgets(line, sizeof line, f)) {
    misc_chomp(line, 1);
    misc_rmlsp(line);
    if (!line[0] || line[0] == '#') continue;
    // Room is added 32 items at a time, so the 33rd entry triggers the second realloc.
    if (list->count >= cap) {
      keyval_item_st *items =
          (keyval_item_st *)realloc(list->items, sizeof(keyval_item_st) * ((size_t)cap + 32));
      if (!items) {
        fclose(f);
        return RC_NO_MEMORY;
      }
      list->items = items;
      cap += 32;
    }
    char *colon = strchr(line, ':');
    if (!colon) continue;
    *colon = 0;
    char *v = colon + 1;
    while (*v == ' ') v++;
    char *k = misc_strdup(line);
    char *val = misc_strdup(v);
    if (!k || !val) {
      free(k);
      free(val);
      continue;
    }
    keyval_item_st *it = &list->items[list->count++];
    it->key = k;
    it->value = val;
    it->flags = 3;
  }
  int err = ferror(f);
  fclose(f);
  return err ? RC_FILE : 0;
}

// Cuts text in place: argv points into it, so text must stay alive and unchanged while argv is
// used.
int arg_parse(char *text, int max, int *count, char **argv) {
  if (!text || !count || !argv) return RC_BAD_ARGUMENT;
  int n = 0;
  char *p = text;
  char *tok;
  while (n < max && (tok = strsep(&p, " \t")) != nullptr) {
    // strsep gives an empty token between neighbouring separators; skipping it makes "a", two
    // spaces, "b" count as 2 arguments.
    if (!*tok) continue;
    argv[n++] = tok;
  }
  // With max arguments found there is no room for the closing null, so callers must go by *count.
  if (n < max) argv[n] = nullptr;
  *count = n;
  return 0;
}
