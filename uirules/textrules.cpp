// Window-free rules of the text viewer: reading a local text file as the viewer shows it.
#include "uirules/textrules.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/hash.h"
#include "base/log.h"
#include "base/rc.h"

// A '/' anywhere takes precedence over a backslash, which then counts as part of the name. A path
// ending in the separator gives "".
const char *TextViewName(const char *path) {
  if (!path) return nullptr;
  const char *slash = strrchr(path, '/');
  if (slash) return slash + 1;
  const char *back = strrchr(path, '\\');
  return back ? back + 1 : path;
}

int TextViewPrepare(const char *data, size_t size, char **out, size_t *len, int *utf8) {
  if (!data || !out) return RC_BAD_ARGUMENT;
  // The text is cut before it is validated, so bytes behind the first zero byte cannot affect the
  // UTF-8 result.
  const char *nul = (const char *)memchr(data, 0, size);
  size_t n = nul ? (size_t)(nul - data) : size;
  char *text = (char *)malloc(n + 1);
  if (!text) return RC_NO_MEMORY;
  memcpy(text, data, n);
  text[n] = 0;
  int valid = misc_utf8_validate(text, (int)n, nullptr) == RC_OK;
  // Compacts in place: w never passes r, so no unread byte is overwritten. "a\r\nb" becomes "a\nb"
  // with length 3.
  size_t w = 0;
  for (size_t r = 0; r < n; r++) {
    unsigned char c = (unsigned char)text[r];
    if (c == '\r') continue;
    text[w++] = (!valid && c >= 0x80) ? ' ' : (char)c;
  }
  text[w] = 0;
  *out = text;
  if (len) *len = w;
  if (utf8) *utf8 = valid;
  return RC_OK;
}

int TextViewLoad(const char *path, text_view_st *view) {
  if (!path || !view) return RC_BAD_ARGUMENT;
  struct stat st;
  // Non-blocking: opening a FIFO or a device must never hold the window.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // A failed open alone is not RC_FILE: when stat still finds the file, the title is set first and
  // RC_NOT_FOUND follows below.
  if (fd < 0 && stat(path, &st) != 0) return RC_FILE;
  const char *name = TextViewName(path);
  view->title = strdup(misc_utf8_validate(name, -1, nullptr) == RC_OK ? name : "");
  if (!view->title) {
    if (fd >= 0) close(fd);
    return RC_NO_MEMORY;
  }
  if (fd < 0) {
    rc_log_output(2, "TEXT: %s cannot be opened (%s)", path, strerror(errno));
    return RC_NOT_FOUND;
  }
  // fstat examines the file that was really opened, even if the path has come to name another one
  // since.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    rc_log_output(2, "TEXT: %s is not a regular file", path);
    close(fd);
    return RC_NOT_FOUND;
  }
  if (st.st_size > TEXT_VIEW_MAX) {
    close(fd);
    return RC_NOT_FOUND;
  }
  size_t size = (size_t)st.st_size;
  // The extra byte keeps an empty file from asking for malloc(0), which may return null and would
  // pass for lack of memory.
  char *buf = (char *)malloc(size + 1);
  if (!buf) {
    close(fd);
    return RC_NO_MEMORY;
  }
  size_t got = 0;
  // read may deliver less than was asked for, so the loop goes on until size bytes are in. An
  // early end, as when the file shrinks meanwhile, counts as a failure below.
  while (got < size) {
    ssize_t r = read(fd, buf + got, size - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += (size_t)r;
  }
  close(fd);
  if (got < size) {
    free(buf);
    return RC_NOT_FOUND;
  }
  int rc = TextViewPrepare(buf, size, &view->text, &view->text_len, &view->utf8);
  free(buf);
  return rc;
}

void TextViewFree(text_view_st *view) {
  if (!view) return;
  free(view->title);
  free(view->text);
  // With the pointers zeroed, a second call only frees nulls, and the record can be loaded again.
  memset(view, 0, sizeof *view);
}
