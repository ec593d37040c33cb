// The program's path, its resource folder and the per-user settings folder.
#ifndef NAUTIVA_UIRULES_APPPATH_H
#define NAUTIVA_UIRULES_APPPATH_H

#include <wchar.h>

// Sets *exe to the program's full path (a path starting with "." is joined to the working folder,
// a leading "./" dropped) and *base to its resource folder: the program's folder, with a final
// "/MacOS" (any case) turned into "/Resources"; then its "resources" subfolder when that exists,
// else "<prefix>/share/nautiva" for a program in "<prefix>/bin" when that exists. Either out
// pointer may be null; heap texts the caller frees. Nothing is set for a null path or when the
// working folder cannot be read.
void setAppBasePath(const wchar_t *path, char **base, char **exe);

// The same from a UTF-8 path.
void setAppBasePathUtf8(const char *path, char **base, char **exe);

// Heap text "<home>/.Meridel" (home from HOME, else the password entry, else "."), the folder
// created with mode 0755 when missing; null only when memory runs out.
char *setConfPath(void);

#endif
