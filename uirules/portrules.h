// The port windows' rules without a window: the editor's controls and their mapping to and from a port record, its checks, the restart steps, the console's line rules and the manager's texts.
#ifndef NAUTIVA_UIRULES_PORTRULES_H
#define NAUTIVA_UIRULES_PORTRULES_H

#include <stdint.h>

struct comm_port_st;
struct nmea_conf_st;

// The editor's pages, in the book's order.
#define PORT_PAGE_SERIAL 0
#define PORT_PAGE_SERVER 1
#define PORT_PAGE_CLIENT 2
#define PORT_PAGE_FILEIN 3
#define PORT_PAGE_FILEOUT 4
#define PORT_PAGE_COUNT 5

// The serial speeds the speed choice lists, in its order.
extern const int portSpeeds[];
extern const int portSpeedCount;
// The texts of the activation, data type and protocol choices.
extern const char *const portActivationItems[3];
extern const char *const portDataTypeItems[2];
extern const char *const portProtocolItems[2];

// The advanced serial settings: flow control 0 none, 1 RTS/CTS, 2 DTR/DSR; loopback 0 or 1.
struct sioadv_conf_st {
  int flow;
  int loopback;
};

// Every control of the editor, as the user sees it (texts as typed, boxes, choice items,
// slider and spin values). Zero-filled by its owner, then PortFormDefaults.
struct port_form_st {
  int page;        // PORT_PAGE_*
  bool edit;       // filled from a record by PortFormFromPort
  int edit_id;     // the edited port's id
  char name[256];
  int activation;  // 0 manual, 1 on start-up, 2 live ship mode
  // serial
  char device[1024];
  bool autodetect, s_in, s_mux, s_nmea;
  int datatype;     // 0 NMEA 0183, 1 Actisense
  int speed_item;   // index into portSpeeds
  int s_retry;      // 1-300
  int s_idle;       // 5-300
  sioadv_conf_st adv;
  // network server
  char v_addr[64], v_port[16];
  bool v_in, v_mux, v_nmea;
  int v_proto;  // 0 TCP, 1 UDP
  // network client
  char c_addr[64], c_port[16];
  bool seasmart, c_in, c_mux, c_nmea;
  int c_proto;
  int c_retry;    // 1-300
  int c_connect;  // 1-120
  // file input
  char i_file[1024];
  int i_rate;  // 1-1000000
  bool i_loop;
  // file output
  char o_file[1024];
  bool o_mux, o_nmea, o_overwrite, o_flush;
  int o_lines;    // 0-1000000
  int o_minutes;  // 0-100000
};

// The controls of a new editor (first page, every default).
void PortFormDefaults(port_form_st *form);

// Fills the controls (from their defaults) from a port record as the editor does when it opens an existing port, and
// keeps a copy of what it showed in *shown (for PortFormToPort). -1 for null arguments;
// -12 for a kind that has no page (the editor then closes); 0.
int PortFormFromPort(port_form_st *form, port_form_st *shown, const comm_port_st *port);

// Writes the controls of the page shown into a record (a zero-filled one for a new port). For
// an edit (shown not null) a value whose control still shows what PortFormFromPort put there is
// kept as the record holds it, so an untouched speed, duration, port or delay never changes.
// Strings it sets belong to the record. -1 for null; -9 when a string cannot be copied; 0.
int PortFormToPort(const port_form_st *form, const port_form_st *shown, comm_port_st *port);

// The message of a refused entry: text and caption; both null when the entry passes.
struct port_refusal_st {
  const char *text;
  const char *caption;
};

// The checks of the page shown before anything is applied: the first that fails. Addresses are
// four decimal numbers 0-255, ports digits only 1-65535; a serial "Port:" must be a character
// device; a file output must not lie in the settings folder conf_dir (may be null). For an edit,
// an untouched address or port of a server passes as it stands.
port_refusal_st PortFormVerify(const port_form_st *form, const port_form_st *shown, const char *conf_dir);

// The question asked before a file output replaces an existing file, written into text (cap
// bytes); false when none is needed.
bool PortFormAskReplace(const port_form_st *form, char *text, int cap);

// Reads four decimal numbers 0-255 (blanks at both ends trimmed) into *addr (network order).
// 0; -17 for anything else; -1 for null.
int PortParseAddr(const char *text, uint32_t *addr);
// Reads a port text of digits only (blanks at both ends trimmed). The number; 0 for an empty
// text; -17 for any other character or a number above 65535.
int PortParsePort(const char *text);

// Sets a control of the form by its name ("name", "device", "speed", ...) from the text of its
// value: texts as typed, "true"/"false" for boxes, a choice's item text, a number for sliders
// and spin controls (clamped to their range as the control does). Also "page". 0; -1 for null;
// -12 for an unknown control; -17 for a value the control cannot take.
int PortFormSet(port_form_st *form, const char *control, const char *value, bool is_bool, bool is_null);
// The page of a page name ("serial", "server", "client", "filein", "fileout"); -1 for others.
int PortPageOfName(const char *name);

// The restart of an edited running port, stepped every 200 ms.
#define PORT_RESTART_IDLE 0
#define PORT_RESTART_STOPPING 1
#define PORT_RESTART_STARTING 2

// What a restart step asks of the editor.
enum port_restart_do {
  PR_WAIT,           // show the progress with the stage's message
  PR_WRITE_START,    // the port's thread has ended: write the edit, start the port
  PR_DONE,           // the port is up again: close silently
  PR_FAIL_STOP,      // "Unable to stop port - changes will be lost."
  PR_FAIL_START,     // "Unable to restart port."
  PR_FAIL_FAILED     // "Failed to restart port."
};

struct port_restart_st {
  int stage;     // PORT_RESTART_*
  int64_t start; // when the restart began (seconds)
  int step;      // the progress bar's position, 0-100
};

// Begins a restart at now (seconds).
void PortRestartBegin(port_restart_st *r, int64_t now);
// One tick: state is the port's state, stopped tells that its thread has ended (the record is
// free to write). Moves the stage and the step and says what to do.
port_restart_do PortRestartStep(port_restart_st *r, int state, bool stopped, int64_t now);
// The message of an outcome; null for none.
const char *PortRestartMessage(port_restart_do what);

// The "Type" text of a port's flag word.
const char *PortKindText(int flags);
// The on/off button's label for a port state: "Start", "Stop", or null (unchanged).
const char *PortOnOffLabel(int state);
// Whether the on/off button acts on a port in that state.
bool PortOnOffActs(int state);

// The console's colours of a line.
enum port_term_colour { PT_NONE, PT_GREEN, PT_CYAN, PT_RED, PT_WHITE };
// The colour of an event under a port filter (-1 all ports), from its flags, source port and
// written-to mask; PT_NONE when it is not shown.
port_term_colour PortTermColour(int filter, int flags, int source, uint32_t mask);
// The console text of an event's data: an Actisense frame (flags 0x8) as "AS[" hex "]", cut
// after 255 bytes with "..." before the "]"; other data with NULs as blanks, trailing CR and LF
// removed, bytes as Latin-1 code points written as UTF-8. Writes at most cap bytes with a NUL;
// returns the length (0: nothing to show).
int PortTermText(const uint8_t *data, int length, int flags, char *text, int cap);

// Sets or clears the console monitor bit of the NMEA flag word in one atomic step (the NMEA loop
// reads the word on its own thread); the other bits stay.
void PortTermSetMonitor(nmea_conf_st *conf, bool on);

#endif
