// A JSON string of UTF-8 text for the tools' JSON lines.
#ifndef NAUTIVA_TOOLS_COMMON_JSONOUT_H
#define NAUTIVA_TOOLS_COMMON_JSONOUT_H

#include <stdio.h>

#include <string>

// Quotes text, escaping quotes, backslashes and control characters.
inline std::string ToolJsonStr(const std::string &text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += (char)c;
    } else if (c < 0x20) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += (char)c;
    }
  }
  return out + "\"";
}

#endif
