// tzgen: writes the time-zone database "tz.dat" (one record per zone: name and TZif data) from
// a folder of compiled zone files such as /usr/share/zoneinfo.
//
// usage: tzgen ZONEINFO_DIR OUTPUT
#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/bv.h"
#include "base/tz.h"

namespace {

// Entries that are no zones of their own: copies of the tree with other rules, the host's
// setting, and the default-rules file.
bool Skipped(const std::string &rel) {
  return rel == "posix" || rel == "right" || rel == "localtime" || rel == "posixrules";
}

bool ReadAll(const std::string &path, std::string *out) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[8192];
  size_t n;
  out->clear();
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

// Collects every TZif file below dir (links to files included) as a relative name.
void Walk(const std::string &root, const std::string &rel, std::vector<std::string> *names) {
  std::string dir = rel.empty() ? root : root + "/" + rel;
  DIR *d = opendir(dir.c_str());
  if (!d) return;
  while (struct dirent *e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::string r = rel.empty() ? e->d_name : rel + "/" + e->d_name;
    if (Skipped(r)) continue;
    struct stat lst, st;
    if (lstat((root + "/" + r).c_str(), &lst) != 0 || stat((root + "/" + r).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // A linked folder would only repeat zones (or loop back into the tree).
      if (S_ISLNK(lst.st_mode)) continue;
      Walk(root, r, names);
    } else if (S_ISREG(st.st_mode)) {
      char magic[4];
      FILE *f = fopen((root + "/" + r).c_str(), "rb");
      if (!f) continue;
      size_t n = fread(magic, 1, 4, f);
      fclose(f);
      if (n == 4 && memcmp(magic, "TZif", 4) == 0) names->push_back(r);
    }
  }
  closedir(d);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s ZONEINFO_DIR OUTPUT\n", argv[0]);
    return 2;
  }
  std::string root = argv[1];
  std::vector<std::string> names;
  Walk(root, "", &names);
  std::sort(names.begin(), names.end());
  if (names.empty() || names.size() > TZ_MAX_ZONES) {
    fprintf(stderr, "tzgen: %zu zones found in %s\n", names.size(), root.c_str());
    return 1;
  }

  std::string out = argv[2];
  std::string tmp = out + ".tmp";
  bv_st bv;
  memset(&bv, 0, sizeof bv);
  if (bv_fopen_write2(&bv, tmp.c_str(), 0) != 0) {
    fprintf(stderr, "tzgen: cannot create %s\n", tmp.c_str());
    return 1;
  }
  bv_save_int32(&bv, 1);
  bv_save_uint32(&bv, (uint32_t)names.size());
  bv_write_record(&bv);
  for (const std::string &name : names) {
    std::string data;
    if (!ReadAll(root + "/" + name, &data) || data.empty() || data.size() > TZ_MAX_DATA) {
      fprintf(stderr, "tzgen: %s: unreadable or too large\n", name.c_str());
      bv_fclose2(&bv, 0);
      return 1;
    }
    bv_save_str(&bv, name.c_str());
    bv_save_bin(&bv, data.data(), (uint32_t)data.size());
    bv_write_record(&bv);
    if (bv.status) break;
  }
  int rc = bv_fclose_rename(&bv, tmp.c_str(), out.c_str(), 0);
  if (rc) {
    fprintf(stderr, "tzgen: writing %s failed (%d)\n", out.c_str(), rc);
    return 1;
  }
  printf("tzgen: %zu zones written to %s\n", names.size(), out.c_str());
  return 0;
}
