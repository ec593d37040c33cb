// Decoder error text: the process-wide pending error text and the grown-string formatting.
#ifndef NAUTIVA_GRIB_MYERROR_H
#define NAUTIVA_GRIB_MYERROR_H

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

#include "grib/griberr.h"

// The pending text keeps at most this many bytes; further lines are dropped behind one "…" line.
#define GRIB_ERR_CAP 8192

// Adds the formatted text to *ptr (size *len incl. NUL; *len 0 starts anew). Directives: %c %d %ld
// %e %f %g with digits and '.', %s, %S (null-terminated list joined by ","); other directives are
// copied without taking an argument. 0; GRIB_E_NO_MEMORY (*ptr keeps what was
// built).
int allocSprintf(char **ptr, size_t *len, const char *fmt, va_list args);
// *ptr = a new text of the format (null for a null or empty format). 0 or GRIB_E_NO_MEMORY.
int mallocSprintf(char **ptr, const char *fmt, ...);
// Appends to the heap text *ptr (null counts as empty). 0 or GRIB_E_NO_MEMORY.
int reallocSprintf(char **ptr, const char *fmt, ...);

// With a format: appends to the pending error text, returns null. With null: hands the pending
// text (null if none) to the caller, who frees it; the pending text becomes empty.
char *errSprintf(const char *fmt, ...);
// Puts the formatted text in front of the pending error text. A null format does nothing.
void preErrSprintf(const char *fmt, ...);

// Warning module: out type 0-6, detail 0-2, file detail 0-2, stream for types 3 and 6.
void myWarnSet(int out_type, int detail, int file_detail, void *fp);
// Levels 0-2 note/warning/error appended, 3-5 the same put in front; 0 always.
int myWarn(int level, const char *fmt, ...);
int _myWarn(int level, const char *fmt, va_list args);
// "(%s, line %d) " + message; returns code.
int myWarnRet(int level, int code, const char *file, int line, const char *fmt, ...);
// Hands over the collected text; returns the highest level seen (-1 none) and resets it.
int myWarnClear(char **msg, int close_file);
int myWarnNotEmpty(void);
int myWarnLevel(void);

// Second warning module: levels 0-3 (0 off, else the least severity taken) for standard output,
// standard error, the memory text and the log stream (0 without one); initially 0, 1, 0, 0.
void myWarnSetLevels(int outLevel, int errLevel, int memLevel, int fileLevel, FILE *logFp);
// Severity 1, 2, 3 to every output that takes it (standard output, standard error, log, memory);
// 0, GRIB_E_WARN_WRITE when a write failed, GRIB_E_WARN_MEMORY when the memory text could not grow.
int myWarn_Note(const char *fmt, ...);
int myWarn_Warn(const char *fmt, ...);
int myWarn_Err(const char *fmt, ...);
// As above with "(%s line %d) " in front when file is given.
int myWarn_Loc(int sev, const char *file, int line, const char *fmt, ...);
// Hands over the memory text (null when none) and empties it; closes the log stream with close_file.
void myWarnTakeBuffer(int close_file, char **msg);

#endif
