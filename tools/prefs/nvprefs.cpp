// nv-prefs: shows the preferences' controls of DIR/nautiva.xml as JSON lines, or sets them as the dialog's OK does and saves.
//
// usage: nv-prefs DIR show
//        nv-prefs DIR set ID=VALUE...
// A check box takes true or false, a choice its entry's text, a spin control or slider a whole
// number in its range, the depth contour (10004) a number in the depth unit. Bad input prints the
// negative code and exits 1.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/rc.h"
#include "uirules/prefstore.h"

namespace {

// A JSON string: quotes, backslashes and control characters escaped; "&&" as the label shows it.
void auxJson(const char *s) {
  putchar('"');
  for (; *s; s++) {
    unsigned char c = (unsigned char)*s;
    if (c == '&' && s[1] == '&') {
      putchar('&');
      s++;
    } else if (c == '"' || c == '\\') {
      printf("\\%c", c);
    } else if (c < 0x20) {
      printf("\\u%04x", c);
    } else {
      putchar(c);
    }
  }
  putchar('"');
}

int auxShow(const pref_ui_st *ui) {
  char text[64];
  for (int i = 0; i < PREF_CONTROL_COUNT; i++) {
    const pref_control_st &c = prefControls[i];
    PrefsControlText(ui, i, text, sizeof text);
    printf("{\"id\": %d, \"label\": ", c.id);
    auxJson(c.label);
    printf(", \"value\": ");
    if (c.kind == PREF_CHOICE) auxJson(text);
    else fputs(text, stdout);
    printf("}\n");
  }
  return 0;
}

int auxFail(int rc, const char *what) {
  fprintf(stderr, "nv-prefs: %s (%d)\n", what, rc);
  printf("%d\n", rc);
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3 || (strcmp(argv[2], "show") && strcmp(argv[2], "set")) || (!strcmp(argv[2], "set") && argc < 4)) {
    fprintf(stderr, "usage: nv-prefs DIR show | nv-prefs DIR set ID=VALUE...\n");
    printf("%d\n", RC_BAD_ARGUMENT);
    return 1;
  }
  static pref_store_st store;
  int rc = PrefStoreOpen(&store, argv[1]);
  if (rc != 0 && rc != RC_NOT_FOUND) {
    PrefStoreClose(&store);
    return auxFail(rc, "the settings file cannot be read");
  }
  static pref_values_st copies;
  static pref_ui_st ui;
  PrefStoreCopies(&store, &copies);
  PrefsFill(&copies, &ui);
  if (!strcmp(argv[2], "show")) {
    auxShow(&ui);
    PrefStoreClose(&store);
    return 0;
  }
  for (int i = 3; i < argc; i++) {
    char *eq = strchr(argv[i], '=');
    char *end = nullptr;
    long id = eq ? strtol(argv[i], &end, 10) : 0;
    if (!eq || end != eq || end == argv[i]) {
      PrefStoreClose(&store);
      return auxFail(RC_BAD_ARGUMENT, "expected ID=VALUE");
    }
    rc = PrefsControlSet(&ui, (int)id, eq + 1);
    if (rc != 0) {
      fprintf(stderr, "nv-prefs: %s\n", argv[i]);
      PrefStoreClose(&store);
      return auxFail(rc, rc == RC_NOT_FOUND ? "no such control" : "the control cannot take that value");
    }
  }
  rc = PrefsOk(&ui, &copies);
  if (rc != 0) {
    PrefStoreClose(&store);
    return auxFail(rc, "the depth contour is refused");
  }
  PrefStoreApply(&store, &copies);
  rc = PrefStoreSave(&store);
  PrefStoreClose(&store);
  if (rc != 0) return auxFail(rc, "the settings file cannot be saved");
  return 0;
}
