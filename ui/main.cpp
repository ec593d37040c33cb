// Entry point of the program: the X11 backend is chosen before the toolkit starts.
#include <wx/app.h>

#include <stdlib.h>

#include "ui/mapview.h"

wxIMPLEMENT_APP_NO_MAIN(mapViewApp);

int main(int argc, char **argv) {
  setenv("GDK_BACKEND", "x11", 1);
  return wxEntry(argc, argv);
}
