/*
 * Formats printf-style notes and hands them to a hook or appends them as lines to a file. The file
 * paths come from environment variables and sit in one static record, which TestSeamsLoad fills,
 * or the first TestSeams call if nothing was loaded before. A note whose path is empty is dropped
 * by appendLine.
 */
#include "uirules/testseams.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

namespace {

test_seams_st seams;
bool loaded;

std::string envPath(const char *name) {
  const char *v = getenv(name);
  return v ? v : "";
}

std::string formatted(const char *format, va_list ap) {
  // The measuring vsnprintf uses up ap, so the second pass needs its own copy.
  va_list again;
  va_copy(again, ap);
  int n = vsnprintf(nullptr, 0, format, ap);
  std::string s(n > 0 ? (size_t)n : 0, '\0');
  if (n > 0) vsnprintf(&s[0], s.size() + 1, format, again);
  va_end(again);
  return s;
}

// One write of the text and its newline, so that a reader polling the file sees whole notes.
void appendLine(const std::string &path, const std::string &text) {
  if (path.empty()) return;
  FILE *f = fopen(path.c_str(), "a");
  if (!f) return;
  fprintf(f, "%s\n", text.c_str());
  fclose(f);
}

}  // namespace

void (*TestSeamPortsHook)(const char *line);

void TestSeamsLoad() {
  seams.portsLog = envPath("NAUTIVA_PORTS_LOG");
  seams.freeKbFile = envPath("NAUTIVA_FREE_KB_FILE");
  seams.frameLog = envPath("NAUTIVA_FRAME_LOG");
  loaded = true;
}

const test_seams_st &TestSeams() {
  if (!loaded) TestSeamsLoad();
  return seams;
}

void TestSeamPortsNote(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string text = formatted(format, ap);
  va_end(ap);
  // The hook is tested first, so while it is set no ports note reaches the file.
  if (TestSeamPortsHook)
    TestSeamPortsHook(text.c_str());
  else
    appendLine(TestSeams().portsLog, text);
}

void TestSeamAppend(const std::string &path, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string text = formatted(format, ap);
  va_end(ap);
  appendLine(path, text);
}
