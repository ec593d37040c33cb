// Loading the data files at start-up with the rule for damaged, newer and unreadable files.
#include "ui/dataload.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "base/files.h"

// Turns the result code of a data file loader into one of four actions and, for a damaged file,
// recovers: the file is moved aside, the backup is copied into its place and the load runs again.
// DataFileLoad drives this and fills a result struct, from which DataFileMessage words the text
// and caption for the user. Only code -17 starts the recovery; with other codes the file stays
// where it is.
int DataFileKeepAside(const char *path, char *out, int size) {
  if (!path || !out || size <= 0) return -1;
  for (int i = 0; i < 100; i++) {
    if (i == 0) snprintf(out, size, "%s.bad", path);
    else snprintf(out, size, "%s.bad.%d", path, i);
    // Takes the first free name, .bad, then .bad.1 up to .bad.99, since rename would silently
    // replace a damaged copy kept earlier.
    if (access(out, F_OK) != 0) return rename(path, out) == 0 ? 0 : -18;
  }
  out[0] = 0;
  return -18;
}

int DataFileAction(int rc) {
  if (rc == 0 || rc == -12) return DATA_LOAD_OK;
  if (rc == -15) return DATA_LOAD_NEWER;
  if (rc == -9) return DATA_LOAD_FAILED;
  return DATA_LOAD_DAMAGED;
}

// Differs from DataFileAction in its default: an unknown code counts as failed here, not as
// damaged, so DataFileLoad does not move a file over it.
static int auxAction(int rc) {
  if (rc == 0 || rc == -12) return DATA_LOAD_OK;
  if (rc == -15) return DATA_LOAD_NEWER;
  if (rc == -17) return DATA_LOAD_DAMAGED;
  return DATA_LOAD_FAILED;
}

int DataFileLoad(void *mgr, data_load_fn load, data_free_fn free_fn, const char *path, const char *backup,
                 data_load_st *out) {
  if (!mgr || !load || !path || !out) return -1;
  memset(out, 0, sizeof(*out));
  out->rc = out->first_rc = load(mgr, path);
  out->action = auxAction(out->rc);
  if (out->rc != -17) return out->action;
  // Whatever the failed load left in mgr has to go before the second load fills it again.
  if (free_fn) free_fn(mgr);
  if (DataFileKeepAside(path, out->bad_path, sizeof out->bad_path) != 0) {
    // It cannot be moved: leave it where it is and stop rather than write over it later.
    out->bad_path[0] = 0;
    out->action = DATA_LOAD_FAILED;
    return out->action;
  }
  out->moved = 1;
  if (backup) misc_copy(backup, path);
  // Replaces rc, while first_rc keeps the -17 that started the recovery.
  out->rc = load(mgr, path);
  out->action = auxAction(out->rc);
  if (out->action == DATA_LOAD_OK) out->action = DATA_LOAD_DAMAGED;  // the user is told all the same
  return out->action;
}

void DataFileMessage(const data_load_st *load, const char *name, char *buf, int size, const char **caption) {
  if (!buf || size <= 0) return;
  if (!name) name = "data file";
  const char *cap = "Data Error";
  buf[0] = 0;
  if (!load) {
    if (caption) *caption = cap;
    return;
  }
  switch (load->action) {
    case DATA_LOAD_NEWER:
      cap = "Version Error";
      snprintf(buf, size, "More recent version of Nautiva detected.\nThe program will close to avoid data corruption.");
      break;
    case DATA_LOAD_FAILED:
      snprintf(buf, size, "Error while reading %s (code %d). The file is left as it is.\nThe program will close.",
               name, load->rc);
      break;
    case DATA_LOAD_DAMAGED:
      // After a move, rc 0 is needed to say that the backup was loaded; -12, which auxAction also
      // accepts, gets the wording that warns of lost information.
      if (load->moved && load->rc == 0)
        snprintf(buf, size, "Error while reading %s - data corruption detected. The damaged file was kept as %s and the backup copy was loaded.\n",
                 name, load->bad_path);
      else if (load->moved)
        snprintf(buf, size, "Error while reading %s - data corruption detected. Information may be lost or invalid. The damaged file was kept as %s.\n",
                 name, load->bad_path);
      else
        snprintf(buf, size, "Error while reading %s - data corruption detected. Information may be lost or invalid.\n", name);
      break;
    default:
      break;
  }
  if (caption) *caption = cap;
}
