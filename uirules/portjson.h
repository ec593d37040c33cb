// Reads one filled-in port editor written as a line of JSON: the page, the edited port and the controls set.
#ifndef NAUTIVA_UIRULES_PORTJSON_H
#define NAUTIVA_UIRULES_PORTJSON_H

#include <string>
#include <vector>

// One control's value as the line gives it.
struct port_json_value_st {
  std::string control;
  std::string text;  // a string, "true"/"false", or a number's text
  bool is_bool;
  bool is_null;
};

// {"page": NAME, "edit": ID|null, "set": {CONTROL: VALUE, ...}}.
struct port_json_line_st {
  std::string page;  // empty when absent
  int edit;          // the port id; 0 for a new port
  std::vector<port_json_value_st> set;
};

// Reads a line of at most 64 KiB into *out. 0; -1 for null; -10 for a longer line; -17 for
// anything but one object of those keys with string, number, boolean or null values.
int PortJsonRead(const char *text, size_t length, port_json_line_st *out);

// Appends text as a JSON string (quotes, backslashes and control characters escaped).
void PortJsonString(std::string *out, const char *text);

#endif
