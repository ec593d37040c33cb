// nv-aisdump's output: numbers written by hand exactly as printf writes them, every line's keys
// and number texts, and a failed write reported as a failure.
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include <random>
#include <string>
#include <vector>

#include "support/testutil.h"
#include "tools/aisdump/numfmt.h"

namespace {

std::string G10(double v) {
  char b[48];
  return std::string(b, numG10(b, v));
}

std::string Printf(double v) {
  char b[64];
  snprintf(b, sizeof b, "%.10g", v);
  return b;
}

TEST(AisDumpNumbers, TenDigitsAsPrintfWritesThem) {
  std::vector<double> vs = {0.0, -0.0, 1, -1, 7, 9999999999.0, -9999999999.0, 1e10, -1e10, 12345678901.0,
                            9999999999.5, 9999999999.4, 0.99999999995, 0.999999999949, 99999.999995,
                            0.0001, -0.0001, 0.00009999999999, 0.000099999999996, 0.00001, 1e-300,
                            -1e-320, 1e300, 0.1, 0.2, 0.3, 1.0000000005, 1.0000000015, 2.5e-4, 0.5,
                            123.45, -179.9999999, 90.0000001, 181, 91, 3600, 102.2, 1022.0 * 1.852 / 10,
                            (double)0.8f, (double)25.5f, (double)-0.1f, 4294967295.0, 2147483648.0,
                            INFINITY, -INFINITY, NAN, 5e-5, 4.99999999995e-5, 1e9, 999999999.95,
                            1099511627776.5, 0.000123456789012345};
  // A ten-digit mantissa and a half, at every scale: the near ties.
  for (int j = 0; j <= 14; j++) vs.push_back((1234567890.0 + 0.5) / pow(10, j));
  for (int j = 0; j <= 14; j++) vs.push_back(-(9876543210.0 + 0.5) / pow(10, j));
  std::mt19937_64 rng(19);
  for (int i = 0; i < 40000; i++) {
    int64_t k = (int64_t)(rng() % 216000001) - 108000000;
    vs.push_back(k / 600000.0);                            // positions in 1/10000 minutes
    vs.push_back((double)(float)((rng() % 256) / 10.0f));  // draughts and sizes held as float
    vs.push_back((rng() % 1023) * 1.852 / 10);             // speeds in km/h
    vs.push_back((rng() % 3600) / 10.0);                   // courses
    double r = (int)(rng() % 253) - 126;
    vs.push_back((r < 0 ? -1 : 1) * (r / 4.733) * (r / 4.733));  // rates of turn
    // Any mantissa at any scale from 1e-7 to 1e13, either sign.
    double m = (double)(rng() >> 11) / 9007199254740992.0 + 0.5;
    double v = ldexp(m, (int)(rng() % 68) - 24);
    vs.push_back(rng() & 1 ? v : -v);
    // A short decimal, as a hand-typed value.
    vs.push_back((double)(int64_t)(rng() % 100000000) / pow(10, (int)(rng() % 12)));
  }
  int wrong = 0;
  for (double v : vs) {
    std::string a = G10(v), b = Printf(v);
    char exact[40];
    snprintf(exact, sizeof exact, "%.17g", v);
    if (a != b && wrong++ < 10) ADD_FAILURE() << exact << ": " << a << " instead of " << b;
  }
  EXPECT_EQ(wrong, 0) << "of " << vs.size();
}

TEST(AisDumpNumbers, IntegersAsPrintfWritesThem) {
  std::vector<int64_t> vs = {0, 1, -1, 9, 10, -10, 99, 100, 2147483647, -2147483647 - 1, 4294967295LL,
                             INT64_MAX, INT64_MIN, 999999999999999999LL, 1000000000000000000LL};
  std::mt19937_64 rng(5);
  for (int i = 0; i < 20000; i++) vs.push_back((int64_t)(rng() >> (rng() % 64)) * (rng() & 1 ? 1 : -1));
  for (int64_t v : vs) {
    char a[48], b[48], c[48], d[48];
    snprintf(b, sizeof b, "%lld", (long long)v);
    ASSERT_EQ(std::string(a, numI64(a, v)), b);
    snprintf(d, sizeof d, "%llu", (unsigned long long)v);
    ASSERT_EQ(std::string(c, numU64(c, (uint64_t)v)), d);
  }
}

struct Corpus {
  nvtest::TempDir dir;
  std::string path = dir.file("corpus.txt");
  std::string tool = nvtest::BinaryPath("tools/aisdump/nv-aisdump");
  Corpus() {
    std::string script = nvtest::SourcePath("tests/tools/ais_peer.py");
    EXPECT_EQ(nvtest::RunCommand(std::string(NV_PYTHON) + " " + script + " gen 23 3000 " + path), 0);
  }
};

// Every line holds the keys in their order, and every number as "%.10g" (or "%d") writes it.
TEST(AisDumpOutput, LinesHoldKeysInOrderAndNumbersAsPrintfWritesThem) {
  Corpus c;
  std::string out;
  ASSERT_EQ(nvtest::RunCommand(c.tool + " " + c.path + " 2>/dev/null", &out), 0);
  static const char *keys[] = {"line", "port", "type", "mmsi", "target", "mmsi", "name", "callsign",
                               "imo", "status", "shiptype", "lon", "lat", "sog", "cog", "heading", "rot",
                               "to_bow", "to_stern", "to_port", "to_starboard", "draught", "class_b", "valid"};
  size_t lines = 0, numbers = 0, decimals = 0;
  for (size_t pos = 0; pos < out.size();) {
    size_t e = out.find('\n', pos);
    ASSERT_NE(e, std::string::npos);
    std::string l = out.substr(pos, e - pos);
    pos = e + 1;
    lines++;
    ASSERT_EQ(l.rfind("{\"line\": ", 0), 0u) << l;
    ASSERT_EQ(l.substr(l.size() - 2), "}}") << l;
    size_t at = 0;
    for (const char *k : keys) {
      std::string want = std::string("\"") + k + "\": ";
      size_t f = l.find(want, at);
      ASSERT_NE(f, std::string::npos) << k << " in " << l;
      // Between two keys only a value: the previous key's, which holds no quote after a number.
      at = f + want.size();
      size_t end = l.find_first_of(",}", at);
      std::string v = l.substr(at, end - at);
      if (v.empty() || v[0] == '"' || v[0] == '{' || v == "null" || v == "true" || v == "false") continue;
      numbers++;
      double d = strtod(v.c_str(), nullptr);
      if (v.find('.') != std::string::npos) decimals++;
      EXPECT_EQ(v, Printf(d)) << k << " in " << l;
    }
  }
  EXPECT_GT(lines, 1000u);
  EXPECT_GT(decimals, 1000u) << "of " << numbers;
}

TEST(AisDumpOutput, FailedWriteIsAFailure) {
  Corpus c;
  std::string err;
  int rc = nvtest::RunCommand(c.tool + " " + c.path + " 2>&1 >/dev/full", &err);
  EXPECT_NE(rc, 0);
  EXPECT_NE(err.find("nv-aisdump: cannot write the output"), std::string::npos) << err;
}

}  // namespace
