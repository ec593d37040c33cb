// Decoder string utilities: trimming and compacting texts in place.
#ifndef NAUTIVA_GRIB_MYUTIL_H
#define NAUTIVA_GRIB_MYUTIL_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>

#include "grib/griberr.h"

// Removes leading and trailing white space in place; null is ignored.
void strTrim(char *str);
// Removes from the end every white-space character or c.
void strTrimRight(char *str, char c);
// Collapses each run of c into one c, in place.
void strCompact(char *str, char c);
// In-place character replacement and case change; null is ignored.
void strReplace(char *str, char c1, char c2);
void strToUpper(char *str);
void strToLower(char *str);
// Case-insensitive compare; null sorts first.
int strcmpNoCase(const char *a, const char *b);
// Rounds half up to places decimals (0 to 17).
double myRound(double data, int places);

// One line with its "\n" into *Ptr (grown 80 bytes at a time, *LenBuff its size); the count of
// characters read, 0 at the end of the stream.
size_t reallocFGets(char **Ptr, size_t *LenBuff, FILE *fp);
// The text cut at each symbol into *Argc new strings (*Argv and each string freed by the caller),
// trimmed with f_trim. 0 or GRIB_E_NO_MEMORY.
int mySplit(const char *data, char symbol, size_t *Argc, char ***Argv, char f_trim);
// A whole number or a real after leading white space, followed only by white space or a ","
// and white space: 1, else 0 with the value 0.
int myAtoI(const char *ptr, int32_t *value);
int myAtoF(const char *ptr, double *value);
// 1 and the value for digits and a point (a leading "-" allowed), else 0.
int myIsReal_old(const char *ptr, double *value);
// 0 missing (also a path with an odd number of double quotes), 1 folder, 2 regular file, 3 other;
// a trailing "/" or backslash is dropped and the test repeated. perm: the owner's read 4, write 2, run 1.
int myStat(const char *filename, char *perm, size_t *size, time_t *mtime);
// Position of str in the null-terminated list Opt (also in *Index), or -1.
int GetIndexFromStr(const char *str, const char *const *Opt, int *Index);
// Position of str among the first numList entries, or -1.
int ListSearch(const char *const *List, size_t numList, const char *str);
// YYYYMMDDHHMMSS as local time to seconds since 1970 UTC; 0, or 1 with a printed message.
int myParseTime3(const char *is, time_t *AnsTime);
// A new name whose part from the last "." of its last component is ext (appended when there is no
// "."); 0 or GRIB_E_NO_MEMORY.
int fileAllocNewExten(const char *name, const char *ext, char **newName);
// The value shifted by whole periods of max - min into [min, max).
double myCyclicBounds(double value, double min, double max);
// The number of "\n" plus 1; the stream is rewound.
size_t myCntNumLines(FILE *fp);

#endif
