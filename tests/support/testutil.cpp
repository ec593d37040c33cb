// Test helpers: temporary folders, fixture paths, whole-file I/O and running peer tools.
#include "testutil.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace nvtest {

// Gives tests scratch folders, file access, shell commands, child processes and port checks. Shell
// work goes through RunCommand, which the folder's destructor and HaveProgram use with ShellQuote
// around the words they insert. Process forks and executes directly instead, and holds a pid until
// Stop() or running() reaps it. A peer server can be given a number from FreePort and then awaited
// with one of the polling functions, two of which read the kernel's socket tables through
// ReadFile.
TempDir::TempDir() {
  const char *base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/nvtest.XXXXXX";
  // mkdtemp overwrites the X's in place, so it needs a writable, zero-terminated copy.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  if (mkdtemp(buf.data()) == nullptr) abort();
  path_ = buf.data();
}

TempDir::~TempDir() { RunCommand("rm -rf " + ShellQuote(path_)); }

std::string TempDir::file(const std::string &name) const { return path_ + "/" + name; }

std::string DataPath(const std::string &name) { return std::string(NV_TEST_DATA) + "/" + name; }
std::string SourcePath(const std::string &rel) { return std::string(NV_SOURCE_DIR) + "/" + rel; }
std::string BinaryPath(const std::string &rel) { return std::string(NV_BINARY_DIR) + "/" + rel; }

// Reads to the end of the stream without asking for a size, which suits /proc files that report a
// size of 0. An empty file gives true and an empty string.
bool ReadFile(const std::string &path, std::string *out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  return true;
}

bool WriteFile(const std::string &path, const std::string &bytes) {
  std::ofstream o(path, std::ios::binary | std::ios::trunc);
  if (!o) return false;
  o.write(bytes.data(), (std::streamsize)bytes.size());
  return (bool)o;
}

// lstat does not follow links, so a dangling symbolic link counts as existing.
bool FileExists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

int RunCommand(const std::string &cmd, std::string *out) {
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  if (out) out->clear();
  // The pipe is drained even when out is null; otherwise a command with much output would block on
  // a full pipe.
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    if (out) out->append(buf, n);
  int st = pclose(p);
  if (st == -1) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool HaveProgram(const std::string &name) {
  return RunCommand("command -v " + ShellQuote(name) + " >/dev/null 2>&1") == 0;
}

// A single quote cannot be escaped inside single quotes, so it closes the word, adds an escaped
// quote and reopens: it's becomes 'it'\''s'. An empty string becomes '', still one word.
std::string ShellQuote(const std::string &s) {
  std::string r = "'";
  for (char c : s) {
    if (c == '\'')
      r += "'\\''";
    else
      r += c;
  }
  return r + "'";
}

const char *Python() { return NV_PYTHON; }

// The result is a prefix for a command in the same shell. Each RunCommand starts a new shell, so
// the cap ends with that command.
std::string AddressCap(long kb) {
  return "export OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1; ulimit -v " + std::to_string(kb) + "; ";
}

int InChildWithFileLimit(long bytes, const std::function<int()> &body) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // With the signal ignored, a write past the limit fails with EFBIG instead of killing the
    // child.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {(rlim_t)bytes, (rlim_t)bytes};
    setrlimit(RLIMIT_FSIZE, &rl);
    // _exit skips the exit handlers and stdio buffers copied from the parent. The mask makes a
    // body result of -1 arrive as 255, distinct from the -1 for a child that failed.
    _exit(body() & 255);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

Process::Process(const std::vector<std::string> &argv, const std::string &log) {
  pid_ = fork();
  if (pid_ == 0) {
    // The child leads its own process group, so Stop() can also reach the processes it starts.
    setpgid(0, 0);
    int fd = open(log.empty() ? "/dev/null" : log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
      close(fd);
    }
    int in = open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, 0);
    std::vector<char *> args;
    for (auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails; 127 is the shell's code for a command not found.
    _exit(127);
  }
}

Process::~Process() { Stop(); }

bool Process::running() {
  if (pid_ <= 0) return false;
  int st;
  if (waitpid(pid_, &st, WNOHANG) == pid_) {
    // The pid is reaped and may be reused by the system, so it is forgotten before Stop() could
    // signal it.
    pid_ = -1;
    return false;
  }
  return true;
}

// Asks with SIGTERM, polls for up to 100 x 20 ms = 2 s, then uses SIGKILL and waits without a
// limit. A second call does nothing.
void Process::Stop() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGTERM);
  // The group exists only once the child has run setpgid, so the pid is signalled as well.
  kill(pid_, SIGTERM);
  for (int i = 0; i < 100; i++) {
    int st;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    usleep(20000);
  }
  kill(-pid_, SIGKILL);
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname then reads the choice back.
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = -1;
  if (bind(s, (sockaddr *)&a, sizeof a) == 0 && getsockname(s, (sockaddr *)&a, &len) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

// A successful probe is a real connection, closed at once, which the server sees as a client. Only
// the sleeps count towards the timeout, and a timeout of 0 makes no attempt.
bool WaitForPort(int port, int timeout_ms) {
  for (int waited = 0; waited < timeout_ms; waited += 50) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)port);
    int ok = connect(s, (sockaddr *)&a, sizeof a) == 0;
    close(s);
    if (ok) return true;
    usleep(50000);
  }
  return false;
}

// True when /proc/net/<table> lists a socket bound to port in state (hex, as the table writes it).
static bool SocketListed(const char *table, int port, const char *state) {
  // IPv6 sockets, including those that also take IPv4 traffic, are listed in the table with suffix
  // 6.
  for (const char *family : {"", "6"}) {
    std::string text;
    if (!ReadFile(std::string("/proc/net/") + table + family, &text)) continue;
    // Starting at the first newline skips the table's heading.
    size_t at = text.find('\n');
    while (at != std::string::npos && at + 1 < text.size()) {
      size_t end = text.find('\n', at + 1);
      std::string line = text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
      at = end;
      char local[64] = "", remote[64] = "", st[8] = "";
      if (sscanf(line.c_str(), "%*d: %63s %63s %7s", local, remote, st) != 3) continue;
      const char *colon = strrchr(local, ':');
      // The port follows the last colon in hex: 0100007F:1F90 gives 0x1F90 = 8080.
      if (colon && strtol(colon + 1, nullptr, 16) == port && strcasecmp(st, state) == 0) return true;
    }
  }
  return false;
}

bool WaitForListen(int port, int timeout_ms) {
  for (int waited = 0; waited < timeout_ms; waited += 20) {
    // 0A is the kernel's code for a listening TCP socket.
    if (SocketListed("tcp", port, "0A")) return true;
    usleep(20000);
  }
  return false;
}

bool WaitForUdpBound(int port, int timeout_ms) {
  for (int waited = 0; waited < timeout_ms; waited += 20) {
    // 07 marks a UDP socket without a connected peer; a connected one has another state and does
    // not match.
    if (SocketListed("udp", port, "07")) return true;
    usleep(20000);
  }
  return false;
}

}  // namespace nvtest
