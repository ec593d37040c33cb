// Typed binary record format: record files, field encodings and the record stream bv_st.
#pragma once

#include <stdint.h>

#include "base/emq.h"

// Stream flags.
#define BV_READ 0x0001
#define BV_WRITE 0x0002
#define BV_SOCKET 0x0010
#define BV_NONBLOCK 0x0020
#define BV_QUEUE 0x0040
#define BV_PARTIAL 0x0100  // a socket record is partly received
#define BV_LEN16 0x1000    // 16-bit record length words (magic 0xBDFA2009)
#define BV_INDEXED 0x2000  // indexed file (magic 0xBDFD2010)

// File magics.
#define BV_MAGIC_2009 0xBDFA2009u  // uint16 length words, read only
#define BV_MAGIC_2010 0xBDFA2010u  // uint32 length words: every data file
#define BV_MAGIC_INDEXED 0xBDFD2010u

// Field tags.
#define BV_TAG_INT32 0x0004
#define BV_TAG_UINT32 0x0014
#define BV_TAG_INT64 0x0008
#define BV_TAG_UINT64 0x0018
#define BV_TAG_FLOAT 0x0040
#define BV_TAG_DOUBLE 0x0020
#define BV_TAG_STR 0x1001
#define BV_TAG_BIN 0x1011
#define BV_TAG_ARR_UINT16 0x1012

// A record stream over a file, a pair of event queues or a socket. Owned by its user and
// cleared to zero before it is opened or set up. One thread uses it at a time.
struct bv_st {
  int32_t flags;   // BV_* bits
  int32_t status;  // result of the last operation; on a file stream a failure sticks
  int32_t fd;      // file descriptor of a file stream
  int32_t sock;    // socket of the socket transport
  emq_queue_st *read_queue;   // queue transport: records received from here
  emq_queue_st *write_queue;  // queue transport: records sent here
  uint32_t data_end;  // from the header when reading
  uint32_t offset;    // file offset of the next record to read or write
  uint32_t *index;    // record offsets of an indexed file
  int32_t index_cap;
  uint32_t count;  // records
  uint8_t *rbuf;   // read buffer of the queue and socket transports
  const uint8_t *rdata;  // the field bytes of the current record (in rbuf, or staged in obuf)
  uint32_t rlen, rpos, rcap;
  uint8_t *wbuf;  // write buffer: the fields appended so far
  uint32_t wlen, wcap;
  // Output buffer of the socket transport; file streams stage their file I/O in it.
  uint8_t *obuf;
  uint32_t olen, opos, ocap;
  uint16_t kind;         // read from the header, written into it
  uint8_t frame[10];     // socket frame header
  int32_t send_timeout;  // socket send time-out in ms; 0 means 100
};

// ---- files ----

// Creates or truncates path (mode 0664 before umask) and writes a blank 16-byte header.
// Of flags only BV_INDEXED is taken. 0; RC_BAD_ARGUMENT null stream or path; RC_FILE the file cannot be
// created or the header cannot be written.
int bv_fopen_write2(bv_st *stream, const char *path, int flags);
// Finishes and closes a file stream: a writable stream with status 0 gets its index and
// header (sync bit 0: fsync after the header); a failed one keeps its blank header.
// Frees everything and clears the stream. 0; RC_BAD_ARGUMENT not an open file stream; RC_MALFORMED an indexed
// file without records; RC_FILE the file cannot be completed.
int bv_fclose2(bv_st *stream, int sync);
// Finishes a file written to tmp_path: when the stream's status is 0 and the close
// succeeds, renames tmp_path over path (the old file is replaced in one step, never
// removed first). Otherwise the temporary file stays on disk, path is untouched and the
// status (or the close's code) is returned. RC_BAD_ARGUMENT null argument; RC_FILE the rename failed.
int bv_fclose_rename(bv_st *stream, const char *tmp_path, const char *path, int sync);
// Opens path for reading and checks its header. 0; RC_BAD_ARGUMENT null argument; RC_NOT_FOUND cannot open;
// RC_FILE shorter than the header; RC_MALFORMED bad magic or sizes; RC_NO_MEMORY no memory for the index.
// On failure the stream is left released (status = the code); bv_fclose2 is still safe.
int bv_fopen_read(bv_st *stream, const char *path);
// Frees buffers and index and clears the stream without closing any descriptor (queue
// streams). 0; RC_BAD_ARGUMENT for null.
int bv_free(bv_st *stream);
// Moves a file stream to offset. 0; RC_BAD_ARGUMENT when the move fails; RC_FILE pending output unwritten.
int bv_fseek(bv_st *stream, uint32_t offset);
// The current offset; RC_BAD_ARGUMENT for a null stream.
int64_t bv_ftell(const bv_st *stream);

// ---- building a record (writable stream) ----
// Each appends one field: 0; RC_BAD_ARGUMENT null or not writable stream; the status when it is not 0;
// RC_NO_MEMORY no memory; RC_TOO_LARGE a length beyond the field's 16-bit limit (or a record of 4 GiB).
// Failures other than RC_BAD_ARGUMENT set the status.
int bv_save_int32(bv_st *stream, int32_t value);
int bv_save_uint32(bv_st *stream, uint32_t value);
int bv_save_int64(bv_st *stream, int64_t value);
int bv_save_uint64(bv_st *stream, uint64_t value);
int bv_save_float(bv_st *stream, float value);
int bv_save_double(bv_st *stream, double value);
// text may be null (stored as length 0); at most 65534 characters, else RC_TOO_LARGE.
int bv_save_str(bv_st *stream, const char *text);
// bytes must not be null (RC_BAD_ARGUMENT, sets the status); n at most 65535, else RC_TOO_LARGE.
int bv_save_bin(bv_st *stream, const void *bytes, uint32_t n);
// null values store the count 0; n at most 65535, else RC_TOO_LARGE.
int bv_save_arr_uint16(bv_st *stream, const uint16_t *values, uint32_t n);
// Writes the record built so far through the stream's transport and empties the write
// buffer. 0; RC_BAD_ARGUMENT not writable / no write queue; the status; RC_NOT_FOUND empty record (nothing
// written, status unchanged); RC_FILE short write; RC_NO_MEMORY no memory; RC_TOO_LARGE too large for the
// transport. File writes are buffered: a write error may surface at a later record or
// at bv_fclose2.
int bv_write_record(bv_st *stream);

// ---- reading a record (readable stream) ----
// index < 0: the next record; index >= 0: that record of an indexed file. 0; RC_BAD_ARGUMENT not
// readable; the status; RC_MALFORMED end of the records or a damaged record; RC_FILE short read;
// RC_NO_MEMORY no memory; queue: RC_NOTHING nothing waiting, RC_NOT_FOUND an event without data; socket: RC_INCOMPLETE partly
// received, RC_CLOSED closed, RC_NETWORK socket error.
int bv_read_record2(bv_st *stream, int index);
// Each takes the next field, which must carry the type's tag and lie inside the record:
// 0; RC_BAD_ARGUMENT null argument or not readable; the status; RC_MALFORMED otherwise (sets the status).
int bv_load_int32(bv_st *stream, int32_t *value);
int bv_load_uint32(bv_st *stream, uint32_t *value);
int bv_load_int64(bv_st *stream, int64_t *value);
int bv_load_uint64(bv_st *stream, uint64_t *value);
int bv_load_float(bv_st *stream, float *value);
int bv_load_double(bv_st *stream, double *value);
// A string field. With buffer, *length holds its capacity: RC_SMALL_BUFFER and *length := the stored
// size when too small (the field can be loaded again), else the text is copied and
// *length := its length. Without buffer, *heap := a heap copy the caller frees (null for a
// null string). The text is always zero-terminated. RC_NO_MEMORY no memory.
int bv_load_str(bv_st *stream, char *buffer, char **heap, uint32_t *length);
// A binary field; as bv_load_str, *length counted in bytes; the heap copy is always a
// new block (also for 0 bytes).
int bv_load_bin(bv_st *stream, void *buffer, void **heap, uint32_t *length);
// A uint16 array field; capacity and *count counted in values; heap null for 0 values.
int bv_load_arr_uint16(bv_st *stream, uint16_t *buffer, uint16_t **heap, uint32_t *count);
// Steps over the next field of any tag. RC_MALFORMED unknown tag or a field past the record.
int bv_load_skip_field(bv_st *stream);
