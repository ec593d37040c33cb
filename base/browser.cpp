// Opening http and https links in the default browser, without a shell.
#include "base/browser.h"

#include <errno.h>
#include <pthread.h>
#include <spawn.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/wait.h>

#include "base/log.h"
#include "base/rc.h"

// Checks a web address and hands it to xdg-open as a child process. BrowserOpen runs
// BrowserUrlCheck first and starts nothing on a refusal; after a successful spawn, auxReap waits
// for the child so that it does not stay a zombie. BrowserJoin stands apart and builds an address
// from a site and a path.
extern char **environ;

int BrowserUrlCheck(const char *url) {
  if (!url) return RC_BAD_ARGUMENT;
  size_t skip;
  if (strncasecmp(url, "http://", 7) == 0)
    skip = 7;
  else if (strncasecmp(url, "https://", 8) == 0)
    skip = 8;
  else
    return RC_UNSUPPORTED;
  // Bytes are compared as unsigned, so UTF-8 bytes from 0x80 up pass instead of counting as
  // negative control characters.
  for (const unsigned char *p = (const unsigned char *)url; *p; p++)
    if (*p <= 0x20 || *p == 0x7f) return RC_MALFORMED;
  const char *host = url + skip;
  if (*host == 0 || *host == '/' || *host == '?' || *host == '#') return RC_MALFORMED;
  return RC_OK;
}

char *BrowserJoin(const char *site, const char *path) {
  if (!site || !path) return nullptr;
  size_t n = strlen(site);
  while (n > 0 && site[n - 1] == '/') n--;
  size_t m = strlen(path);
  char *out = (char *)malloc(n + m + 1);
  if (!out) return nullptr;
  memcpy(out, site, n);
  // The m + 1 bytes include path's terminator, which ends the joined text.
  memcpy(out + n, path, m + 1);
  return out;
}

static void *auxReap(void *arg) {
  pid_t pid = (pid_t)(intptr_t)arg;
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return nullptr;
}

int BrowserOpen(const char *url) {
  int rc = BrowserUrlCheck(url);
  if (rc != RC_OK) {
    rc_log_output(RC_LOG_WARNING, "BASE: browser refused to open \"%.200s\" (%d): only http and https addresses open",
                  url ? url : "", rc);
    return rc;
  }
  char *argv[] = {(char *)"xdg-open", (char *)url, nullptr};
  pid_t pid;
  int err = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ);
  if (err != 0) {
    rc_log_output(RC_LOG_WARNING, "BASE: xdg-open could not be started for %.200s (%s)", url, strerror(err));
    return RC_FILE;
  }
  pthread_t reaper;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  // The pid travels inside the pointer argument, so no heap block has to outlive this call.
  if (pthread_create(&reaper, &attr, auxReap, (void *)(intptr_t)pid) != 0) {
    // No thread: wait here rather than leave a zombie.
    auxReap((void *)(intptr_t)pid);
  }
  pthread_attr_destroy(&attr);
  return RC_OK;
}
