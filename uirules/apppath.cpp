// The program's path, its resource folder and the per-user settings folder.
#include "uirules/apppath.h"

#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

// Works out where the program, its resources and the user's settings live. setAppBasePath only
// converts a wide path to UTF-8 for setAppBasePathUtf8, which builds the full path, cuts off the
// file name and then looks on disk for known resource folders. setConfPath is independent of both.
// No state is kept between calls.
static bool auxIsDir(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void setAppBasePathUtf8(const char *path, char **base, char **exe) {
  if (!path) return;
  std::string full;
  if (path[0] == '.') {
    char cwd[4096];
    // The out pointers are left untouched on an early return, so a caller must preset them to tell
    // that nothing was set.
    if (!getcwd(cwd, sizeof cwd)) return;
    const char *rest = strncmp(path, "./", 2) == 0 ? path + 2 : path;
    full = std::string(cwd) + "/" + rest;
  } else {
    full = path;
  }
  if (exe) *exe = strdup(full.c_str());
  size_t cut = full.rfind('/');
  if (cut == std::string::npos) cut = full.rfind('\\');
  std::string folder = cut == std::string::npos ? std::string() : full.substr(0, cut);
  if (folder.size() >= 6 && strcasecmp(folder.c_str() + folder.size() - 6, "/MacOS") == 0)
    folder = folder.substr(0, folder.size() - 6) + "/Resources";
  // For "./bin/nautiva" run in /opt the folder is "/opt/bin"; without a "resources" subfolder
  // there, "/opt/share/nautiva" is used if it exists.
  if (auxIsDir(folder + "/resources")) {
    folder += "/resources";
  } else if (folder.size() >= 4 && folder.compare(folder.size() - 4, 4, "/bin") == 0 &&
             auxIsDir(folder.substr(0, folder.size() - 4) + "/share/nautiva")) {
    folder = folder.substr(0, folder.size() - 4) + "/share/nautiva";
  }
  if (base) *base = strdup(folder.c_str());
}

void setAppBasePath(const wchar_t *path, char **base, char **exe) {
  if (!path) return;
  std::string utf8;
  for (const wchar_t *p = path; *p; p++) {
    // Each element is taken as a whole code point: 0xe9 becomes the bytes 0xc3 0xa9.
    unsigned c = (unsigned)*p;
    if (c < 0x80) {
      utf8 += (char)c;
    } else if (c < 0x800) {
      utf8 += (char)(0xc0 | (c >> 6));
      utf8 += (char)(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
      utf8 += (char)(0xe0 | (c >> 12));
      utf8 += (char)(0x80 | ((c >> 6) & 0x3f));
      utf8 += (char)(0x80 | (c & 0x3f));
    } else {
      utf8 += (char)(0xf0 | (c >> 18));
      utf8 += (char)(0x80 | ((c >> 12) & 0x3f));
      utf8 += (char)(0x80 | ((c >> 6) & 0x3f));
      utf8 += (char)(0x80 | (c & 0x3f));
    }
  }
  setAppBasePathUtf8(utf8.c_str(), base, exe);
}

char *setConfPath(void) {
  const char *home = getenv("HOME");
  if (!home) {
    struct passwd *pw = getpwuid(getuid());
    home = pw && pw->pw_dir ? pw->pw_dir : ".";
  }
  size_t n = strlen(home) + 16;
  char *path = (char *)malloc(n);
  if (!path) return nullptr;
  snprintf(path, n, "%s%c.Meridel", home, '/');
  struct stat st;
  if (stat(path, &st) != 0) mkdir(path, 0755);
  return path;
}
