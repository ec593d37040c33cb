// ZIP archives over minizip, with file callbacks that read and write a memory block.
#include "base/zip.h"

#include <limits.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "base/files.h"
#include "base/misc.h"
#include "base/rc.h"

// Bytes moved per library call, both when a member is inflated through a heap piece and when
// zipBuffer feeds its input.
#define ZIP_PIECE 8192

// ---- memory callbacks ----

voidpf mem_open_file_func(voidpf opaque, const void *filename, int mode) {
  (void)filename;
  (void)mode;
  // The opaque pointer, a mem_file_st set by the caller, doubles as the stream handed to the other
  // callbacks; a null one makes the library's open fail.
  return opaque;
}

uLong mem_read_file_func(voidpf opaque, voidpf stream, void *buf, uLong size) {
  (void)opaque;
  mem_file_st *mf = (mem_file_st *)stream;
  if (!mf) return (uLong)-1;
  // Reading stops at the end of the block: with 10 bytes left, a request for 16 copies 10 and
  // returns 10, and the next one returns 0.
  uLong left = mf->pos < mf->size ? (uLong)(mf->size - mf->pos) : 0;
  uLong n = size < left ? size : left;
  if (n) memcpy(buf, mf->block + mf->pos, n);
  mf->pos += (int)n;
  return n;
}

uLong mem_write_file_func(voidpf opaque, voidpf stream, const void *buf, uLong size) {
  (void)opaque;
  mem_file_st *mf = (mem_file_st *)stream;
  if (!mf) return (uLong)-1;
  uLong left = mf->pos < mf->size ? (uLong)(mf->size - mf->pos) : 0;
  // A write is taken whole or not at all, since the block never grows; the cast -1 can't be
  // mistaken for a full count.
  if (left < size) return (uLong)-1;
  if (size) memcpy(mf->block + mf->pos, buf, size);
  mf->pos += (int)size;
  return size;
}

ZPOS64_T mem_tell_file_func(voidpf opaque, voidpf stream) {
  (void)opaque;
  mem_file_st *mf = (mem_file_st *)stream;
  if (!mf) return (ZPOS64_T)-1;
  return (ZPOS64_T)mf->pos;
}

long mem_seek_file_func(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin) {
  (void)opaque;
  mem_file_st *mf = (mem_file_st *)stream;
  if (!mf) return -1;
  int64_t base;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
      base = 0;
      break;
    case ZLIB_FILEFUNC_SEEK_CUR:
      base = mf->pos;
      break;
    case ZLIB_FILEFUNC_SEEK_END:
      // The end origin is the last byte, not the position after it: in a block of 100 bytes,
      // offset 0 from the end lands on 99.
      base = (int64_t)mf->size - 1;
      break;
    default:
      return -1;
  }
  // Offsets arrive unsigned; a backward step from the position comes as its two's complement.
  int64_t off = (int64_t)offset;
  // Keeps the sum below from overflowing. A step of -4 from position 10 arrives as a huge unsigned
  // value, turns into -4 again and gives 6.
  if ((off > 0 && base > INT64_MAX - off)) return -1;
  int64_t target = base + off;
  // A seek can reach 0 to size - 1 only, so an empty block refuses each one; a failed seek leaves
  // the position as it was.
  if (target < 0 || target > (int64_t)mf->size - 1) return -1;
  mf->pos = (int)target;
  return 0;
}

int mem_close_file_func(voidpf opaque, voidpf stream) {
  (void)opaque;
  (void)stream;
  // Nothing is released: the block and its mem_file_st stay with the caller, which is why
  // zipBuffer can still read them after zipClose.
  return 0;
}

int mem_error_file_func(voidpf opaque, voidpf stream) {
  (void)opaque;
  (void)stream;
  return 0;
}

void fill_mem_filefunc(zlib_filefunc64_def *ff) {
  ff->zopen64_file = mem_open_file_func;
  ff->zread_file = mem_read_file_func;
  ff->zwrite_file = mem_write_file_func;
  ff->ztell64_file = mem_tell_file_func;
  ff->zseek64_file = mem_seek_file_func;
  ff->zclose_file = mem_close_file_func;
  ff->zerror_file = mem_error_file_func;
  // The caller must point opaque at its own mem_file_st after this call and before opening the
  // archive.
  ff->opaque = NULL;
}

// ---- reading ----

int unzipBuffer(const void *data, int length, char **out, int *out_len) {
  if (!data || !out) return RC_BAD_ARGUMENT;
  if (length < 0) return RC_MALFORMED;
  mem_file_st mf;
  // The cast drops const, but the unzip side only reads through the callbacks, so the caller's
  // data isn't changed.
  mf.block = (char *)data;
  mf.size = length;
  mf.pos = 0;
  zlib_filefunc64_def ff;
  fill_mem_filefunc(&ff);
  ff.opaque = &mf;
  unzFile uf = unzOpen2_64("memory", &ff);
  if (!uf) return RC_MALFORMED;

  int rc = 0;
  char *piece = NULL, *result = NULL;
  unz_global_info64 gi;
  unz_file_info64 fi;
  char name[ZIP_NAME_MAX];
  uint64_t size = 0, got = 0;
  int open = 0;
  if (unzGetGlobalInfo64(uf, &gi) != UNZ_OK) rc = RC_MALFORMED;
  if (!rc && !(piece = (char *)malloc(ZIP_PIECE))) rc = RC_NO_MEMORY;
  // Only an archive with exactly one member is accepted, because the result is a single block.
  if (!rc && gi.number_entry != 1) rc = RC_MALFORMED;
  if (!rc && unzGoToFirstFile(uf) != UNZ_OK) rc = RC_MALFORMED;
  if (!rc && unzGetCurrentFileInfo64(uf, &fi, name, sizeof name, NULL, 0, NULL, 0) != UNZ_OK) rc = RC_MALFORMED;
  if (!rc) {
    size = fi.uncompressed_size;
    // The announced size is limited before it is used for the allocation below.
    if (size > (uint64_t)ZIP_MAX_BUFFER) rc = RC_TOO_LARGE;
  }
  // The two extra bytes become zeros after the data, enough to end a text of one-byte or two-byte
  // characters; out_len doesn't count them.
  if (!rc && !(result = (char *)malloc((size_t)size + 2))) rc = RC_NO_MEMORY;
  if (!rc) {
    if (unzOpenCurrentFile(uf) != UNZ_OK)
      rc = RC_MALFORMED;
    else
      open = 1;
  }
  while (!rc) {
    int n = unzReadCurrentFile(uf, piece, ZIP_PIECE);
    if (n < 0) rc = RC_MALFORMED;
    if (n <= 0) break;
    // Tested before the copy, because result has room for the announced size only: if 10 bytes
    // were announced, an 11th ends the loop with RC_MALFORMED.
    if (got + (uint64_t)n > size) {
      rc = RC_MALFORMED;
      break;
    }
    memcpy(result + got, piece, (size_t)n);
    got += (uint64_t)n;
  }
  if (open) {
    // The CRC is checked when the whole member has been read.
    int close_rc = unzCloseCurrentFile(uf);
    if (!rc && close_rc != UNZ_OK) rc = RC_MALFORMED;
  }
  // Catches the opposite case, a member that ends before its announced size, which would leave
  // part of result unset.
  if (!rc && got != size) rc = RC_MALFORMED;
  unzClose(uf);
  free(piece);
  if (rc) {
    free(result);
    return rc;
  }
  result[size] = 0;
  result[size + 1] = 0;
  *out = result;
  if (out_len) *out_len = (int)size;
  return 0;
}

// A member name that must not be written: absolute, with a ".." component under either separator,
// holding a zero byte, or cut by the name buffer.
static int zip_name_refused(const char *name, uLong stored_len) {
  // The stored length shows what strlen can't: a stored name of 3 bytes with a zero in the middle
  // has strlen 1 and is refused.
  if (stored_len >= ZIP_NAME_MAX || strlen(name) != stored_len) return 1;
  if (name[0] == '/' || name[0] == '\\') return 1;
  const char *p = name;
  while (1) {
    const char *e = p;
    while (*e && *e != '/' && *e != '\\') e++;
    // Only a whole component counts: "a/../b" is refused, while "a..b" passes.
    if (e - p == 2 && p[0] == '.' && p[1] == '.') return 1;
    if (!*e) break;
    p = e + 1;
  }
  return 0;
}

// Reads the current member's information and its name into name (size bytes, zero-ended)
// and checks the name. 0; RC_MALFORMED when the information cannot be read or the name is refused.
static int zip_current_name(unzFile uf, unz_file_info64 *fi, char *name, size_t size) {
  if (unzGetCurrentFileInfo64(uf, fi, name, (uLong)size, NULL, 0, NULL, 0) != UNZ_OK) return RC_MALFORMED;
  // The library adds no terminator when the name fills the buffer, so one is set before strlen
  // runs on it.
  name[size - 1] = 0;
  return zip_name_refused(name, fi->size_filename) ? RC_MALFORMED : 0;
}

// Copies the current member into path; removes the file when anything fails.
static int zip_extract_member(unzFile uf, const char *path, char *piece, uint64_t announced, uint64_t *total) {
  FILE *f = fopen(path, "wb");
  if (!f) return RC_FILE;
  int rc = 0;
  if (unzOpenCurrentFile(uf) != UNZ_OK) {
    fclose(f);
    unlink(path);
    return RC_MALFORMED;
  }
  uint64_t got = 0;
  while (1) {
    int n = unzReadCurrentFile(uf, piece, ZIP_PIECE);
    if (n < 0) rc = RC_MALFORMED;
    if (n <= 0) break;
    got += (uint64_t)n;
    *total += (uint64_t)n;
    // Output is counted as it is produced, so a member that inflates past its announced size stops
    // here, before the surplus piece is written.
    if (got > announced) {
      rc = RC_MALFORMED;
      break;
    }
    // total runs across the members of one unzipFile call and counts real output, whereas the
    // first pass could only add up announced sizes.
    if (*total > (uint64_t)ZIP_MAX_EXTRACT) {
      rc = RC_TOO_LARGE;
      break;
    }
    if (fwrite(piece, 1, (size_t)n, f) != (size_t)n) {
      rc = RC_FILE;
      break;
    }
  }
  int close_rc = unzCloseCurrentFile(uf);
  if (!rc && close_rc != UNZ_OK) rc = RC_MALFORMED;
  if (!rc && got != announced) rc = RC_MALFORMED;
  // Buffered bytes may reach the disk only at fclose, so its failure counts as a write error
  // unless an earlier error is already held.
  if (fclose(f) != 0 && !rc) rc = RC_FILE;
  if (rc) unlink(path);
  return rc;
}

// Works in two passes over the archive. A failure in the second removes only the file being
// written; those extracted before it stay in folder.
int unzipFile(const char *archive, const char *folder) {
  if (!archive || !folder) return RC_BAD_ARGUMENT;
  unzFile uf = unzOpen64(archive);
  if (!uf) return RC_FILE;
  char *piece = (char *)malloc(ZIP_PIECE);
  if (!piece) {
    unzClose(uf);
    return RC_NO_MEMORY;
  }
  int rc = 0;
  char name[ZIP_NAME_MAX];
  char *path = NULL;
  unz_file_info64 fi;

  // First pass: every name and the total size are checked before anything is written.
  uint64_t sum = 0;
  int r = unzGoToFirstFile(uf);
  if (r != UNZ_OK) rc = RC_MALFORMED;
  while (!rc) {
    if (zip_current_name(uf, &fi, name, sizeof name) != 0) {
      rc = RC_MALFORMED;
      break;
    }
    sum += fi.uncompressed_size;
    // The member's own size is tested as well as the sum, because a huge size could wrap the
    // 64-bit sum round to a small number.
    if (fi.uncompressed_size > (uint64_t)ZIP_MAX_EXTRACT || sum > (uint64_t)ZIP_MAX_EXTRACT) {
      rc = RC_TOO_LARGE;
      break;
    }
    r = unzGoToNextFile(uf);
    if (r == UNZ_END_OF_LIST_OF_FILE) break;
    if (r != UNZ_OK) rc = RC_MALFORMED;
  }

  uint64_t total = 0;
  // Goes back to the first member, as the checking pass left the archive at its last one.
  if (!rc && unzGoToFirstFile(uf) != UNZ_OK) rc = RC_MALFORMED;
  while (!rc) {
    if (zip_current_name(uf, &fi, name, sizeof name) != 0) {
      rc = RC_MALFORMED;
      break;
    }
    // The part before the last '/' is the folder to make, or before the last '\' when there is no
    // '/': "a/b.txt" gives "a", "a/b/" gives "a/b", and "b.txt" needs none.
    const char *slash = strrchr(name, '/');
    if (!slash) slash = strrchr(name, '\\');
    if (slash && slash > name) {
      char dir[ZIP_NAME_MAX];
      memcpy(dir, name, (size_t)(slash - name));
      dir[slash - name] = 0;
      rc = misc_mkdir(folder, dir, 0755);
      if (rc) break;
    }
    size_t nl = strlen(name);
    if (nl == 0 || name[nl - 1] == '/' || name[nl - 1] == '\\') {
      // A folder entry: its folder exists now.
    } else {
      // The 2 covers the separator and the terminator: "out" and "a.txt" need 3 + 5 + 2 = 10
      // bytes.
      size_t need = strlen(folder) + nl + 2;
      // Held in p first, so that path still points to the old block, freed at the end, when
      // realloc fails.
      char *p = (char *)realloc(path, need);
      if (!p) {
        rc = RC_NO_MEMORY;
        break;
      }
      path = p;
      snprintf(path, need, "%s%c%s", folder, '/', name);
      rc = zip_extract_member(uf, path, piece, fi.uncompressed_size, &total);
      if (rc) break;
    }
    r = unzGoToNextFile(uf);
    if (r == UNZ_END_OF_LIST_OF_FILE) break;
    if (r != UNZ_OK) rc = RC_MALFORMED;
  }
  free(path);
  free(piece);
  unzClose(uf);
  return rc;
}

int unzipFileList(const char *archive, char ***list, int *count) {
  if (!archive || !list) return RC_BAD_ARGUMENT;
  unzFile uf = unzOpen64(archive);
  if (!uf) return RC_FILE;
  char **names = NULL;
  int n = 0, rc = 0;
  char name[ZIP_NAME_MAX];
  unz_file_info64 fi;
  if (unzGoToFirstFile(uf) != UNZ_OK) rc = RC_MALFORMED;
  while (!rc) {
    if (unzGetCurrentFileInfo64(uf, &fi, name, sizeof name, NULL, 0, NULL, 0) != UNZ_OK) {
      rc = RC_MALFORMED;
      break;
    }
    name[sizeof name - 1] = 0;
    char *copy = misc_strdup(name);
    // Success of the append is judged by n growing; if it didn't, the list hasn't taken the copy
    // and it is freed here.
    int before = n;
    if (copy) names = misc_addstrlist(names, copy, &n);
    if (!copy || n == before) {
      free(copy);
      rc = RC_NO_MEMORY;
      break;
    }
    int r = unzGoToNextFile(uf);
    if (r == UNZ_END_OF_LIST_OF_FILE) break;
    if (r != UNZ_OK) rc = RC_MALFORMED;
  }
  unzClose(uf);
  if (rc) {
    if (names) misc_freestrlist(names);
    return rc;
  }
  *list = names;
  if (count) *count = n;
  return 0;
}

// ---- writing ----

int zipBuffer(const void *data, int length, char **out, int *out_len, const char *name) {
  if (!data || !out) return RC_BAD_ARGUMENT;
  if (length < 0) return RC_BAD_ARGUMENT;
  // Keeps the size computed below within int.
  if (length > INT_MAX - 2048) return RC_TOO_LARGE;
  mem_file_st mf;
  // The 2048 bytes leave room for the ZIP headers and directory. The block is fixed, so an archive
  // that outgrows it fails in the write callback.
  mf.size = length + 2048;
  mf.pos = 0;
  mf.block = (char *)malloc((size_t)mf.size);
  if (!mf.block) return RC_NO_MEMORY;
  zlib_filefunc64_def ff;
  fill_mem_filefunc(&ff);
  ff.opaque = &mf;
  zipFile zf = zipOpen2_64("memory", APPEND_STATUS_CREATE, NULL, &ff);
  if (!zf) {
    free(mf.block);
    return RC_FILE;
  }
  int rc = 0;
  zip_fileinfo zi;
  // With the fields all zero, no clock time or file attributes enter the archive.
  memset(&zi, 0, sizeof zi);
  if (zipOpenNewFileInZip(zf, name ? name : "xxx", &zi, NULL, 0, NULL, 0, NULL, Z_DEFLATED, Z_DEFAULT_COMPRESSION) !=
      ZIP_OK)
    rc = RC_MALFORMED;
  const char *p = (const char *)data;
  // A length of 20000 goes in as 8192, 8192 and 3616 bytes; a length of 0 writes nothing and
  // leaves an empty member.
  for (int off = 0; !rc && off < length; off += ZIP_PIECE) {
    unsigned n = (unsigned)(length - off < ZIP_PIECE ? length - off : ZIP_PIECE);
    if (zipWriteInFileInZip(zf, p + off, n) != ZIP_OK) rc = RC_MALFORMED;
  }
  if (!rc && zipCloseFileInZip(zf) != ZIP_OK) rc = RC_MALFORMED;
  // Runs after an error too, because it releases the handle; the first error code is kept.
  if (zipClose(zf, NULL) != ZIP_OK && !rc) rc = RC_MALFORMED;
  if (rc) {
    free(mf.block);
    return rc;
  }
  *out = mf.block;
  // zipClose writes the directory last, so the position now equals the archive's length, which is
  // less than or equal to the allocated size.
  if (out_len) *out_len = mf.pos;
  return 0;
}
