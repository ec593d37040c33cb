// The face of a fuzz target: one reader of outside bytes fed one input at a time, by the test
// runner (corpus replay and a seeded mutation loop) or by libFuzzer (scripts/fuzz).
#pragma once

#include <stddef.h>
#include <stdint.h>

// Feeds the bytes to the reader. Returns 0; aborts where the reader breaks a rule it must keep
// (a value that is not a number stored, a position off the globe) so that both drivers report it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

// Seeds a target makes at test time with the program's own writers (optional: a target that has
// none does not define it). Calls add once per seed; add copies the bytes.
extern "C" void NVFuzzSeeds(void (*add)(const uint8_t *data, size_t size, void *user), void *user);

// Aborts with a message naming the broken rule when ok is false.
void NVFuzzCheck(bool ok, const char *rule);
