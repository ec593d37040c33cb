// Test rig of the download tests: a loopback file server, python3 snippets and whole-tree snapshots.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace dltest {

// Runs python3 code; its exit status.
inline int Py(const std::string &code) {
  return nvtest::RunCommand(std::string(nvtest::Python()) + " -c " + nvtest::ShellQuote(code) + " 2>&1");
}

// fileserver.py on a free loopback port serving root; every request target goes to log.
class FileServer {
 public:
  FileServer(const std::string &root, const std::string &log) : log_(log) {
    port_ = nvtest::FreePort();
    proc_.reset(new nvtest::Process({nvtest::Python(), std::string(NV_TEST_TOOLS) + "/fileserver.py", root,
                                     std::to_string(port_), log}));
    ok_ = nvtest::WaitForPort(port_);
  }
  bool ok() const { return ok_; }
  std::string Url(const std::string &rel) const { return "http://127.0.0.1:" + std::to_string(port_) + rel; }
  int port() const { return port_; }
  // Request targets served so far.
  std::vector<std::string> Requests() const {
    std::string text;
    std::vector<std::string> out;
    if (!nvtest::ReadFile(log_, &text)) return out;
    size_t p = 0;
    while (p < text.size()) {
      size_t e = text.find('\n', p);
      if (e == std::string::npos) e = text.size();
      if (e > p) out.push_back(text.substr(p, e - p));
      p = e + 1;
    }
    return out;
  }
  void ClearLog() const { nvtest::WriteFile(log_, ""); }

 private:
  std::string log_;
  int port_ = -1;
  bool ok_ = false;
  std::unique_ptr<nvtest::Process> proc_;
};

// Every entry below root (links not followed) with its type, size, time and content or target;
// the paths in skip are left out.
inline std::map<std::string, std::string> Snapshot(const std::string &root, const std::vector<std::string> &skip = {}) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::none, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::string p = it->path().string();
    bool skipped = false;
    for (const std::string &s : skip) skipped |= p == s || p.compare(0, s.size() + 1, s + "/") == 0;
    if (skipped) continue;
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) continue;
    std::string d;
    if (S_ISLNK(st.st_mode)) {
      d = "link " + fs::read_symlink(p, ec).string();
    } else if (S_ISDIR(st.st_mode)) {
      d = "dir";
    } else {
      std::string bytes;
      nvtest::ReadFile(p, &bytes);
      d = "file " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
          std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(std::hash<std::string>()(bytes));
    }
    out[p] = d;
  }
  return out;
}

// Readable difference of two snapshots (empty when equal).
inline std::string SnapshotDiff(const std::map<std::string, std::string> &a, const std::map<std::string, std::string> &b) {
  std::string d;
  for (const auto &kv : a) {
    auto it = b.find(kv.first);
    if (it == b.end())
      d += "gone: " + kv.first + "\n";
    else if (it->second != kv.second)
      d += "changed: " + kv.first + "\n";
  }
  for (const auto &kv : b)
    if (!a.count(kv.first)) d += "new: " + kv.first + "\n";
  return d;
}

}  // namespace dltest
