// Decoder string utilities: trimming and compacting texts in place.
#ifndef NAUTIVA_GRIB_MYUTIL_H
#define NAUTIVA_GRIB_MYUTIL_H

#include <stddef.h>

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

#endif
