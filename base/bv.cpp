// Typed binary record format: record files, field encodings and the record stream bv_st.
#include "base/bv.h"

#include <endian.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "base/rc.h"

// File streams stage reads and writes in chunks of this size.
static const uint32_t BV_IO_CHUNK = 65536;

// ---- little-endian helpers ----

static inline void put16(uint8_t *p, uint16_t v) {
  // The memcpy lets p be unaligned, which is common here because a field's value starts two bytes
  // after its tag. The tag 0x1001 is stored as the bytes 01 10 whatever the host's byte order.
  v = htole16(v);
  memcpy(p, &v, 2);
}
static inline void put32(uint8_t *p, uint32_t v) {
  v = htole32(v);
  memcpy(p, &v, 4);
}
static inline void put64(uint8_t *p, uint64_t v) {
  v = htole64(v);
  memcpy(p, &v, 8);
}
static inline uint16_t get16(const uint8_t *p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return le16toh(v);
}
static inline uint32_t get32(const uint8_t *p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return le32toh(v);
}
static inline uint64_t get64(const uint8_t *p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return le64toh(v);
}

// Grows buf by doubling (4 when empty) until need bytes fit. 0 or RC_NO_MEMORY.
static int int_grow(uint8_t **buf, uint32_t *cap, uint64_t need) {
  // A null buffer is allocated even when need is 0, so success leaves *buf non-null. From an empty
  // buffer a need of 10 goes 4, 8, 16.
  if (need <= *cap && *buf) return 0;
  if (need > UINT32_MAX) return RC_NO_MEMORY;
  // The capacity is doubled in 64 bits so that it cannot wrap; past 2 GiB it is clamped to
  // UINT32_MAX, which still covers need because of the test above.
  uint64_t c = *cap ? *cap : 4;
  while (c < need) c *= 2;
  if (c > UINT32_MAX) c = UINT32_MAX;
  // On failure realloc keeps the old block, and *buf and *cap still describe it, so the stream can
  // be released as usual.
  uint8_t *p = (uint8_t *)realloc(*buf, (size_t)c);
  if (!p) return RC_NO_MEMORY;
  *buf = p;
  *cap = (uint32_t)c;
  return 0;
}

// Loops because write may take fewer bytes than asked for or be interrupted by a signal. After
// RC_FILE a part of the bytes may already be in the file.
static int int_write_all(int fd, const uint8_t *p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return RC_FILE;
    p += w;
    n -= (size_t)w;
  }
  return 0;
}

// Reads exactly n bytes or fails: reaching the end of the file early counts as RC_FILE. The
// descriptor's own file position is neither used nor moved.
static int int_pread_all(int fd, uint8_t *p, size_t n, uint64_t off) {
  while (n > 0) {
    ssize_t r = pread(fd, p, n, (off_t)off);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return RC_FILE;
    p += r;
    n -= (size_t)r;
    off += (uint64_t)r;
  }
  return 0;
}

// This tests for the absence of the other transports, so a cleared stream also passes; bv_fclose2
// therefore checks for BV_READ or BV_WRITE as well.
static int int_is_file(const bv_st *s) { return (s->flags & (BV_SOCKET | BV_QUEUE)) == 0; }

// Writes the staged output of a file stream.
static int int_file_flush(bv_st *s) {
  if (s->olen == 0) return 0;
  int rc = int_write_all(s->fd, s->obuf, s->olen);
  // The staged bytes are dropped even when the write failed, so the result is the sole sign of the
  // loss; int_file_write keeps it in status.
  s->olen = 0;
  s->opos = 0;
  return rc;
}

// ---- files ----

int bv_fopen_write2(bv_st *stream, const char *path, int flags) {
  if (!stream || !path) return RC_BAD_ARGUMENT;
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
  if (fd < 0) {
    stream->fd = -1;
    stream->status = RC_FILE;
    return RC_FILE;
  }
  // The blank header reserves the first 16 bytes. Its zero magic is refused by bv_fopen_read, so a
  // file that was never finished cannot be taken for a complete one.
  uint8_t blank[16] = {0};
  if (int_write_all(fd, blank, sizeof blank) != 0) {
    close(fd);
    stream->fd = -1;
    stream->status = RC_FILE;
    return RC_FILE;
  }
  stream->fd = fd;
  // BV_READ is left out, which bv_fclose2 relies on to recognise a stream whose header it has to
  // write.
  stream->flags = BV_WRITE | (flags & BV_INDEXED);
  stream->offset = 16;
  // The old pointer is overwritten without being freed, so the stream must arrive cleared. The
  // field kind is not touched here; bv_fclose2 writes whatever it holds at that time.
  stream->index = nullptr;
  stream->index_cap = 0;
  stream->count = 0;
  stream->wlen = 0;
  stream->olen = stream->opos = 0;
  stream->status = 0;
  return 0;
}

// Frees the buffers but does not close fd, and the memset leaves fd at 0, a valid descriptor
// number. The descriptor has to be closed before this call, and int_open_fail puts -1 back
// afterwards.
static void int_release(bv_st *s) {
  free(s->rbuf);
  free(s->wbuf);
  free(s->obuf);
  free(s->index);
  memset(s, 0, sizeof(*s));
}

// Completes the file in a fixed order: staged records, then the index, then the real header over
// the blank one. Any failure on the way skips the header, and the descriptor and buffers are
// released in either case. A second call returns RC_BAD_ARGUMENT because the flags are then zero.
int bv_fclose2(bv_st *stream, int sync) {
  if (!stream || stream->fd < 0 || !(stream->flags & (BV_READ | BV_WRITE)) || !int_is_file(stream))
    return RC_BAD_ARGUMENT;
  int rc = 0;
  if ((stream->flags & BV_WRITE) && !(stream->flags & BV_READ) && stream->status == 0) {
    struct stat st;
    // The flush must come before fstat, otherwise the size taken as data_end would miss the
    // records still staged in obuf.
    rc = int_file_flush(stream);
    if (rc == 0 && fstat(stream->fd, &st) != 0) rc = RC_FILE;
    if (rc == 0 && (uint64_t)st.st_size > UINT32_MAX) rc = RC_TOO_LARGE;
    uint32_t data_end = rc == 0 ? (uint32_t)st.st_size : 0;
    if (rc == 0 && (stream->flags & BV_INDEXED)) {
      // The index is allocated with the first record, so a null index here means that no record
      // was written.
      if (!stream->index) {
        rc = RC_MALFORMED;
      } else {
        size_t n = (size_t)stream->count * 4;
        uint8_t *b = (uint8_t *)malloc(n);
        if (!b) {
          rc = RC_NO_MEMORY;
        } else {
          for (uint32_t i = 0; i < stream->count; i++) put32(b + 4 * i, stream->index[i]);
          // The index starts right at data_end. Two records of 6 bytes each take 10 bytes with
          // their length words: offsets 16 and 26, data_end 36, an 8-byte index and a file of 44
          // bytes, the sum bv_fopen_read checks.
          if (lseek(stream->fd, (off_t)data_end, SEEK_SET) < 0 || int_write_all(stream->fd, b, n) != 0)
            rc = RC_FILE;
          free(b);
        }
      }
    }
    if (rc == 0) {
      uint8_t h[16];
      put32(h, (stream->flags & BV_INDEXED) ? BV_MAGIC_INDEXED : BV_MAGIC_2010);
      put16(h + 4, stream->kind);
      put16(h + 6, 0);
      put32(h + 8, stream->count);
      put32(h + 12, data_end);
      if (lseek(stream->fd, 0, SEEK_SET) < 0 || int_write_all(stream->fd, h, sizeof h) != 0) rc = RC_FILE;
      if (rc == 0 && (sync & 1) && fsync(stream->fd) != 0) rc = RC_FILE;
    }
  }
  close(stream->fd);
  int_release(stream);
  return rc;
}

int bv_fclose_rename(bv_st *stream, const char *tmp_path, const char *path, int sync) {
  if (!stream || !tmp_path || !path) return RC_BAD_ARGUMENT;
  if (!(stream->flags & BV_WRITE) || !int_is_file(stream) || stream->fd < 0) return RC_BAD_ARGUMENT;
  // The status is saved first because bv_fclose2 clears the whole stream and returns 0 for one
  // that had already failed; without this copy a broken file would be renamed over the good one.
  int st = stream->status;
  int rc = bv_fclose2(stream, sync);
  if (st != 0) return st;
  if (rc != 0) return rc;
  // rename replaces the old file in one step: a reader sees the old file or the new one.
  return misc_rename_sync(tmp_path, path);
}

// Common exit for a failed open. It frees the stream's buffer pointers, so bv_fopen_read needs a
// stream that was cleared or released beforehand, not uninitialised memory.
static int int_open_fail(bv_st *s, int fd, int rc) {
  if (fd >= 0) close(fd);
  int_release(s);
  s->fd = -1;
  s->status = rc;
  return rc;
}

int bv_fopen_read(bv_st *stream, const char *path) {
  if (!stream || !path) return RC_BAD_ARGUMENT;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return int_open_fail(stream, -1, -12);
  struct stat st;
  if (fstat(fd, &st) != 0) return int_open_fail(stream, fd, -12);
  // The size is kept in 64 bits so that the comparisons with data_end below do not wrap for files
  // past 4 GiB.
  uint64_t size = (uint64_t)st.st_size;
  uint8_t h[16];
  if (size < 16 || int_pread_all(fd, h, 16, 0) != 0) return int_open_fail(stream, fd, -18);
  uint32_t magic = get32(h);
  uint16_t kind = get16(h + 4);
  uint32_t count = get32(h + 8);
  uint32_t data_end = get32(h + 12);
  int flags;
  uint32_t *index = nullptr;
  if (magic == BV_MAGIC_2009 || magic == BV_MAGIC_2010) {
    // Without an index the records must run exactly to the end of the file, so a file cut short or
    // with bytes appended is refused.
    if ((uint64_t)data_end != size) return int_open_fail(stream, fd, -17);
    flags = magic == BV_MAGIC_2009 ? (BV_LEN16 | BV_READ) : BV_READ;
  } else if (magic == BV_MAGIC_INDEXED) {
    // The size check bounds the index by the bytes in the file before it is allocated.
    if ((uint64_t)data_end + 4 * (uint64_t)count != size) return int_open_fail(stream, fd, -17);
    flags = BV_INDEXED | BV_READ;
    if (count > 0) {
      uint8_t *raw = (uint8_t *)malloc((size_t)count * 4);
      index = (uint32_t *)malloc((size_t)count * 4);
      if (!raw || !index) {
        free(raw);
        free(index);
        return int_open_fail(stream, fd, -9);
      }
      // The index is read raw and then converted entry by entry, since it is stored little-endian.
      // The offsets are not checked here; int_file_read compares the record at an offset with
      // data_end when it is asked for.
      if (int_pread_all(fd, raw, (size_t)count * 4, data_end) != 0) {
        free(raw);
        free(index);
        return int_open_fail(stream, fd, -18);
      }
      for (uint32_t i = 0; i < count; i++) index[i] = get32(raw + 4 * i);
      free(raw);
    }
  } else {
    return int_open_fail(stream, fd, -17);
  }
  stream->fd = fd;
  stream->flags = flags;
  stream->kind = kind;
  stream->data_end = data_end;
  stream->count = count;
  stream->index = index;
  stream->index_cap = (int32_t)count;
  // Reading starts behind the 16-byte header. Nothing is staged yet, so the first bv_read_record2
  // fills obuf.
  stream->offset = 16;
  stream->rlen = stream->rpos = 0;
  stream->olen = stream->opos = 0;
  stream->status = 0;
  return 0;
}

int bv_free(bv_st *stream) {
  if (!stream) return RC_BAD_ARGUMENT;
  int_release(stream);
  return 0;
}

int bv_fseek(bv_st *stream, uint32_t offset) {
  if (!stream || !int_is_file(stream) || stream->fd < 0) return RC_BAD_ARGUMENT;
  // Staged output belongs at the old position and must be written before the move. Staged input is
  // simply discarded, because int_file_refill assumes that it begins at the current offset.
  if (stream->flags & BV_WRITE) {
    if (int_file_flush(stream) != 0) return RC_FILE;
  } else {
    stream->olen = stream->opos = 0;
  }
  if (lseek(stream->fd, (off_t)offset, SEEK_SET) < 0) return RC_BAD_ARGUMENT;
  stream->offset = offset;
  return 0;
}

int64_t bv_ftell(const bv_st *stream) {
  if (!stream) return RC_BAD_ARGUMENT;
  // This is the logical position: when writing, it already counts records that are still staged in
  // obuf.
  return stream->offset;
}

// ---- saves ----

// Reserves add bytes at the end of the write buffer.
static int int_save_reserve(bv_st *s, uint64_t add, uint8_t **p) {
  // Each save goes through this check. Once a save has set the status, later ones return it and
  // append nothing; on a file stream bv_write_record returns it too, so a run of saves can be
  // checked once at the end.
  if (!s || !(s->flags & BV_WRITE)) return RC_BAD_ARGUMENT;
  if (s->status != 0) return s->status;
  uint64_t need = (uint64_t)s->wlen + add;
  if (need > UINT32_MAX) return s->status = RC_TOO_LARGE;
  if (need > s->wcap && int_grow(&s->wbuf, &s->wcap, need) != 0) return s->status = RC_NO_MEMORY;
  *p = s->wbuf + s->wlen;
  // The length grows before the caller has filled the bytes, so the caller must write all of them.
  // The pointer holds until the next reserve, which may move the buffer.
  s->wlen = (uint32_t)need;
  return 0;
}

int bv_save_int32(bv_st *stream, int32_t value) {
  uint8_t *p;
  // Six bytes are the 2-byte tag and the 4-byte value; the 8-byte types reserve ten in the same
  // way.
  int rc = int_save_reserve(stream, 6, &p);
  if (rc) return rc;
  put16(p, BV_TAG_INT32);
  put32(p + 2, (uint32_t)value);
  return 0;
}

int bv_save_uint32(bv_st *stream, uint32_t value) {
  uint8_t *p;
  int rc = int_save_reserve(stream, 6, &p);
  if (rc) return rc;
  put16(p, BV_TAG_UINT32);
  put32(p + 2, value);
  return 0;
}

int bv_save_int64(bv_st *stream, int64_t value) {
  uint8_t *p;
  int rc = int_save_reserve(stream, 10, &p);
  if (rc) return rc;
  put16(p, BV_TAG_INT64);
  put64(p + 2, (uint64_t)value);
  return 0;
}

int bv_save_uint64(bv_st *stream, uint64_t value) {
  uint8_t *p;
  int rc = int_save_reserve(stream, 10, &p);
  if (rc) return rc;
  put16(p, BV_TAG_UINT64);
  put64(p + 2, value);
  return 0;
}

int bv_save_float(bv_st *stream, float value) {
  uint8_t *p;
  int rc = int_save_reserve(stream, 6, &p);
  if (rc) return rc;
  uint32_t bits;
  // The bit pattern is copied, not converted, so negative zero and NaN bits are stored as they
  // are.
  memcpy(&bits, &value, 4);
  put16(p, BV_TAG_FLOAT);
  put32(p + 2, bits);
  return 0;
}

int bv_save_double(bv_st *stream, double value) {
  uint8_t *p;
  int rc = int_save_reserve(stream, 10, &p);
  if (rc) return rc;
  uint64_t bits;
  memcpy(&bits, &value, 8);
  put16(p, BV_TAG_DOUBLE);
  put64(p + 2, bits);
  return 0;
}

// Fails a save whose length does not fit its 16-bit length word, instead of storing a
// truncated length.
static int int_save_too_large(bv_st *s) {
  if (!s || !(s->flags & BV_WRITE)) return RC_BAD_ARGUMENT;
  if (s->status != 0) return s->status;
  return s->status = RC_TOO_LARGE;
}

int bv_save_str(bv_st *stream, const char *text) {
  // The stored length counts the terminator, which keeps null (0) apart from an empty text (1).
  // "ab" has length 3 and takes 7 bytes: 01 10, 03 00, 61 62 00.
  size_t n = text ? strlen(text) + 1 : 0;
  if (n > 0xFFFF) return int_save_too_large(stream);
  uint8_t *p;
  int rc = int_save_reserve(stream, 4 + n, &p);
  if (rc) return rc;
  put16(p, BV_TAG_STR);
  put16(p + 2, (uint16_t)n);
  if (n) memcpy(p + 4, text, n);
  return 0;
}

int bv_save_bin(bv_st *stream, const void *bytes, uint32_t n) {
  if (!stream) return RC_BAD_ARGUMENT;
  // Null is refused even when n is 0, unlike in bv_save_str, and the status is set so that the
  // record cannot go out to a file without this field.
  if (!bytes) {
    if (!(stream->flags & BV_WRITE)) return RC_BAD_ARGUMENT;
    if (stream->status != 0) return stream->status;
    return stream->status = RC_BAD_ARGUMENT;
  }
  if (n > 0xFFFF) return int_save_too_large(stream);
  uint8_t *p;
  int rc = int_save_reserve(stream, 4 + (uint64_t)n, &p);
  if (rc) return rc;
  put16(p, BV_TAG_BIN);
  put16(p + 2, (uint16_t)n);
  if (n) memcpy(p + 4, bytes, n);
  return 0;
}

int bv_save_arr_uint16(bv_st *stream, const uint16_t *values, uint32_t n) {
  if (!values) n = 0;
  if (n > 0xFFFF) return int_save_too_large(stream);
  uint8_t *p;
  // The stored count is in values, not bytes: three values give the count 3 and a field of 4 + 6 =
  // 10 bytes.
  int rc = int_save_reserve(stream, 4 + 2 * (uint64_t)n, &p);
  if (rc) return rc;
  put16(p, BV_TAG_ARR_UINT16);
  put16(p + 2, (uint16_t)n);
  for (uint32_t i = 0; i < n; i++) put16(p + 4 + 2 * i, values[i]);
  return 0;
}

// ---- transports: writing ----

static int int_queue_write(bv_st *s) {
  if (!s->write_queue) return RC_BAD_ARGUMENT;
  if (s->wlen == 0) return RC_NOT_FOUND;
  s->status = 0;
  if (s->wlen > 0xFFFF) {
    // One record is one event, whose data length is 16 bits wide.
    s->wlen = 0;
    return s->status = RC_TOO_LARGE;
  }
  emq_event_st *e = evtGetFree();
  if (!e) return s->status = RC_NO_MEMORY;
  // The record is appended behind whatever data the event already holds, so both lengths together
  // must fit into 16 bits.
  uint32_t need = (uint32_t)e->length + s->wlen;
  if (need > 0xFFFF) {
    evtReleaseFree(e);
    s->wlen = 0;
    return s->status = RC_TOO_LARGE;
  }
  if (need > e->capacity || !e->data) {
    uint32_t c = e->capacity ? e->capacity : 4;
    while (c < need) c *= 2;
    // Doubling can reach 65536, which would turn into 0 in the 16-bit capacity, so it stops at
    // 65535; need is no larger than that.
    if (c > 0xFFFF) c = 0xFFFF;
    uint8_t *d = (uint8_t *)realloc(e->data, c);
    // The event still owns its old block after a failed realloc and goes back with it.
    if (!d) {
      evtReleaseFree(e);
      return s->status = RC_NO_MEMORY;
    }
    e->data = d;
    e->capacity = (uint16_t)c;
  }
  memcpy(e->data + e->length, s->wbuf, s->wlen);
  e->length = (uint16_t)need;
  evtSendTo(s->write_queue, e);  // a full or closed queue drops the record
  s->wlen = 0;
  return 0;
}

// Sends the socket output buffer; a non-blocking stream leaves what the socket refuses.
static int int_sock_flush(bv_st *s) {
  // The time-out bounds each wait for the socket, not the whole flush: a peer that keeps taking a
  // few bytes can stretch the call well beyond it.
  int timeout = s->send_timeout > 0 ? s->send_timeout : 100;
  while (s->opos < s->olen) {
    // MSG_DONTWAIT is used for blocking streams too, so that the waiting happens in poll, where
    // the time-out applies. MSG_NOSIGNAL turns a closed peer into an error code instead of a
    // SIGPIPE that could end the process.
    ssize_t n = send(s->sock, s->obuf + s->opos, s->olen - s->opos, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      s->opos += (uint32_t)n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The unsent bytes stay between opos and olen and go out ahead of the next record, so frames
      // keep their order.
      if (s->flags & BV_NONBLOCK) return 0;
      struct pollfd pfd = {s->sock, POLLOUT, 0};
      int pr = poll(&pfd, 1, timeout);
      if (pr == 0) return RC_TIMEOUT;
      if (pr < 0 && errno != EINTR) return RC_NETWORK;
      continue;
    }
    return RC_NETWORK;
  }
  s->olen = s->opos = 0;
  return 0;
}

// Puts a 10-byte header before the record: magic, kind, a zero word and the 16-bit length. The
// frame is queued behind bytes still unsent, so a frame that is partly out gets finished first. A
// record with one int32 field makes a frame of 16 bytes.
static int int_sock_write(bv_st *s) {
  if (!(s->flags & BV_WRITE)) return RC_BAD_ARGUMENT;
  if (s->wlen == 0) return RC_NOT_FOUND;
  s->status = 0;
  if (s->wlen > 0xFFFF) {
    s->wlen = 0;
    return s->status = RC_TOO_LARGE;
  }
  if (s->opos > 0 && s->opos == s->olen) s->olen = s->opos = 0;
  if (int_grow(&s->obuf, &s->ocap, (uint64_t)s->olen + 10 + s->wlen) != 0) return s->status = RC_NO_MEMORY;
  uint8_t *p = s->obuf + s->olen;
  put32(p, BV_MAGIC_2009);
  put16(p + 4, s->kind);
  put16(p + 6, 0);
  put16(p + 8, (uint16_t)s->wlen);
  memcpy(p + 10, s->wbuf, s->wlen);
  s->olen += 10 + s->wlen;
  // From here on the record belongs to obuf. After RC_TIMEOUT its bytes are still queued there, so
  // building and writing it again would send it twice.
  s->wlen = 0;
  return s->status = int_sock_flush(s);
}

// Stages a length word and the record in obuf, and writes obuf out when the next record would not
// fit. With 65530 bytes staged, a 10-byte record makes 65540, over the 65536 limit, so the old
// bytes are flushed first.
static int int_file_write(bv_st *s) {
  if (!(s->flags & BV_WRITE)) return RC_BAD_ARGUMENT;
  if (s->status != 0) return s->status;
  if (s->wlen == 0) return RC_NOT_FOUND;
  int rc = 0;
  uint64_t rec = 4 + (uint64_t)s->wlen;
  if ((uint64_t)s->offset + rec > UINT32_MAX) return s->status = RC_TOO_LARGE;  // files stay below 4 GiB
  if ((uint64_t)s->olen + rec > BV_IO_CHUNK) rc = int_file_flush(s);
  if (rc == 0) {
    // A record larger than a chunk bypasses the staging. The order in the file holds because such
    // a record also triggered the flush above.
    if (rec > BV_IO_CHUNK) {
      uint8_t lw[4];
      put32(lw, s->wlen);
      rc = int_write_all(s->fd, lw, 4);
      if (rc == 0) rc = int_write_all(s->fd, s->wbuf, s->wlen);
    } else {
      if (!s->obuf) rc = int_grow(&s->obuf, &s->ocap, BV_IO_CHUNK);
      if (rc == 0) {
        put32(s->obuf + s->olen, s->wlen);
        memcpy(s->obuf + s->olen + 4, s->wbuf, s->wlen);
        s->olen += (uint32_t)rec;
      }
    }
  }
  if (rc == 0 && (s->flags & BV_INDEXED)) {
    if ((uint32_t)s->index_cap <= s->count) {
      // The capacity grows by 10 up to 110 and by 100 after that: 10, 20, ..., 100, 110, 210.
      int32_t grow = s->index_cap < 101 ? 10 : 100;
      uint32_t *ni = (uint32_t *)realloc(s->index, sizeof(uint32_t) * (size_t)(s->index_cap + grow));
      if (!ni) {
        rc = RC_NO_MEMORY;
      } else {
        s->index = ni;
        s->index_cap += grow;
      }
    }
    // The entry is taken before offset moves on, so it points at the record's length word.
    if (rc == 0) s->index[s->count] = s->offset;
  }
  // Offset and count advance together, and just on success; a failure stays in status and blocks
  // further records on this stream.
  if (rc == 0) {
    s->offset += (uint32_t)rec;
    s->wlen = 0;
    s->count += 1;
  }
  return s->status = rc;
}

// The queue flag is tested first, then the socket flag; a stream with neither is treated as a
// file.
int bv_write_record(bv_st *stream) {
  if (!stream) return RC_BAD_ARGUMENT;
  if (stream->flags & BV_QUEUE) return int_queue_write(stream);
  if (stream->flags & BV_SOCKET) return int_sock_write(stream);
  return int_file_write(stream);
}

// ---- transports: reading ----

static int int_queue_read(bv_st *s) {
  if (!s->read_queue) return RC_BAD_ARGUMENT;
  // An empty queue or an event without data does not set the status, so polling a queue does not
  // spoil the stream for the next call.
  s->status = 0;
  emq_event_st *e = evtPop(s->read_queue);
  if (!e) return RC_NOTHING;
  if (!e->data || e->length == 0) {
    evtReleaseFree(e);
    return RC_NOT_FOUND;
  }
  s->rlen = s->rpos = 0;
  if (int_grow(&s->rbuf, &s->rcap, e->length) != 0) {
    evtReleaseFree(e);
    return s->status = RC_NO_MEMORY;
  }
  // The fields are copied so that the event can go back to the pool at once; the loads then read
  // from rbuf until the next record replaces it.
  memcpy(s->rbuf, e->data, e->length);
  s->rdata = s->rbuf;
  s->rlen = e->length;
  evtReleaseFree(e);
  return 0;
}

// Receives into p up to n bytes; returns bytes, 0 would block, or a negative code.
static int64_t int_sock_recv(bv_st *s, uint8_t *p, size_t n) {
  for (;;) {
    ssize_t r = recv(s->sock, p, n, (s->flags & BV_NONBLOCK) ? MSG_DONTWAIT : 0);
    if (r > 0) return r;
    if (r == 0) return RC_CLOSED;
    if (errno == EINTR) continue;
    // EAGAIN on a blocking stream means that a receive time-out set on the socket has run out,
    // hence RC_TIMEOUT instead of 0.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return (s->flags & BV_NONBLOCK) ? 0 : RC_TIMEOUT;
    return RC_NETWORK;
  }
}

// rpos counts the frame bytes received while BV_PARTIAL is set.
static int int_sock_read(bv_st *s) {
  if (!(s->flags & BV_READ)) return RC_BAD_ARGUMENT;
  s->status = 0;
  if (!(s->flags & BV_PARTIAL)) {
    s->flags |= BV_PARTIAL;
    s->rpos = 0;
    s->rlen = 0;
  }
  for (;;) {
    uint32_t len = s->rpos >= 10 ? get16(s->frame + 8) : 0;
    // This test must come before the receive: for a frame with length 0 a receive of 0 bytes would
    // return 0 and look like a closed or idle socket.
    if (s->rpos >= 10 && s->rpos - 10 == len) break;
    int64_t r;
    // The header is asked for by itself, so no byte of the payload is taken before its length is
    // known. With rpos 14 and length 6, four payload bytes are in and two are missing.
    if (s->rpos < 10)
      r = int_sock_recv(s, s->frame + s->rpos, 10 - s->rpos);
    else
      r = int_sock_recv(s, s->rbuf + (s->rpos - 10), len - (s->rpos - 10));
    if (r == 0) return s->status = RC_INCOMPLETE;
    if (r < 0) {
      s->flags &= ~BV_PARTIAL;
      s->rpos = 0;
      return s->status = (int)r;
    }
    s->rpos += (uint32_t)r;
    // The reads above stop at the header's end, so rpos passes through exactly 10 once per frame.
    // The magic is checked and rbuf sized here, before the first payload byte arrives.
    if (s->rpos == 10) {
      if (get32(s->frame) != BV_MAGIC_2009) {
        s->flags &= ~BV_PARTIAL;
        s->rpos = 0;
        return s->status = RC_MALFORMED;
      }
      if (int_grow(&s->rbuf, &s->rcap, get16(s->frame + 8)) != 0) {
        s->flags &= ~BV_PARTIAL;
        s->rpos = 0;
        return s->status = RC_NO_MEMORY;
      }
    }
  }
  s->flags &= ~BV_PARTIAL;
  s->rdata = s->rbuf;
  s->rlen = get16(s->frame + 8);
  // The counter of received bytes becomes the load position, so the loads start at the first
  // field.
  s->rpos = 0;
  return 0;
}

// Makes n bytes of the file at off available at s->obuf + s->opos. The staged bytes
// obuf[opos, olen) are the file's bytes from off on.
static int int_file_refill(bv_st *s, uint64_t off, uint64_t n) {
  uint32_t avail = s->olen - s->opos;
  if (s->opos > 0) {
    // The unread rest moves to the front so that obuf need not grow with the file. This moves the
    // bytes that rdata of the previous record points at, which ends that record's life.
    memmove(s->obuf, s->obuf + s->opos, avail);
    s->olen = avail;
    s->opos = 0;
  }
  uint64_t want = n > BV_IO_CHUNK ? n : BV_IO_CHUNK;
  if (want > s->ocap && int_grow(&s->obuf, &s->ocap, want) != 0) return RC_NO_MEMORY;
  while (s->olen < n) {
    // Asks for as much as the buffer holds, not just n, so that many small records share one
    // pread.
    ssize_t r = pread(s->fd, s->obuf + s->olen, s->ocap - s->olen, (off_t)(off + s->olen));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return RC_FILE;
    s->olen += (uint32_t)r;
  }
  return 0;
}

static inline int int_file_fill(bv_st *s, uint64_t off, uint64_t n) {
  return s->olen - s->opos >= n ? 0 : int_file_refill(s, off, n);
}

static int int_file_read(bv_st *s, int index) {
  if (!(s->flags & BV_READ)) return RC_BAD_ARGUMENT;
  // A stored failure is returned again by later reads. This includes RC_MALFORMED at the end of
  // the records, so going on to another record needs the status set back to 0 first.
  if (s->status != 0) return s->status;
  uint64_t off = s->offset;
  int rc = 0;
  if (index >= 0) {
    if (!(s->flags & BV_INDEXED) || !s->index || (uint32_t)index >= s->count) rc = RC_MALFORMED;
    else off = s->index[index];
  }
  // Staged bytes begin at s->offset. A jump to another record makes them useless, while reading on
  // in order keeps them.
  if (rc == 0 && off != s->offset) s->olen = s->opos = 0;
  uint32_t lw = (s->flags & BV_LEN16) ? 2 : 4;
  uint64_t len = 0;
  // At the regular end of the records off equals data_end, so this is where sequential reading
  // stops.
  if (rc == 0 && off + 2 > s->data_end) rc = RC_MALFORMED;
  if (rc == 0) rc = int_file_fill(s, off, lw);
  if (rc == 0) {
    const uint8_t *p = s->obuf + s->opos;
    len = lw == 2 ? get16(p) : get32(p);
    // The length is checked against the bytes left before anything is allocated.
    if (off + lw + len > s->data_end) rc = RC_MALFORMED;
  }
  if (rc == 0) {
    s->rlen = s->rpos = 0;
    // The second fill keeps the length word in front of the fields. It may move or reallocate
    // obuf, so pointers taken after the first fill are stale and rdata is computed afterwards.
    rc = int_file_fill(s, off, lw + len);
  }
  if (rc != 0) {
    // The next call reads the same record again.
    s->olen = s->opos = 0;
    return s->status = rc;
  }
  // The fields are read where they are staged, until the next read moves them.
  s->rdata = s->obuf + s->opos + lw;
  s->opos += lw + (uint32_t)len;
  s->rlen = (uint32_t)len;
  s->rpos = 0;
  // With 4-byte length words, a record at 16 with length 6 has its fields at 20 to 25 and sets
  // offset to 26. After a read by index, the next sequential read goes on behind that record.
  s->offset = (uint32_t)(off + lw + len);
  s->status = 0;
  return 0;
}

// The index has a meaning for files alone; queue and socket streams ignore it and take what comes
// next.
int bv_read_record2(bv_st *stream, int index) {
  if (!stream) return RC_BAD_ARGUMENT;
  if (stream->flags & BV_QUEUE) return int_queue_read(stream);
  if (stream->flags & BV_SOCKET) return int_sock_read(stream);
  return int_file_read(stream, index);
}

// ---- loads ----

static int int_load_check(bv_st *s) {
  if (!s || !(s->flags & BV_READ)) return RC_BAD_ARGUMENT;
  return s->status;
}

// Points p at the value of the next field, which must have tag and size bytes of value.
static int int_load_fixed(bv_st *s, uint16_t tag, uint32_t size, const uint8_t **p) {
  int rc = int_load_check(s);
  if (rc) return rc;
  // The bounds are tested before the tag is read, so a load at the end of the record does not look
  // past it. A mismatch sets the status and leaves rpos alone, so later loads of this record fail
  // too.
  if ((uint64_t)s->rpos + 2 + size > s->rlen || get16(s->rdata + s->rpos) != tag) return s->status = RC_MALFORMED;
  *p = s->rdata + s->rpos + 2;
  s->rpos += 2 + size;
  return 0;
}

int bv_load_int32(bv_st *stream, int32_t *value) {
  if (!value) return RC_BAD_ARGUMENT;
  const uint8_t *p;
  int rc = int_load_fixed(stream, BV_TAG_INT32, 4, &p);
  if (rc == 0) *value = (int32_t)get32(p);
  return rc;
}

int bv_load_uint32(bv_st *stream, uint32_t *value) {
  if (!value) return RC_BAD_ARGUMENT;
  const uint8_t *p;
  int rc = int_load_fixed(stream, BV_TAG_UINT32, 4, &p);
  if (rc == 0) *value = get32(p);
  return rc;
}

int bv_load_int64(bv_st *stream, int64_t *value) {
  if (!value) return RC_BAD_ARGUMENT;
  const uint8_t *p;
  int rc = int_load_fixed(stream, BV_TAG_INT64, 8, &p);
  if (rc == 0) *value = (int64_t)get64(p);
  return rc;
}

int bv_load_uint64(bv_st *stream, uint64_t *value) {
  if (!value) return RC_BAD_ARGUMENT;
  const uint8_t *p;
  int rc = int_load_fixed(stream, BV_TAG_UINT64, 8, &p);
  if (rc == 0) *value = get64(p);
  return rc;
}

int bv_load_float(bv_st *stream, float *value) {
  if (!value) return RC_BAD_ARGUMENT;
  const uint8_t *p;
  int rc = int_load_fixed(stream, BV_TAG_FLOAT, 4, &p);
  if (rc == 0) {
    uint32_t bits = get32(p);
    memcpy(value, &bits, 4);
  }
  return rc;
}

int bv_load_double(bv_st *stream, double *value) {
  if (!value) return RC_BAD_ARGUMENT;
  const uint8_t *p;
  int rc = int_load_fixed(stream, BV_TAG_DOUBLE, 8, &p);
  if (rc == 0) {
    uint64_t bits = get64(p);
    memcpy(value, &bits, 8);
  }
  return rc;
}

// Heads a variable field: tag, 16-bit count n, n * unit bytes inside the record.
static int int_load_var(bv_st *s, uint16_t tag, uint32_t unit, uint32_t *n) {
  int rc = int_load_check(s);
  if (rc) return rc;
  if ((uint64_t)s->rpos + 4 > s->rlen || get16(s->rdata + s->rpos) != tag) return s->status = RC_MALFORMED;
  uint32_t c = get16(s->rdata + s->rpos + 2);
  // For an array the count is scaled by the unit: three uint16 values need 4 + 6 bytes. rpos is
  // not moved, which lets a caller answer RC_SMALL_BUFFER and load the same field again; the
  // caller steps over it after success.
  if ((uint64_t)s->rpos + 4 + (uint64_t)c * unit > s->rlen) return s->status = RC_MALFORMED;
  *n = c;
  return 0;
}

int bv_load_str(bv_st *stream, char *buffer, char **heap, uint32_t *length) {
  if (!stream || !(stream->flags & BV_READ)) return RC_BAD_ARGUMENT;
  // With a buffer the length is required, as it carries the capacity in; without one, heap is
  // required and length is optional.
  if (buffer ? !length : !heap) return RC_BAD_ARGUMENT;
  uint32_t n;
  int rc = int_load_var(stream, BV_TAG_STR, 1, &n);
  if (rc) return rc;
  const uint8_t *src = stream->rdata + stream->rpos + 4;
  if (buffer) {
    // The capacity must include the terminator: "ab" is stored as 3 bytes, so a capacity of 2
    // fails and reports 3, while success reports the length 2.
    if (*length < n) {
      *length = n;
      return RC_SMALL_BUFFER;
    }
    if (n == 0) {
      // A null string loads even with capacity 0, where not even a terminator fits. With a buffer,
      // null and empty text both give length 0; the heap form tells them apart.
      if (*length >= 1) buffer[0] = 0;
      *length = 0;
    } else {
      memcpy(buffer, src, n);
      buffer[n - 1] = 0;  // a damaged field without its terminator still ends here
      *length = n - 1;
    }
  } else if (n == 0) {
    *heap = nullptr;
    if (length) *length = 0;
  } else {
    char *h = (char *)malloc(n);
    if (!h) return stream->status = RC_NO_MEMORY;
    memcpy(h, src, n);
    h[n - 1] = 0;
    *heap = h;
    if (length) *length = n - 1;
  }
  stream->rpos += 4 + n;
  stream->status = 0;
  return 0;
}

int bv_load_bin(bv_st *stream, void *buffer, void **heap, uint32_t *length) {
  if (!stream || !(stream->flags & BV_READ)) return RC_BAD_ARGUMENT;
  if (buffer ? !length : !heap) return RC_BAD_ARGUMENT;
  uint32_t n;
  int rc = int_load_var(stream, BV_TAG_BIN, 1, &n);
  if (rc) return rc;
  const uint8_t *src = stream->rdata + stream->rpos + 4;
  if (buffer) {
    if (*length < n) {
      *length = n;
      return RC_SMALL_BUFFER;
    }
    memcpy(buffer, src, n);
    *length = n;
  } else {
    // One byte is requested for an empty field because malloc(0) may return null, which would be
    // mistaken for running out of memory.
    void *h = malloc(n ? n : 1);
    if (!h) return stream->status = RC_NO_MEMORY;
    memcpy(h, src, n);
    *heap = h;
    if (length) *length = n;
  }
  stream->rpos += 4 + n;
  stream->status = 0;
  return 0;
}

int bv_load_arr_uint16(bv_st *stream, uint16_t *buffer, uint16_t **heap, uint32_t *count) {
  if (!stream || !(stream->flags & BV_READ)) return RC_BAD_ARGUMENT;
  if (buffer ? !count : !heap) return RC_BAD_ARGUMENT;
  uint32_t n;
  int rc = int_load_var(stream, BV_TAG_ARR_UINT16, 2, &n);
  if (rc) return rc;
  const uint8_t *src = stream->rdata + stream->rpos + 4;
  uint16_t *dst = buffer;
  if (buffer) {
    if (*count < n) {
      *count = n;
      return RC_SMALL_BUFFER;
    }
  } else if (n == 0) {
    *heap = nullptr;
  } else {
    dst = (uint16_t *)malloc((size_t)n * 2);
    if (!dst) return stream->status = RC_NO_MEMORY;
    *heap = dst;
  }
  // Values are converted one by one, since the source is little-endian and may be unaligned. With
  // no values and no buffer dst is null, but the loop does not run.
  for (uint32_t i = 0; i < n; i++) dst[i] = get16(src + 2 * i);
  if (count) *count = n;
  stream->rpos += 4 + 2 * n;
  stream->status = 0;
  return 0;
}

// Finds the field's size from its tag, so a reader can pass over fields whose values it does not
// want. Fixed types step by 6 or 10 bytes, the others by 4 plus their content.
int bv_load_skip_field(bv_st *stream) {
  int rc = int_load_check(stream);
  if (rc) return rc;
  if ((uint64_t)stream->rpos + 2 > stream->rlen) return stream->status = RC_MALFORMED;
  uint16_t tag = get16(stream->rdata + stream->rpos);
  uint32_t size;
  switch (tag) {
    case BV_TAG_INT32:
    case BV_TAG_UINT32:
    case BV_TAG_FLOAT:
      size = 4;
      break;
    case BV_TAG_INT64:
    case BV_TAG_UINT64:
    case BV_TAG_DOUBLE:
      size = 8;
      break;
    case BV_TAG_STR:
    case BV_TAG_BIN:
    case BV_TAG_ARR_UINT16: {
      uint32_t n;
      // int_load_var checks the header and the content against the record but leaves rpos in
      // place, so the step follows here. An array with count 3 moves it by 4 + 3 * 2 = 10.
      rc = int_load_var(stream, tag, tag == BV_TAG_ARR_UINT16 ? 2 : 1, &n);
      if (rc) return rc;
      stream->rpos += 4 + n * (tag == BV_TAG_ARR_UINT16 ? 2 : 1);
      return 0;
    }
    default:
      // The size of an unknown tag cannot be told, so there is no way to find the next field and
      // the rest of the record is given up.
      return stream->status = RC_MALFORMED;
  }
  if ((uint64_t)stream->rpos + 2 + size > stream->rlen) return stream->status = RC_MALFORMED;
  stream->rpos += 2 + size;
  return 0;
}
