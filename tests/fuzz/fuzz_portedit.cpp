// Fuzz target: one line of a filled-in port editor read and applied to a fresh form and record.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fuzz/fuzz.h"
#include "gps/cport.h"
#include "uirules/portjson.h"
#include "uirules/portrules.h"

// Parses the input as one JSON line, applies its values to a form reset to defaults, and converts
// the form to a port record. Range checks sit between the steps, so a bad value is caught in the
// form before it can reach the port. A line the reader refuses ends the run early, before the form
// is touched.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  port_json_line_st line;
  int rc = PortJsonRead((const char *)data, size, &line);
  NVFuzzCheck(rc == 0 || rc == -10 || rc == -17, "the reader gives 0 or a named code");
  if (rc != 0) return 0;
  // Static, so it keeps the last input's values until PortFormDefaults resets it.
  static port_form_st form;
  PortFormDefaults(&form);
  int page = PortPageOfName(line.page.c_str());
  // An unknown page name gives a negative number and falls back to page 0.
  form.page = page < 0 ? 0 : page;
  for (const port_json_value_st &v : line.set) PortFormSet(&form, v.control.c_str(), v.text.c_str(), v.is_bool, v.is_null);
  NVFuzzCheck(form.speed_item >= 0 && form.speed_item < portSpeedCount, "a speed item of the choice");
  NVFuzzCheck(form.s_retry >= 1 && form.s_retry <= 300 && form.o_minutes >= 0 && form.o_minutes <= 100000,
              "numbers stay in their controls' ranges");
  // The conversion below is tried whatever the verification finds.
  PortFormVerify(&form, nullptr, nullptr);
  comm_port_st port;
  // Zeroed so that path and name are null, and can be freed, even if the conversion fails before
  // setting them.
  memset(&port, 0, sizeof port);
  if (PortFormToPort(&form, nullptr, &port) == 0) {
    NVFuzzCheck(port.net_port >= 0 && port.net_port <= 65535, "a port number");
    // Either flag alone or neither passes; both together fail.
    NVFuzzCheck(!(port.flags & COMM_PORT_ADDR) || !(port.flags & COMM_PORT_BAD_ADDR), "an address is parsed or absent");
  }
  free(port.path);
  free(port.name);
  return 0;
}

extern "C" void NVFuzzSeeds(void (*add)(const uint8_t *, size_t, void *), void *user) {
  const char *seeds[] = {
      R"({"page": "client", "edit": null, "set": {"addr": "127.0.0.1", "port": "2000", "protocol": "UDP"}})",
      R"({"page": "serial", "set": {"device": "/dev/ttyUSB0", "speed": "9600", "flow": "RTS/CTS", "loopback": true}})",
      R"({"page": "fileout", "set": {"file": "/tmp/a", "max_minutes": 5, "overwrite": true}})",
      R"({"page": "server", "edit": 2, "set": {"addr": "0.0.0.0", "port": "10183", "name": "N\u00e9"}})",
  };
  // strlen leaves out the closing zero, so the seed is the JSON text alone.
  for (const char *s : seeds) add((const uint8_t *)s, strlen(s), user);
}
