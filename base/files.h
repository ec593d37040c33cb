// Files, folders and paths: folder searches, folder trees, path text, whole-file I/O, free space.
#ifndef NAUTIVA_BASE_FILES_H
#define NAUTIVA_BASE_FILES_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

// Options of misc_findfiles (bits of flags).
#define MISC_FF_NODESCEND 0x1  // this folder only
#define MISC_FF_DIRS 0x2       // list every folder met, whatever the filters
#define MISC_FF_REGEX 0x4      // pattern is a POSIX extended regular expression on the entry's name
#define MISC_FF_ICASE 0x8      // the regular expression ignores case

// ---- Folders. Every int result is 0 or a negative code; RC_BAD_ARGUMENT means a required argument is null.

// Appends to the string list *list (misc_addstrlist; free with misc_freestrlist) the path
// "folder/name..." of every entry below folder that passes the filters: the path ends with one of
// the suffixes (ignoring case; null or empty list: any), and the name begins with pattern
// (ignoring case) or, with MISC_FF_REGEX, matches it. Subfolders are searched depth first unless
// MISC_FF_NODESCEND. Symbolic links are never followed: a link is listed like a file and never
// searched. count (optional) holds the list's entry count. 0; RC_MALFORMED when the expression does not
// compile (list untouched); RC_FILE when folder cannot be opened; RC_NO_MEMORY out of memory (the search stops,
// what was found stays in the list).
int misc_findfiles(const char *folder, char ***list, int *count, const char *const *suffixes,
                   const char *pattern, int flags);

// 0 when path is a folder; RC_NOT_FOUND when it exists but is no folder; RC_FILE when it cannot be examined.
int misc_isdir(const char *path);

// Creates every missing folder along path ('/' or '\' separated), below base when base is given,
// with mode. Without base the first component is taken to exist. 0; RC_BAD_ARGUMENT null path; RC_FILE base
// cannot be examined or a folder cannot be created; RC_NOT_FOUND base is no folder; RC_EXISTS a component
// exists and is no folder.
int misc_mkdir(const char *base, const char *path, int mode);

// Removes folder with everything below it. Symbolic links inside are removed, never what they
// point to; a folder that is itself a link is refused. 0 (single removal failures are not
// reported); RC_BAD_ARGUMENT null; RC_FILE folder is not an existing folder; otherwise the search's failure.
int misc_rmdir(const char *folder);

// Free space available to the user on the file system holding path, in KiB, 4294967295 when it
// does not fit. 0; RC_BAD_ARGUMENT null argument; RC_FILE when the file system cannot be asked.
int misc_freespace_kb(const char *path, uint32_t *kilobytes);

// ---- Path text. Heap results are the caller's to free; null when memory runs out.

// The part before the last '/' (when none, before the last '\'), "." when there is neither.
// Null for null.
char *misc_dirname(const char *path);
// A copy of the part after the last '/' (when none, after the last '\'), or of the whole path.
// Null for null.
char *misc_filename(const char *path);
// The same as a pointer into path (no copy). Null for null.
const char *misc_fname(const char *path);
// folder + "/" (folder given) + name + "." (extension given) + extension; any part may be null.
char *misc_mkfname(const char *folder, const char *name, const char *extension);
// The rest of path after base and the '/' or '\' following it. Paths compare exactly, by whole
// components. Null when path is null or does not lie under base; without base a copy of path.
char *misc_rmbasepath(const char *base, const char *path);
// '/'-joined parts of path with empty and "." parts dropped and each ".." taking the part before
// it away (a ".." with nothing before it is dropped). Always begins with '/'. Null for null or
// when no part remains.
char *misc_path_normalize(const char *path);
// String list of the non-empty parts between '/' and '\'; *count (optional) their number. Null
// when there are none.
char **misc_path_explode(const char *path, int *count);
// "/part1/part2..." of the first n parts (n < 0: all). Null for an empty list or n = 0.
char *misc_path_implode(char **list, int ignored, int n);
// Appends "." (unless extension begins with '.') and extension to the heap path *path unless it
// already ends with extension (ignoring case). 0 (also when unchanged); RC_BAD_ARGUMENT null argument or null
// path; RC_NO_MEMORY out of memory (path unchanged).
int misc_ensure_extension(char **path, const char *extension);

// ---- Whole files.

// Reads the whole file into a new heap block (caller frees) with a zero byte after its end;
// *size (optional) := its length. RC_BAD_ARGUMENT null argument; RC_FILE cannot be examined, opened or fully read;
// RC_NO_MEMORY out of memory. *data is set only on success.
int misc_readfile(const char *path, char **data, size_t *size);

// Writes n bytes of data (n < 0: strlen(data)) as the file path (mode 0666 less umask), aside
// first (misc_aside_open): a failed write leaves an earlier file at path as it was. RC_BAD_ARGUMENT null
// argument; RC_NO_MEMORY out of memory; RC_FILE cannot be created, written in full or renamed.
int misc_writefile(const char *path, const void *data, long n);

// ---- Files written aside: the bytes go to path + ".tmp", and only a complete, flushed and
// synced file takes the final name, in one rename. A reader sees the old file or the new one.
struct misc_aside_st {
  FILE *f;    // the temporary file, for writing
  char *tmp;  // its name (heap)
};

// Creates path + ".tmp" (a stale temporary file or link there is removed first; the new one is
// created exclusively, mode 0666 less umask) and opens it for writing. 0; RC_BAD_ARGUMENT null argument; RC_NO_MEMORY
// out of memory; RC_FILE cannot be created, or path is a device, pipe or folder (nothing is left
// open).
int misc_aside_open(misc_aside_st *aside, const char *path);
// Finishes the temporary file: when ok is non-zero, flushes, syncs and closes it and renames it
// over path; any failure there, or ok = 0, removes the temporary file and leaves path as it was.
// Frees the record's contents. 0; RC_BAD_ARGUMENT null argument or no open file; RC_FILE a write, the flush, the
// sync, the close or the rename failed, or ok was 0.
int misc_aside_close(misc_aside_st *aside, const char *path, int ok);

// Renames from over to in one step, then syncs the folder holding to, so that after a power cut
// the name points at the new data, never back at the old file. 0; RC_BAD_ARGUMENT null argument; RC_FILE the
// rename failed (nothing changed) or the folder could not be synced (the rename stands).
int misc_rename_sync(const char *from, const char *to);

// Sets a damaged file aside: renames path to "<path>.bad", or to the first free "<path>.bad.1",
// "<path>.bad.2" ... when that name is taken; never replaces or deletes a file. 0 and the new name
// in out (size bytes); RC_BAD_ARGUMENT null argument; RC_TOO_LARGE the name does not fit in out; RC_FILE the rename failed
// or no free name was found (out then empty).
int misc_keepaside(const char *path, char *out, int size);

// Copies a file; the destination is removed first and created anew with the source's permission
// bits (a link at the destination is replaced, never written through). RC_BAD_ARGUMENT null argument; RC_NOT_FOUND
// source missing or a folder; RC_FILE source cannot be opened or read; RC_CREATE destination cannot be
// created; RC_TOO_LARGE a write falls short. On failure no partial destination is left.
int misc_copy(const char *source, const char *destination);

#endif
