// Window-free rule of label texts.
#include "uirules/labeltext.h"

std::string LabelEscape(const char *text) {
  std::string out;
  if (!text) return out;
  for (const char *p = text; *p; p++) {
    if (*p == '&') out += '&';
    out += *p;
  }
  return out;
}
