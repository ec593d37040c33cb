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

// Quotes C text as a JSON string with the short escapes (\n, \r, \t); null is JSON's null.
inline std::string ToolJsonText(const char *s) {
  if (!s) return "null";
  std::string r = "\"";
  for (const unsigned char *p = (const unsigned char *)s; *p; p++) {
    switch (*p) {
      case '"': r += "\\\""; break;
      case '\\': r += "\\\\"; break;
      case '\n': r += "\\n"; break;
      case '\r': r += "\\r"; break;
      case '\t': r += "\\t"; break;
      default:
        if (*p < 0x20) {
          char b[8];
          snprintf(b, sizeof b, "\\u%04x", *p);
          r += b;
        } else {
          r += (char)*p;
        }
    }
  }
  return r + "\"";
}

#endif
