// Test helpers: temporary folders, fixture paths, whole-file I/O and running peer tools.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace nvtest {

// A fresh folder under $TMPDIR, removed with everything in it when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string &name) const;

 private:
  std::string path_;
};

// Path of a fixture under tests/data.
std::string DataPath(const std::string &name);
// Path under the source tree / the build tree.
std::string SourcePath(const std::string &rel);
std::string BinaryPath(const std::string &rel);

// Whole-file helpers; ReadFile returns false when the file cannot be read.
bool ReadFile(const std::string &path, std::string *out);
bool WriteFile(const std::string &path, const std::string &bytes);
bool FileExists(const std::string &path);

// Runs a shell command; returns its exit status (-1 when it could not run) and its standard output.
int RunCommand(const std::string &cmd, std::string *out = nullptr);
// True when a program is on PATH.
bool HaveProgram(const std::string &name);
// Quotes a word for /bin/sh.
std::string ShellQuote(const std::string &s);
// The Debian python3 with numpy, shapely, gdal.
const char *Python();
// The shell words that start a command under an address-space cap of kb KiB. The BLAS and OpenMP
// runtimes GDAL pulls in start a thread pool each at load: under a cap a pool that cannot map its
// stacks hangs at exit or ends the process at start, so the capped child runs them one-threaded.
std::string AddressCap(long kb);

// Runs body in a child process whose files may not grow past bytes (a full disk, as writers
// see it; SIGXFSZ ignored). Returns body's result as the child's exit code (0 to 255), or -1
// when the child could not start or did not exit normally.
int InChildWithFileLimit(long bytes, const std::function<int()> &body);

// A background process (a peer server) killed when the object dies.
class Process {
 public:
  // Starts argv[0] with arguments; standard output and error go to log (or /dev/null when empty).
  explicit Process(const std::vector<std::string> &argv, const std::string &log = "");
  ~Process();
  Process(const Process &) = delete;
  Process &operator=(const Process &) = delete;
  int pid() const { return pid_; }
  bool running();
  void Stop();

 private:
  int pid_ = -1;
};

// A free TCP port on 127.0.0.1 (bound, then released).
int FreePort();
// Waits until something accepts on 127.0.0.1:port; false after timeout_ms.
bool WaitForPort(int port, int timeout_ms = 10000);
// Waits until a TCP socket listens on port, without connecting to it (a one-shot server keeps
// its one connection for the test); false after timeout_ms.
bool WaitForListen(int port, int timeout_ms = 10000);
// Waits until a UDP socket is bound to port; false after timeout_ms.
bool WaitForUdpBound(int port, int timeout_ms = 10000);

}  // namespace nvtest
