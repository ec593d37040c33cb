// Benchmark: the text viewer's preparation of a 1,000,000-byte file (check, carriage returns dropped) beside glibc's iconv validating the same bytes.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "ratio.h"
#include "uirules/textrules.h"

namespace {

// Harbour notes in UTF-8 with CR LF line ends, 1,000,000 bytes.
const std::string &Text() {
  static std::string text;
  if (text.empty()) {
    const std::string line = "Berth 5: depth 4 m, Fl(3) W 10s, 54\xC2\xB0" "15.0'N \xE2\x82\xAC 12 per night\r\n";
    while (text.size() + line.size() <= 1000000) text += line;
    text.append(1000000 - text.size(), 'x');
  }
  return text;
}

void BM_TextViewPrepare(benchmark::State &state) {
  const std::string &t = Text();
  for (auto _ : state) {
    char *out = nullptr;
    size_t len = 0;
    int utf8 = 0;
    if (TextViewPrepare(t.data(), t.size(), &out, &len, &utf8) != 0 || !utf8) abort();
    benchmark::DoNotOptimize(out);
    free(out);
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)t.size());
}

// The peer: glibc's iconv reading the same bytes as UTF-8 (into UTF-8 again), which fails on the
// first malformed sequence: the validation alone.
void BM_IconvValidate(benchmark::State &state) {
  const std::string &t = Text();
  std::vector<char> out(t.size() + 16);
  iconv_t cd = iconv_open("UTF-8", "UTF-8");
  if (cd == (iconv_t)-1) abort();
  for (auto _ : state) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char *in = (char *)t.data(), *o = out.data();
    size_t inLeft = t.size(), outLeft = out.size();
    if (iconv(cd, &in, &inLeft, &o, &outLeft) == (size_t)-1) abort();
    benchmark::DoNotOptimize(o);
  }
  iconv_close(cd);
  state.SetBytesProcessed(state.iterations() * (int64_t)t.size());
}

BENCHMARK(BM_TextViewPrepare)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IconvValidate)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  printf("\nA 1,000,000-byte UTF-8 text with CR LF line ends\n");
  rep.Report("text viewer's text", "BM_TextViewPrepare", "BM_IconvValidate", "iconv", "within 2");
  benchmark::Shutdown();
  return 0;
}
