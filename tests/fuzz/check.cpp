// The fuzz targets' rule check, shared by the test runner and libFuzzer builds.
#include <stdio.h>
#include <stdlib.h>

#include "fuzz/fuzz.h"

void NVFuzzCheck(bool ok, const char *rule) {
  if (ok) return;
  fprintf(stderr, "fuzz: rule broken: %s\n", rule);
  abort();
}
