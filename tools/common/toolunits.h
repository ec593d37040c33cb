// The settings record of a tool: the built-in defaults, or those of a settings file (--units FILE).
#ifndef NAUTIVA_TOOLS_COMMON_TOOLUNITS_H
#define NAUTIVA_TOOLS_COMMON_TOOLUNITS_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "uirules/settings.h"

// Fills conf with the defaults and, with a path, the units and formats of that settings file.
// 0; the load's negative code when the file cannot be read as settings.
inline int ToolLoadUnits(conf_st *conf, const char *path) {
  ConfSetDefaults(conf, 800, 600, 1280, 1024);
  if (!path) return 0;
  static settings_values_st values;
  SettingsValuesDefaults(&values, 1280, 1024);
  settings_file_st file;
  memset(&file, 0, sizeof file);
  // The load sets a damaged file aside: it reads a copy, so the user's file stays where it is.
  FILE *in = fopen(path, "rb");
  if (!in) return -12;
  const char *dir = getenv("TMPDIR");
  std::string tmp = std::string(dir && *dir ? dir : "/tmp") + "/nv-units-XXXXXX";
  int fd = mkstemp(&tmp[0]);
  FILE *out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!out) {
    if (fd >= 0) close(fd);
    fclose(in);
    return -20;
  }
  char buf[65536];
  size_t n;
  bool ok = true;
  while ((n = fread(buf, 1, sizeof buf, in)) > 0)
    if (fwrite(buf, 1, n, out) != n) ok = false;
  fclose(in);
  if (fclose(out) != 0) ok = false;
  int rc = -18;
  if (ok) {
    file.path = tmp.c_str();
    file.conf = conf;
    file.values = &values;
    rc = SettingsLoad(&file);
    if (file.damaged && file.bad_path[0]) unlink(file.bad_path);
    SettingsFree(&file);
  }
  unlink(tmp.c_str());
  return rc < 0 ? rc : 0;
}

#endif
