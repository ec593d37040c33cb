// ZIP archives over minizip: the single member of an archive in memory, extraction of an archive
// file into a folder, member lists, and packing a buffer into a one-member archive in memory.
#ifndef NAUTIVA_BASE_ZIP_H
#define NAUTIVA_BASE_ZIP_H

#include <stdint.h>
#include <minizip/ioapi.h>

// Largest member that unzipBuffer unpacks into memory.
#define ZIP_MAX_BUFFER (256LL << 20)
// Largest total of member sizes that unzipFile writes out.
#define ZIP_MAX_EXTRACT (8LL << 30)
// Member names are read into buffers of this size (at most 127 bytes and a terminator).
#define ZIP_NAME_MAX 128

// The memory file that the memory callbacks work on; owned by the caller of minizip and set as
// the file-function table's opaque argument.
struct mem_file_st {
  char *block;
  int size;
  int pos;
};

// Unpacks the single member of the archive in memory into a new heap buffer (caller frees) of
// the member's size + 2 bytes, a zero byte after the data; *out_len (optional) := the size.
// 0; RC_BAD_ARGUMENT null data or result pointer; RC_NO_MEMORY out of memory; RC_TOO_LARGE a member larger than ZIP_MAX_BUFFER;
// RC_MALFORMED not an archive, not exactly one member, a read or CRC error, a size other than announced.
int unzipBuffer(const void *data, int length, char **out, int *out_len);

// Extracts every member of the archive file below folder (existing files are overwritten).
// Every member name is checked before anything is written: a name that begins with '/' or '\',
// has a ".." component (either separator), holds a zero byte or is 128 bytes or longer is
// refused with RC_MALFORMED. RC_TOO_LARGE when the members add up to more than ZIP_MAX_EXTRACT. 0; RC_BAD_ARGUMENT null
// argument; RC_NO_MEMORY memory; RC_FILE the archive cannot be opened, or a member file cannot be created or
// written; RC_MALFORMED a broken archive or member (CRC, size); a failure of folder creation as
// misc_mkdir gives it. Members extracted before an I/O or data failure stay; the member that
// failed is removed.
int unzipFile(const char *archive, const char *folder);

// The member names in archive order (folder entries with their trailing '/') as a string list
// (freed with misc_freestrlist); names longer than 127 bytes are cut. *count (optional) := the
// number. 0; RC_BAD_ARGUMENT null argument; RC_NO_MEMORY memory; RC_FILE the archive cannot be opened; RC_MALFORMED a broken archive
// (no list is returned).
int unzipFileList(const char *archive, char ***list, int *count);

// Packs the bytes as one deflated member (named "xxx" when name is null) into a new heap buffer
// of length + 2048 bytes (caller frees); *out_len (optional) := the archive's length. 0; RC_BAD_ARGUMENT null
// bytes or result pointer; RC_NO_MEMORY memory; RC_TOO_LARGE length too large; RC_FILE the archive cannot be started;
// RC_MALFORMED a member or write failure (an archive that needs more than length + 2048 bytes).
int zipBuffer(const void *data, int length, char **out, int *out_len, const char *name);

// Fills the table with the memory callbacks; the caller then sets its opaque to a mem_file_st.
void fill_mem_filefunc(zlib_filefunc64_def *ff);

// The memory callbacks (minizip's signatures; opaque and stream are the mem_file_st).
voidpf mem_open_file_func(voidpf opaque, const void *filename, int mode);
uLong mem_read_file_func(voidpf opaque, voidpf stream, void *buf, uLong size);
uLong mem_write_file_func(voidpf opaque, voidpf stream, const void *buf, uLong size);
ZPOS64_T mem_tell_file_func(voidpf opaque, voidpf stream);
// origin 0 start, 1 position, 2 end, where the end is the last byte (size - 1). -1 for another
// origin or a target outside 0 .. size - 1 (the position stays).
long mem_seek_file_func(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin);
int mem_close_file_func(voidpf opaque, voidpf stream);
int mem_error_file_func(voidpf opaque, voidpf stream);

#endif
