// Process-wide diagnostic log, ordered key/value lists and 'key: value' text files.
#ifndef NAUTIVA_BASE_LOG_H
#define NAUTIVA_BASE_LOG_H

#include <stdint.h>
#include <stdio.h>

#if defined(__GNUC__)
#define RC_LOG_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define RC_LOG_PRINTF(f, a)
#endif

// Levels (low byte of a message's first argument) and the chart installation source (high byte).
#define RC_LOG_ERROR 1
#define RC_LOG_WARNING 2
#define RC_LOG_INFO 4
#define RC_LOG_DEBUG 8
#define RC_LOG_SRC_CHARTS 0x100

typedef void (*rc_log_fun_t)(const char *text);

// Log state, set by the GUI thread, read by every thread without a lock.
extern int32_t __rc_log_mask;        // bits 0-7 levels, bits 8-15 source filter (0 = any)
extern FILE *__rc_log_file;          // open log file, null = standard error
extern int32_t __rc_log_flags;       // bit 0: precede each message by the local time
extern rc_log_fun_t __rc_log_fun;    // when set, receives every message instead of the stream

// Does nothing; 0.
int rc_log_init(void);
// Closes the current log file; null or "" returns output to standard error, otherwise opens
// path for appending. 0; RC_BAD_ARGUMENT when it cannot be opened (output then goes to standard error).
int rc_log_set_file(const char *path);
// Sets the level byte of the mask; returns the previous level byte.
int rc_log_set_mask(int levels);
// Sets the source byte of the mask; returns the previous source bits as stored (source * 256).
int rc_log_set_source(int source);
// Replaces the flag word; returns the previous one.
int rc_log_set_flags(int flags);
// Installs the callback (null removes it); 0. The callback may be called from any thread.
int rc_log_set_fun(rc_log_fun_t fn);
// printf-style message with level in bits 0-7 and source in bits 8-15. Returns the characters
// written to the stream; 0 when filtered out or given to the callback.
int rc_log_output(int levelsource, const char *format, ...) RC_LOG_PRINTF(2, 3);

// One key/value pair; flags bit 0: key owned, bit 1: value owned.
struct keyval_item_st {
  char *key;
  char *value;
  uint8_t flags;
};

// Ordered list of key/value pairs, owned by its user, zero-filled before first use.
struct keyval_st {
  keyval_item_st *items;
  int32_t count;
};

// Option bits of the lookup and set operations.
#define KV_NOCASE 0x10   // compare keys ignoring ASCII case
#define KV_COPY 0x20     // keyval_get_str_m returns a heap copy
#define KV_APPEND 0x100  // keyval_set_str always appends

// Frees owned keys and values and the array; items := null, count := 0. RC_BAD_ARGUMENT for null, else 0.
int keyval_free(keyval_st *list);
// Index of the first item with key, starting at *pos + 1 (pos given) or 0. -1 when not found or
// null argument; RC_NOT_FOUND when the list has no items (pos untouched). *pos := index found, or count
// when the search ran to the end, or *pos + 1 when that already lay at or past the end.
int keyval_find_m(const keyval_st *list, const char *key, int flags, int *pos);
// Finds as keyval_find_m and converts the value with atoi (a null value counts as "").
// 0; RC_BAD_ARGUMENT not found, empty or null argument.
int keyval_get_int_m(const keyval_st *list, const char *key, int *number, int flags, int *pos);
// Finds as keyval_find_m; *text := the value in the list, or with KV_COPY a heap copy (caller
// frees). 0; RC_BAD_ARGUMENT not found, empty or null argument; RC_NO_MEMORY when the copy cannot be allocated.
int keyval_get_str_m(const keyval_st *list, const char *key, char **text, int flags, int *pos);
// Replaces the value of the first item with key (unless KV_APPEND), else appends copies.
// 0; RC_BAD_ARGUMENT null argument; RC_NO_MEMORY out of memory.
int keyval_set_str(keyval_st *list, const char *key, const char *value, int flags);
// keyval_set_str with the number formatted "%d".
int keyval_set_int(keyval_st *list, const char *key, int number, int flags);
// Splits a 'key: value' line (separator 0 means ':'). flags bit 0: key is a heap copy and line
// stays; otherwise the separator is overwritten with 0. flags bit 1: value is a heap copy.
// 0; RC_BAD_ARGUMENT null argument, empty line or no separator; RC_NO_MEMORY out of memory.
int keyval_parse_line(keyval_item_st *item, char *line, int flags, int separator);
// Writes "key: value\n" per item with a key (append != 0 adds to the file's lines), aside
// first (misc_aside_open): a failed write leaves the old file as it was. 0; RC_BAD_ARGUMENT null argument;
// RC_CREATE the temporary file cannot be created; RC_FILE path is a device or folder, an existing file
// cannot be read to append to, or a write, flush or rename error; RC_NO_MEMORY out of memory.
int kv_save(const char *path, const keyval_st *list, int append);
// Replaces the list's items by the file's 'key: value' lines. 0; RC_BAD_ARGUMENT null argument; RC_NOT_FOUND cannot be
// opened (list untouched); RC_NO_MEMORY out of memory (items read so far stay); RC_FILE read error.
int kv_load(const char *path, keyval_st *list);
// Splits text in place at blanks and tabs, skipping empty fields, storing at most max pointers
// into argv (null after the last when fewer). *count := the number stored. 0; RC_BAD_ARGUMENT null argument.
int arg_parse(char *text, int max, int *count, char **argv);

#endif
