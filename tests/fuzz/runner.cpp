// Runs one fuzz target as a test: every file of its corpus (seeds and the inputs that once broke
// a reader) is replayed, then a bounded mutation loop, seeded so that every run feeds the same
// inputs, mutates them. An input that crashes is written to fuzz-crash-<target>.bin in the
// working folder, to become a new corpus file. NV_FUZZ_RUNS and NV_FUZZ_SEED change the loop's
// length and seed, NV_FUZZ_SAVE keeps one input of it; NV_FUZZ_SEED_DIR receives a copy of every
// corpus entry (for scripts/fuzz).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fuzz/fuzz.h"
#include "support/testutil.h"

#ifndef NV_FUZZ_RUNS
#define NV_FUZZ_RUNS 3000
#endif

extern "C" __attribute__((weak)) void NVFuzzSeeds(void (*)(const uint8_t *, size_t, void *), void *) {}
extern "C" __attribute__((weak)) void __sanitizer_set_death_callback(void (*)(void));

namespace {

#ifndef NV_FUZZ_MAX_INPUT
#define NV_FUZZ_MAX_INPUT (1 << 16)
#endif

const size_t kMaxInput = NV_FUZZ_MAX_INPUT;

// The input being fed, for the crash handlers (which may only use async-signal-safe calls).
const uint8_t *volatile g_data = nullptr;
volatile size_t g_size = 0;
char g_crash_path[512];

void SaveInput() {
  const uint8_t *d = g_data;
  if (!d) return;
  int fd = open(g_crash_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  size_t done = 0;
  while (done < g_size) {
    ssize_t n = write(fd, d + done, g_size - done);
    if (n <= 0) break;
    done += (size_t)n;
  }
  close(fd);
  const char msg[] = "fuzz: the input that crashed is saved as ";
  if (write(2, msg, sizeof msg - 1) < 0 || write(2, g_crash_path, strlen(g_crash_path)) < 0 || write(2, "\n", 1) < 0) {
  }
  g_data = nullptr;
}

void OnSignal(int sig) {
  SaveInput();
  signal(sig, SIG_DFL);
  raise(sig);
}

void InstallHandlers() {
  static bool done = false;
  if (done) return;
  done = true;
  snprintf(g_crash_path, sizeof g_crash_path, "%s/fuzz-crash-%s.bin",
           std::filesystem::current_path().string().c_str(), NV_FUZZ_TARGET);
  for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) signal(sig, OnSignal);
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(SaveInput);
}

void Feed(const std::string &bytes) {
  g_size = bytes.size();
  g_data = (const uint8_t *)bytes.data();
  LLVMFuzzerTestOneInput((const uint8_t *)bytes.data(), bytes.size());
  g_data = nullptr;
}

std::string CorpusDir() { return nvtest::SourcePath(std::string("tests/fuzz/corpus/") + NV_FUZZ_TARGET); }

// The corpus files in name order, then the seeds the target makes.
std::vector<std::string> Corpus(std::vector<std::string> *names = nullptr) {
  std::vector<std::string> paths;
  std::error_code ec;
  for (auto &e : std::filesystem::directory_iterator(CorpusDir(), ec))
    if (e.is_regular_file()) paths.push_back(e.path().string());
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> out;
  for (const std::string &p : paths) {
    std::string bytes;
    if (!nvtest::ReadFile(p, &bytes)) continue;
    out.push_back(bytes.substr(0, kMaxInput));
    if (names) names->push_back(std::filesystem::path(p).filename().string());
  }
  NVFuzzSeeds(
      [](const uint8_t *d, size_t n, void *u) {
        ((std::vector<std::string> *)u)->push_back(std::string((const char *)d, std::min(n, kMaxInput)));
      },
      &out);
  if (names)
    while (names->size() < out.size()) names->push_back("made seed " + std::to_string(names->size()));
  return out;
}

const char *const kTokens[] = {"nan", "-nan", "inf", "-inf", "1e400", "-1", "0", "99999", "2147483648", "180.0000001",
                               "-90.5", ",", "*", "\r\n", "\n", "$", "!", "<", ">", "</", "/>", "\"", "=", "[", "]",
                               "\x1e", "\x1f", "\x10", "F", "\xff\xff\xff\x7f"};

// One to four random edits of a corpus entry, or of two spliced together.
std::string Mutate(std::mt19937_64 &rng, const std::vector<std::string> &corpus) {
  auto pick = [&](size_t n) { return n ? (size_t)(rng() % n) : 0; };
  std::string s = corpus[pick(corpus.size())];
  int edits = 1 + (int)pick(4);
  for (int e = 0; e < edits; e++) {
    size_t at = pick(s.size() + 1);
    switch (pick(8)) {
      case 0:  // flip a bit
        if (!s.empty()) s[pick(s.size())] ^= (char)(1 << pick(8));
        break;
      case 1:  // a byte of any value
        if (!s.empty()) s[pick(s.size())] = (char)(rng() & 0xff);
        break;
      case 2:  // a digit or a sign where there was something
        if (!s.empty()) s[pick(s.size())] = "0123456789-+. "[pick(14)];
        break;
      case 3:  // remove a range
        s.erase(at, 1 + pick(32));
        break;
      case 4: {  // repeat a range
        size_t from = pick(s.size() + 1), len = std::min<size_t>(1 + pick(64), s.size() - from);
        s.insert(at, s.substr(from, len));
        break;
      }
      case 5:  // a token
        s.insert(at, kTokens[pick(sizeof kTokens / sizeof *kTokens)]);
        break;
      case 6:  // cut
        s.resize(at);
        break;
      default: {  // the head of this one and the tail of another
        const std::string &o = corpus[pick(corpus.size())];
        s = s.substr(0, at) + o.substr(pick(o.size() + 1));
        break;
      }
    }
  }
  if (s.size() > kMaxInput) s.resize(kMaxInput);
  return s;
}

}  // namespace

TEST(Fuzz, CorpusReplays) {
  InstallHandlers();
  std::vector<std::string> names;
  std::vector<std::string> corpus = Corpus(&names);
  ASSERT_FALSE(corpus.empty()) << "no corpus in " << CorpusDir();
  // scripts/fuzz hands libFuzzer the whole corpus, the made seeds too.
  const char *out = getenv("NV_FUZZ_SEED_DIR");
  for (size_t i = 0; i < corpus.size(); i++) {
    SCOPED_TRACE(names[i]);
    if (out && *out) nvtest::WriteFile(std::string(out) + "/" + std::to_string(i) + "-" + names[i], corpus[i]);
    Feed(corpus[i]);
  }
}

TEST(Fuzz, SeededMutations) {
  InstallHandlers();
  std::vector<std::string> corpus = Corpus();
  ASSERT_FALSE(corpus.empty());
  const char *runs_env = getenv("NV_FUZZ_RUNS"), *seed_env = getenv("NV_FUZZ_SEED");
  long runs = runs_env && *runs_env ? atol(runs_env) : NV_FUZZ_RUNS;
  uint64_t seed = seed_env && *seed_env ? strtoull(seed_env, nullptr, 0) : 20261217;
  for (const char *p = NV_FUZZ_TARGET; *p; p++) seed = seed * 131 + (unsigned char)*p;
  std::mt19937_64 rng(seed);
  // NV_FUZZ_SAVE=n writes the n-th input (from 0) to fuzz-input-<target>-<n>.bin, for a failure
  // that shows only at exit (a leak).
  const char *save_env = getenv("NV_FUZZ_SAVE");
  long save = save_env && *save_env ? atol(save_env) : -1;
  for (long i = 0; i < runs; i++) {
    std::string in = Mutate(rng, corpus);
    if (i == save) nvtest::WriteFile("fuzz-input-" + std::string(NV_FUZZ_TARGET) + "-" + std::to_string(i) + ".bin", in);
    Feed(in);
  }
}
