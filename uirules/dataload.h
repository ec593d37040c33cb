// Loading the data files at start-up: damaged files kept aside and replaced by their backup, newer and unreadable files stop the start.
#ifndef NAUTIVA_UIRULES_DATALOAD_H
#define NAUTIVA_UIRULES_DATALOAD_H

// What the start-up does after a load.
enum {
  DATA_LOAD_OK = 0,      // loaded or no file: nothing to say
  DATA_LOAD_DAMAGED,     // damaged: tell the user, go on with what was loaded
  DATA_LOAD_NEWER,       // written by a newer version: tell the user and end (status 1)
  DATA_LOAD_FAILED,      // unreadable or out of memory: tell the user and end (status 1), file untouched
};

struct data_load_st {
  int rc;                // result of the last load
  int first_rc;          // result of the first load
  int action;            // DATA_LOAD_*
  int moved;             // the damaged file was kept as bad_path
  char bad_path[1024];
};

typedef int (*data_load_fn)(void *mgr, const char *path);
typedef int (*data_free_fn)(void *mgr);

// Loads path with load. A malformed file (-17) or one there but unreadable (-18: a folder, no
// permission) counts as damaged: the loaded data is freed, the file is set aside (misc_keepaside:
// "<path>.bad", ".bad.1" ... when taken; never deleted), the backup is copied to path (when given
// and present) and loaded again. -15 gives DATA_LOAD_NEWER, any other failure but -12
// DATA_LOAD_FAILED with the file left alone, as does a damaged file that cannot be moved. Returns
// the action; -1 for a null argument.
int DataFileLoad(void *mgr, data_load_fn load, data_free_fn free_fn, const char *path, const char *backup,
                 data_load_st *out);

// For a file without a backup whose loader (the odometer's) gave rc: a damaged (-17) or
// unreadable (-18, or -12 with the name there) file is set aside (misc_keepaside) so the next
// save cannot replace it; out is filled for DataFileMessage (action DATA_LOAD_DAMAGED, moved and
// bad_path when it could be moved). Returns the action; -1 for a null argument.
int DataFileKeepDamaged(int rc, const char *path, data_load_st *out);

// The action for a load result of a file that its loader already set aside when damaged (the
// chart index and the image index): 0 and -12 nothing, -15 newer, -9 failed, others damaged.
int DataFileAction(int rc);

// The message for an action, in buf: the user's text of a "Data Error" or "Version Error" box.
// name names the data ("data file" when null). The caption in *caption.
void DataFileMessage(const data_load_st *load, const char *name, char *buf, int size, const char **caption);

// One save at exit and its result, for DataSaveMessage.
struct data_save_st {
  const char *name;  // what the file holds, e.g. "Route And Waypoint Data"
  const char *path;  // the file
  int rc;            // the save's result (0 saved)
  int err;           // errno just after a failed save, or 0
};

// The user's text naming each file of saves that could not be written and why, one paragraph
// each, in buf (empty when all were saved). The number of failed saves.
int DataSaveMessage(const data_save_st *saves, int n, char *buf, int size);

#endif
