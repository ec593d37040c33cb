// The port windows' rules without a window: controls to and from a port record, checks, restart steps, console lines, manager texts.
#include "uirules/portrules.h"

#include <arpa/inet.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/rc.h"
#include "gps/cport.h"
#include "gps/nmeaconf.h"

// Holds the state of the port editor in a port_form_st and carries it to and from a comm_port_st
// record. For an edit, PortFormFromPort fills the form and saves a second copy, the shown form.
// PortFormVerify and PortFormToPort then compare the two to tell a touched control from an
// untouched one. PortFormSet changes the same form by control name through a table of field
// offsets, so form->page must be right before it is called. The rest is free of stored state: a
// restart machine stepped by its caller, label lookups, and the colour and text of console lines.
const int portSpeeds[] = {1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200};
const int portSpeedCount = (int)(sizeof portSpeeds / sizeof portSpeeds[0]);
const char *const portActivationItems[3] = {"Manual", "Auto, On Startup", "Auto, Live Ship Mode"};
const char *const portDataTypeItems[2] = {"NMEA 0183", "Actisense (N2K)"};
const char *const portProtocolItems[2] = {"TCP", "UDP"};

namespace {

// Index of 4800 in portSpeeds, so a change to that list's order must change this too.
const int kSpeedItem4800 = 2;
// All-ones reads the same in either byte order, so it can be compared directly with a
// network-order address.
const uint32_t kBroadcast = 0xFFFFFFFFu;

// A null source gives an empty text. A longer text is cut to cap - 1 bytes, and snprintf still
// ends it with a NUL.
void prAuxCopy(char *to, size_t cap, const char *from) {
  snprintf(to, cap, "%s", from ? from : "");
}

// The text with blanks at both ends removed.
std::string prAuxTrim(const char *text) {
  std::string s = text ? text : "";
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return std::string();
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

int prAuxClamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void prAuxBit(int32_t *flags, int32_t bit, bool on) {
  if (on) *flags |= bit;
  else *flags &= ~bit;
}

// Replaces a record's path with a copy of text, or null for an empty text (the port manager then
// refuses a port that needs one); false when the copy cannot be made.
bool prAuxSetPath(char **field, const std::string &text) {
  if (text.empty()) {
    free(*field);
    *field = nullptr;
    return true;
  }
  // The copy is made before the old path is freed, so a failed strdup leaves the record with the
  // path it had. The record's strings are malloc memory and are released with free.
  char *copy = strdup(text.c_str());
  if (!copy) return false;
  free(*field);
  *field = copy;
  return true;
}

// Replaces a record's string with a copy of text; false when the copy cannot be made.
bool prAuxSetString(char **field, const char *text) {
  // Copying first keeps the old string when memory runs out, and also lets text point at the very
  // string being replaced. Unlike prAuxSetPath, an empty text is stored as an empty string, not as
  // null.
  char *copy = strdup(text ? text : "");
  if (!copy) return false;
  free(*field);
  *field = copy;
  return true;
}

// The address of an address control: its flag and value, as the editor stores it.
void prAuxStoreAddr(comm_port_st *p, const char *text, bool broadcast_ok) {
  uint32_t a = 0;
  if (PortParseAddr(text, &a) == 0 && (a != kBroadcast || broadcast_ok)) {
    p->addr = a;
    p->flags |= COMM_PORT_ADDR;
  } else {
    p->addr = 0;
    p->flags &= ~COMM_PORT_ADDR;
  }
}

// Whether the folder of path is the folder dir (both resolved).
bool prAuxInFolder(const char *path, const char *dir) {
  if (!path || !*path || !dir || !*dir) return false;
  std::string p = path;
  size_t slash = p.rfind('/');
  // "log.txt" gives ".", "/log.txt" gives "/" and "/a/log.txt" gives "/a". The root needs its own
  // case because substr(0, 0) would be empty.
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
  char a[PATH_MAX], b[PATH_MAX];
  // realpath resolves links and dots, so two spellings of one folder compare equal. It fails for a
  // folder that does not exist, and the answer is then false.
  if (!realpath(folder.c_str(), a) || !realpath(dir, b)) return false;
  return strcmp(a, b) == 0;
}

// Two null pointers mean the entry passes; callers of PortFormVerify test for this.
const port_refusal_st kPass = {nullptr, nullptr};
const char *const kSettingsCaption = "Port Setttings Error";

}  // namespace

void PortFormDefaults(port_form_st *f) {
  if (!f) return;
  // Clears what the lines below do not set: the edit mark, the text fields, the output boxes and
  // the advanced settings. The client's port text stays empty, while the server's gets
  // COMM_DEFAULT_NET_PORT.
  memset(f, 0, sizeof *f);
  f->page = PORT_PAGE_SERIAL;
  f->activation = 0;
  f->s_in = true;
  f->speed_item = kSpeedItem4800;
  f->s_retry = 20;
  f->s_idle = 30;
  prAuxCopy(f->v_addr, sizeof f->v_addr, "0.0.0.0");
  snprintf(f->v_port, sizeof f->v_port, "%d", COMM_DEFAULT_NET_PORT);
  f->v_in = true;
  // Item 1 is UDP, so a new server starts with UDP, whereas a new client starts with TCP (item 0).
  f->v_proto = 1;
  f->c_in = true;
  f->c_mux = true;
  f->c_proto = 0;
  f->c_retry = 30;
  f->c_connect = 10;
  f->i_rate = 10;
  f->o_mux = true;
}

int PortFormFromPort(port_form_st *f, port_form_st *shown, const comm_port_st *p) {
  if (!f || !p) return RC_BAD_ARGUMENT;
  int fl = p->flags;
  int kind = fl & COMM_PORT_KIND_MASK;
  int page;
  // The page is settled before the form is written, so a kind without a page leaves the caller's
  // form as it was.
  switch (kind) {
    case COMM_PORT_SERIAL: page = PORT_PAGE_SERIAL; break;
    case COMM_PORT_TCP:
    case COMM_PORT_UDP: page = PORT_PAGE_SERVER; break;
    case COMM_PORT_TCPCLIENT:
    case COMM_PORT_UDPCLIENT: page = PORT_PAGE_CLIENT; break;
    case COMM_PORT_FILE: page = (fl & COMM_PORT_IN) ? PORT_PAGE_FILEIN : PORT_PAGE_FILEOUT; break;
    default: return RC_NOT_FOUND;
  }
  PortFormDefaults(f);  // the editor opens as a fresh one, then shows the record
  // An unnamed record with id 7 shows "Port 7". PortFormToPort recognises that text when it is
  // unchanged and leaves the record's name null instead of storing the made-up one.
  if (p->name) prAuxCopy(f->name, sizeof f->name, p->name);
  else snprintf(f->name, sizeof f->name, "Port %d", p->id);
  f->edit = true;
  f->edit_id = p->id;
  // COMM_PORT_START_OFF is tested first, so a record with both flags shows as manual.
  f->activation = (fl & COMM_PORT_START_OFF) ? 0 : (fl & COMM_PORT_ON_DEMAND) ? 2 : 1;
  f->page = page;
  switch (page) {
    case PORT_PAGE_SERIAL:
      prAuxCopy(f->device, sizeof f->device, p->path);
      f->autodetect = fl & COMM_PORT_AUTODETECT;
      f->datatype = (fl & COMM_PORT_ACTISENSE) ? 1 : 0;
      f->s_in = fl & COMM_PORT_IN;
      f->s_mux = fl & COMM_PORT_OUTMUX;
      f->s_nmea = fl & COMM_PORT_OUTGEN;
      f->adv.loopback = (fl & COMM_PORT_LOOPBACK) ? 1 : 0;
      f->adv.flow = p->flow;
      // A speed that is not in the list leaves the default item, 4800, selected. The record's real
      // speed survives as long as the user does not pick another item, because PortFormToPort
      // compares the item numbers.
      for (int i = 0; i < portSpeedCount; i++)
        if (portSpeeds[i] == p->speed) f->speed_item = i;
      // The clamp changes only what is shown. A record with a retry delay of 0 shows 1, and an
      // untouched control leaves the 0 in place.
      f->s_retry = prAuxClamp(p->retry_delay, 1, 300);
      f->s_idle = prAuxClamp(p->nodata_timeout, 5, 300);
      break;
    case PORT_PAGE_SERVER:
      f->v_in = fl & COMM_PORT_IN;
      f->v_mux = fl & COMM_PORT_OUTMUX;
      f->v_nmea = fl & COMM_PORT_OUTGEN;
      f->v_proto = (fl & COMM_PORT_TCP) ? 0 : 1;
      // A server without an address listens on every interface: shown as such, so that an
      // untouched entry passes the address check.
      if (fl & COMM_PORT_ADDR) {
        struct in_addr in;
        in.s_addr = p->addr;
        inet_ntop(AF_INET, &in, f->v_addr, sizeof f->v_addr);
      } else {
        prAuxCopy(f->v_addr, sizeof f->v_addr, "0.0.0.0");
      }
      // With no port in the record, the default text set by PortFormDefaults stays visible;
      // untouched, it does not get written back.
      if (p->net_port != 0) snprintf(f->v_port, sizeof f->v_port, "%d", p->net_port);
      break;
    case PORT_PAGE_CLIENT:
      // The flag that stands for serial autodetection on the serial page stands for SeaSmart
      // autodetection here.
      f->seasmart = fl & COMM_PORT_AUTODETECT;
      f->c_in = fl & COMM_PORT_IN;
      f->c_mux = fl & COMM_PORT_OUTMUX;
      f->c_nmea = fl & COMM_PORT_OUTGEN;
      f->c_proto = (fl & COMM_PORT_TCP) ? 0 : 1;
      // Without the address flag the text stays empty, which PortFormVerify lets pass only with
      // SeaSmart turned on.
      if (fl & COMM_PORT_ADDR) {
        struct in_addr in;
        in.s_addr = p->addr;
        inet_ntop(AF_INET, &in, f->c_addr, sizeof f->c_addr);
      }
      if (p->net_port != 0) snprintf(f->c_port, sizeof f->c_port, "%d", p->net_port);
      f->c_retry = prAuxClamp(p->retry_delay, 1, 300);
      f->c_connect = prAuxClamp(p->connect_timeout, 1, 120);
      break;
    case PORT_PAGE_FILEIN:
      prAuxCopy(f->i_file, sizeof f->i_file, p->path);
      f->i_rate = prAuxClamp(p->msg_sec, 1, 1000000);
      f->i_loop = fl & COMM_PORT_REPLAY_LOOP;
      break;
    default:
      prAuxCopy(f->o_file, sizeof f->o_file, p->path);
      f->o_mux = fl & COMM_PORT_OUTMUX;
      f->o_nmea = fl & COMM_PORT_OUTGEN;
      f->o_lines = prAuxClamp(p->max_lines, 0, 1000000);
      // The record holds seconds and the control shows whole minutes, so 90 seconds shows as 1.
      // PortFormToPort keeps the 90 unless the control is changed.
      f->o_minutes = prAuxClamp(p->max_duration / 60, 0, 100000);
      f->o_overwrite = fl & COMM_PORT_OVERWRITE;
      f->o_flush = fl & COMM_PORT_FLUSH;
      break;
  }
  // Copied last, so that it equals the form exactly as displayed. Any later difference between the
  // two then means a control was changed.
  if (shown) *shown = *f;
  return 0;
}

int PortFormToPort(const port_form_st *f, const port_form_st *s, comm_port_st *p) {
  if (!f || !p) return RC_BAD_ARGUMENT;
  // s: what the editor showed of the record; an untouched control keeps the record's value.
  bool edit = s != nullptr;
  // Flag changes gather in this local copy and reach the record in one assignment at the end,
  // after the last step that can fail for lack of memory. Bits that no control covers are carried
  // over.
  int32_t fl = p->flags;
  bool keep_name = edit && !p->name && strcmp(f->name, s->name) == 0;
  if (!keep_name && !prAuxSetString(&p->name, f->name)) return RC_NO_MEMORY;
  switch (f->page) {
    case PORT_PAGE_SERIAL:
      fl |= COMM_PORT_SERIAL;
      // A record with a null path showed an empty device, so an unchanged text leaves nothing to
      // store. Otherwise the trimmed text replaces the path.
      if (!(edit && !p->path && strcmp(f->device, s->device) == 0))
        if (!prAuxSetPath(&p->path, prAuxTrim(f->device))) return RC_NO_MEMORY;
      prAuxBit(&fl, COMM_PORT_AUTODETECT, f->autodetect);
      // 0x2000 is this program's "no checksum" setting, which the page does not show: kept.
      fl &= ~COMM_PORT_ACTISENSE;
      if (f->datatype == 1) fl |= COMM_PORT_ACTISENSE;
      prAuxBit(&fl, COMM_PORT_IN, f->s_in);
      prAuxBit(&fl, COMM_PORT_OUTMUX, f->s_mux);
      prAuxBit(&fl, COMM_PORT_OUTGEN, f->s_nmea);
      prAuxBit(&fl, COMM_PORT_LOOPBACK, f->adv.loopback != 0);
      p->flow = f->adv.flow;
      // The clamp keeps the index inside portSpeeds whatever number the form holds.
      if (!(edit && f->speed_item == s->speed_item)) p->speed = portSpeeds[prAuxClamp(f->speed_item, 0, portSpeedCount - 1)];
      if (!(edit && f->s_retry == s->s_retry)) p->retry_delay = f->s_retry;
      if (!(edit && f->s_idle == s->s_idle)) p->nodata_timeout = f->s_idle;
      break;
    case PORT_PAGE_SERVER:
      // The old protocol bit must go first: after a switch from TCP to UDP the record would
      // otherwise carry both bits and its kind would no longer be clear.
      fl &= ~(COMM_PORT_TCP | COMM_PORT_UDP);
      fl |= f->v_proto == 0 ? COMM_PORT_TCP : COMM_PORT_UDP;
      prAuxBit(&fl, COMM_PORT_IN, f->v_in);
      prAuxBit(&fl, COMM_PORT_OUTMUX, f->v_mux);
      prAuxBit(&fl, COMM_PORT_OUTGEN, f->v_nmea);
      if (!(edit && strcmp(f->v_addr, s->v_addr) == 0)) {
        // The address goes through a scratch record because prAuxStoreAddr sets its flag in the
        // record's own flag word, and p->flags is overwritten with fl at the end. The flag is
        // therefore carried over into fl by hand.
        comm_port_st tmp;
        memset(&tmp, 0, sizeof tmp);
        prAuxStoreAddr(&tmp, f->v_addr, false);
        p->addr = tmp.addr;
        prAuxBit(&fl, COMM_PORT_ADDR, tmp.flags & COMM_PORT_ADDR);
        // The bad-address mark belonged to the replaced address. An untouched address keeps its
        // mark.
        fl &= ~COMM_PORT_BAD_ADDR;
      }
      if (!(edit && strcmp(f->v_port, s->v_port) == 0)) {
        int n = PortParsePort(f->v_port);
        // An empty text (0) and a malformed one (negative) are both stored as 0, meaning no port.
        p->net_port = n > 0 ? n : 0;
      }
      break;
    case PORT_PAGE_CLIENT: {
      fl &= ~(COMM_PORT_TCP | COMM_PORT_UDP | COMM_PORT_CLIENT);
      fl |= f->c_proto == 0 ? COMM_PORT_TCPCLIENT : COMM_PORT_UDPCLIENT;
      prAuxBit(&fl, COMM_PORT_AUTODETECT, f->seasmart);
      prAuxBit(&fl, COMM_PORT_IN, f->c_in);
      prAuxBit(&fl, COMM_PORT_OUTMUX, f->c_mux);
      prAuxBit(&fl, COMM_PORT_OUTGEN, f->c_nmea);
      // The protocol decides whether all-ones is an address, so it counts as a touch.
      if (!(edit && strcmp(f->c_addr, s->c_addr) == 0 && f->c_proto == s->c_proto)) {
        comm_port_st tmp;
        memset(&tmp, 0, sizeof tmp);
        prAuxStoreAddr(&tmp, f->c_addr, f->c_proto == 1);
        p->addr = tmp.addr;
        prAuxBit(&fl, COMM_PORT_ADDR, tmp.flags & COMM_PORT_ADDR);
        fl &= ~COMM_PORT_BAD_ADDR;
      }
      if (!(edit && strcmp(f->c_port, s->c_port) == 0)) {
        int n = PortParsePort(f->c_port);
        p->net_port = n > 0 ? n : 0;
      }
      if (!(edit && f->c_retry == s->c_retry)) p->retry_delay = f->c_retry;
      if (!(edit && f->c_connect == s->c_connect)) p->connect_timeout = f->c_connect;
      break;
    }
    case PORT_PAGE_FILEIN:
      fl |= COMM_PORT_FILE | COMM_PORT_IN;
      if (!(edit && !p->path && strcmp(f->i_file, s->i_file) == 0))
        if (!prAuxSetPath(&p->path, prAuxTrim(f->i_file))) return RC_NO_MEMORY;
      if (!(edit && f->i_rate == s->i_rate)) p->msg_sec = f->i_rate;
      prAuxBit(&fl, COMM_PORT_REPLAY_LOOP, f->i_loop);
      break;
    case PORT_PAGE_FILEOUT:
      fl |= COMM_PORT_FILE;
      prAuxBit(&fl, COMM_PORT_OUTMUX, f->o_mux);
      prAuxBit(&fl, COMM_PORT_OUTGEN, f->o_nmea);
      if (!(edit && !p->path && strcmp(f->o_file, s->o_file) == 0))
        if (!prAuxSetPath(&p->path, prAuxTrim(f->o_file))) return RC_NO_MEMORY;
      if (!(edit && f->o_lines == s->o_lines)) p->max_lines = f->o_lines;
      // The control's upper limit of 100000 minutes gives 6000000 seconds, which fits an int.
      if (!(edit && f->o_minutes == s->o_minutes)) p->max_duration = f->o_minutes * 60;
      prAuxBit(&fl, COMM_PORT_OVERWRITE, f->o_overwrite);
      prAuxBit(&fl, COMM_PORT_FLUSH, f->o_flush);
      break;
    default: break;
  }
  // Both start flags are settled in each branch, so the written record never has the two set
  // together. Any activation other than 1 or 2 is stored as manual.
  if (f->activation == 2) {
    fl &= ~COMM_PORT_START_OFF;
    fl |= COMM_PORT_ON_DEMAND;
  } else if (f->activation == 1) {
    fl &= ~(COMM_PORT_START_OFF | COMM_PORT_ON_DEMAND);
  } else {
    fl &= ~COMM_PORT_ON_DEMAND;
    fl |= COMM_PORT_START_OFF;
  }
  p->flags = fl;
  return 0;
}

int PortParseAddr(const char *text, uint32_t *addr) {
  if (!text || !addr) return RC_BAD_ARGUMENT;
  std::string t = prAuxTrim(text);
  struct in_addr in;
  // inet_pton takes exactly four decimal numbers 0-255: no "10", no octal "010.0.0.1".
  if (t.empty() || inet_pton(AF_INET, t.c_str(), &in) != 1) return RC_MALFORMED;
  *addr = in.s_addr;
  return 0;
}

// An empty text and "0" both return 0, so a caller that needs a real port must test for less than
// 1, not just for a negative result.
int PortParsePort(const char *text) {
  std::string t = prAuxTrim(text);
  if (t.empty()) return 0;
  // At most five characters reach atoi, so the value is at most 99999 and cannot overflow. Leading
  // zeros count towards the five: "00080" is 80, "000080" is refused.
  if (t.size() > 5) return RC_MALFORMED;
  for (char c : t)
    if (c < '0' || c > '9') return RC_MALFORMED;
  int n = atoi(t.c_str());
  return n > 65535 ? RC_MALFORMED : n;
}

port_refusal_st PortFormVerify(const port_form_st *f, const port_form_st *s, const char *conf_dir) {
  if (!f) return kPass;
  bool edit = s != nullptr;
  uint32_t a = 0;
  switch (f->page) {
    case PORT_PAGE_SERIAL: {
      std::string dev = prAuxTrim(f->device);
      const port_refusal_st bad = {
          "Invalid serial port value. Select or enter valid serial port, or turn on port autodetection.",
          kSettingsCaption};
      // With autodetection on, the device text is not checked, even if something is typed there.
      if (f->autodetect) return kPass;
      if (dev.empty()) return bad;
      struct stat st;
      // stat follows links, so a link to a character device passes too.
      if (stat(dev.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return bad;
      return kPass;
    }
    case PORT_PAGE_SERVER: {
      bool addr_kept = edit && strcmp(f->v_addr, s->v_addr) == 0;
      // An untouched address is let through without parsing, so an edit of something else is not
      // blocked by a value the record already had.
      if (!addr_kept && (PortParseAddr(f->v_addr, &a) != 0 || a == kBroadcast))
        return {"Invalid IP address value. Enter valid IP address in quad-dotted notation.", kSettingsCaption};
      int n = PortParsePort(f->v_port);
      bool port_kept = edit && strcmp(f->v_port, s->v_port) == 0;
      if (!port_kept && n < 1)
        return {"Invalid network port value. Enter port value between 1 and 65535.", kSettingsCaption};
      return kPass;
    }
    case PORT_PAGE_CLIENT: {
      int rc = PortParseAddr(f->c_addr, &a);
      // The broadcast case is tested ahead of the general one because such an address parses well
      // (rc is 0) and needs its own message. SeaSmart detection lifts both address checks.
      if (rc == 0 && a == kBroadcast && f->c_proto == 0 && !f->seasmart)
        return {"Invalid IP address value. Broadcast IP address can only be used with UDP protocol.",
                kSettingsCaption};
      if (rc != 0 && !f->seasmart)
        return {"Invalid IP address value. Enter valid IP address in quad-dotted notation or turn on SeaSmart "
                "autodetection.",
                kSettingsCaption};
      int n = PortParsePort(f->c_port);
      // Autodetection finds the gateway's port too, but a typed port must still be a number.
      if ((!f->seasmart && n < 1) || (f->seasmart && n < 0))
        return {"Invalid network port value. Enter port value between 1 and 65535 or turn on SeaSmart autodetection.",
                kSettingsCaption};
      return kPass;
    }
    case PORT_PAGE_FILEOUT:
      // The temporary string lives until the whole condition is evaluated, so its c_str() pointer
      // is valid during the call. A null conf_dir or an empty file text makes prAuxInFolder return
      // false, and the entry passes.
      if (prAuxInFolder(prAuxTrim(f->o_file).c_str(), conf_dir))
        return {"The output file cannot be in the settings folder. Choose another folder.", kSettingsCaption};
      return kPass;
    default: return kPass;
  }
}

bool PortFormAskReplace(const port_form_st *f, char *text, int cap) {
  if (!f || f->page != PORT_PAGE_FILEOUT || !f->o_overwrite) return false;
  std::string path = prAuxTrim(f->o_file);
  struct stat st;
  // Whatever stat finds at the path counts as existing. If stat fails there is nothing to ask
  // about, and text is left unwritten.
  if (path.empty() || stat(path.c_str(), &st) != 0) return false;
  if (text && cap > 0) snprintf(text, cap, "The file %s exists. Replace it with the recording?", path.c_str());
  return true;
}

int PortPageOfName(const char *name) {
  // The order must follow the PORT_PAGE_ numbers, as the index is returned as the page. Raising
  // PORT_PAGE_COUNT without adding a name would leave a null entry for strcmp.
  static const char *const names[PORT_PAGE_COUNT] = {"serial", "server", "client", "filein", "fileout"};
  if (!name) return -1;
  for (int i = 0; i < PORT_PAGE_COUNT; i++)
    if (strcmp(name, names[i]) == 0) return i;
  return -1;
}

namespace {

// The kind decides how PortFormSet writes the field: FK_TEXT into a char array, FK_BOOL into a
// bool, FK_INT and FK_CHOICE into an int. A row with the wrong kind would write the wrong number
// of bytes.
enum form_kind { FK_TEXT, FK_BOOL, FK_INT, FK_CHOICE };

// The controls by name; pages with the same control name have their own field each.
struct form_control_st {
  const char *name;
  int page;  // -1: every page
  form_kind kind;
  // Byte position of the field inside port_form_st; PortFormSet adds it to the form's address.
  size_t offset;
  size_t size;  // text capacity
  int lo, hi;   // number range
  // The position of a text in this list is the number stored in the field.
  const char *const *items;
  int item_count;
};

// The field's capacity comes from sizeof, whose operand is not evaluated, so the null pointer is
// never followed.
#define FT(n, pg, field) {n, pg, FK_TEXT, offsetof(port_form_st, field), sizeof(((port_form_st *)0)->field), 0, 0, nullptr, 0}
#define FB(n, pg, field) {n, pg, FK_BOOL, offsetof(port_form_st, field), 0, 0, 0, nullptr, 0}
#define FI(n, pg, field, lo, hi) {n, pg, FK_INT, offsetof(port_form_st, field), 0, lo, hi, nullptr, 0}
#define FC(n, pg, field, items, count) {n, pg, FK_CHOICE, offsetof(port_form_st, field), 0, 0, 0, items, count}

const char *const kFlowItems[3] = {"None", "RTS/CTS", "DTR/DSR"};
// Must match portSpeeds entry for entry, because the index found here is stored in speed_item and
// later used to read portSpeeds.
const char *const kSpeedTexts[9] = {"1200", "2400", "4800", "9600", "14400", "19200", "38400", "57600", "115200"};

// A control name may appear once per page, and a name with page -1 must not appear again:
// PortFormSet takes the last row that matches. New controls need a row here to be reachable by
// name.
const form_control_st kControls[] = {
    FT("name", -1, name),
    FC("activation", -1, activation, portActivationItems, 3),
    FT("device", PORT_PAGE_SERIAL, device),
    FB("autodetect", PORT_PAGE_SERIAL, autodetect),
    FC("datatype", PORT_PAGE_SERIAL, datatype, portDataTypeItems, 2),
    FB("input", PORT_PAGE_SERIAL, s_in),
    FB("muxout", PORT_PAGE_SERIAL, s_mux),
    FB("nmeaout", PORT_PAGE_SERIAL, s_nmea),
    FC("speed", PORT_PAGE_SERIAL, speed_item, kSpeedTexts, 9),
    FI("retry", PORT_PAGE_SERIAL, s_retry, 1, 300),
    FI("idle", PORT_PAGE_SERIAL, s_idle, 5, 300),
    FC("flow", PORT_PAGE_SERIAL, adv.flow, kFlowItems, 3),
    FB("loopback", PORT_PAGE_SERIAL, adv.loopback),
    FT("addr", PORT_PAGE_SERVER, v_addr),
    FT("port", PORT_PAGE_SERVER, v_port),
    FB("input", PORT_PAGE_SERVER, v_in),
    FB("muxout", PORT_PAGE_SERVER, v_mux),
    FB("nmeaout", PORT_PAGE_SERVER, v_nmea),
    FC("protocol", PORT_PAGE_SERVER, v_proto, portProtocolItems, 2),
    FT("addr", PORT_PAGE_CLIENT, c_addr),
    FT("port", PORT_PAGE_CLIENT, c_port),
    FB("seasmart", PORT_PAGE_CLIENT, seasmart),
    FB("input", PORT_PAGE_CLIENT, c_in),
    FB("muxout", PORT_PAGE_CLIENT, c_mux),
    FB("nmeaout", PORT_PAGE_CLIENT, c_nmea),
    FC("protocol", PORT_PAGE_CLIENT, c_proto, portProtocolItems, 2),
    FI("retry", PORT_PAGE_CLIENT, c_retry, 1, 300),
    FI("connect", PORT_PAGE_CLIENT, c_connect, 1, 120),
    FT("file", PORT_PAGE_FILEIN, i_file),
    FI("rate", PORT_PAGE_FILEIN, i_rate, 1, 1000000),
    FB("loop", PORT_PAGE_FILEIN, i_loop),
    FT("file", PORT_PAGE_FILEOUT, o_file),
    FB("muxout", PORT_PAGE_FILEOUT, o_mux),
    FB("nmeaout", PORT_PAGE_FILEOUT, o_nmea),
    FB("overwrite", PORT_PAGE_FILEOUT, o_overwrite),
    FB("flush", PORT_PAGE_FILEOUT, o_flush),
    FI("max_lines", PORT_PAGE_FILEOUT, o_lines, 0, 1000000),
    FI("max_minutes", PORT_PAGE_FILEOUT, o_minutes, 0, 100000),
};

}  // namespace

int PortFormSet(port_form_st *f, const char *control, const char *value, bool is_bool, bool is_null) {
  if (!f || !control) return RC_BAD_ARGUMENT;
  const form_control_st *c = nullptr;
  // The form's current page picks the row, so "port" reaches v_port on the server page and c_port
  // on the client page, and is unknown on the serial page.
  for (const form_control_st &k : kControls)
    if (strcmp(k.name, control) == 0 && (k.page == -1 || k.page == f->page)) c = &k;
  if (!c) return RC_NOT_FOUND;
  char *field = (char *)f + c->offset;
  if (c->kind == FK_BOOL) {
    if (!is_bool || !value) return RC_MALFORMED;
    bool on = strcmp(value, "true") == 0;
    // Loopback is the one box kept as an int, so it is written through an int pointer. Another
    // int-typed box would need the same treatment.
    if (c->offset == offsetof(port_form_st, adv.loopback)) *(int *)field = on ? 1 : 0;
    else *(bool *)field = on;
    return 0;
  }
  // From here on a JSON true or false is refused, so a text control cannot end up holding the word
  // "true" by way of a boolean.
  if (is_bool) return RC_MALFORMED;
  if (c->kind == FK_TEXT) {
    if (is_null || !value) value = "";
    // A text that does not fit with its NUL is refused instead of cut, so a path is not silently
    // shortened.
    if (strlen(value) >= c->size) return RC_MALFORMED;
    snprintf(field, c->size, "%s", value);
    return 0;
  }
  if (is_null || !value) return RC_MALFORMED;
  if (c->kind == FK_CHOICE) {
    // The item text must match exactly, including case and spaces, as in "Auto, On Startup".
    for (int i = 0; i < c->item_count; i++)
      if (strcmp(value, c->items[i]) == 0) {
        *(int *)field = i;
        return 0;
      }
    return RC_MALFORMED;
  }
  char *end = nullptr;
  long n = strtol(value, &end, 10);
  // The whole text must be a number: an empty one stops at its start and "12.5" stops at the
  // point, and both are refused. A number outside the range is pulled in instead, so a retry of
  // 500 becomes 300.
  if (end == value || *end) return RC_MALFORMED;
  if (n < c->lo) n = c->lo;
  if (n > c->hi) n = c->hi;
  *(int *)field = (int)n;
  return 0;
}

void PortRestartBegin(port_restart_st *r, int64_t now) {
  if (!r) return;
  r->stage = PORT_RESTART_STOPPING;
  r->start = now;
  r->step = 0;
}

port_restart_do PortRestartStep(port_restart_st *r, int state, bool stopped, int64_t now) {
  if (!r || r->stage == PORT_RESTART_IDLE) return PR_WAIT;
  // Counts up on every tick while a restart is under way and returns to 0 after 100, so it shows
  // activity, not a share of work done.
  r->step = r->step >= 100 ? 0 : r->step + 1;
  // Stopping and starting share one clock that runs from PortRestartBegin. If stopping takes 12
  // seconds, 7 remain for the start.
  bool in_time = now - r->start <= 19;
  if (r->stage == PORT_RESTART_STOPPING) {
    // The state alone is not enough: the record may be rewritten only once the port's thread has
    // ended too. The stage moves on before the caller is told to write and start.
    if (state == COMM_STATE_OFF && stopped) {
      r->stage = PORT_RESTART_STARTING;
      return PR_WRITE_START;
    }
    if (in_time) return PR_WAIT;
    r->stage = PORT_RESTART_IDLE;
    return PR_FAIL_STOP;
  }
  // Just after the start request the port may still read as off, so off means waiting until the
  // time runs out.
  if (state == COMM_STATE_OFF) {
    if (in_time) return PR_WAIT;
    r->stage = PORT_RESTART_IDLE;
    return PR_FAIL_START;
  }
  r->stage = PORT_RESTART_IDLE;
  // Any state other than off ends the restart. Connecting, waiting or detecting counts as up, and
  // only COMM_STATE_FAILED is reported as a failure.
  return state == COMM_STATE_FAILED ? PR_FAIL_FAILED : PR_DONE;
}

const char *PortRestartMessage(port_restart_do what) {
  switch (what) {
    case PR_FAIL_STOP: return "Unable to stop port - changes will be lost.";
    case PR_FAIL_START: return "Unable to restart port.";
    case PR_FAIL_FAILED: return "Failed to restart port.";
    default: return nullptr;
  }
}

const char *PortKindText(int flags) {
  switch (flags & COMM_PORT_KIND_MASK) {
    case COMM_PORT_SERIAL: return "Serial";
    case COMM_PORT_TCP:
    case COMM_PORT_UDP: return "Net Server";
    case COMM_PORT_TCPCLIENT:
    case COMM_PORT_UDPCLIENT: return "Net Client";
    // Input and output files share one kind, and the input bit tells them apart, as in
    // PortFormFromPort.
    case COMM_PORT_FILE: return (flags & COMM_PORT_IN) ? "File Input" : "File Output";
    default: return "-";
  }
}

const char *PortOnOffLabel(int state) {
  switch (state) {
    case COMM_STATE_OFF: return "Start";
    case COMM_STATE_RUNNING:
    case COMM_STATE_FAILED:
    // A failed port, or one still connecting, offers "Stop" just like a running one; "Start"
    // appears only for a port that is off.
    case COMM_STATE_CONNECTING:
    case COMM_STATE_WAITING:
    case COMM_STATE_DETECTING: return "Stop";
    default: return nullptr;
  }
}

// Derived from the label, so the button cannot act in a state for which it has no text.
bool PortOnOffActs(int state) { return PortOnOffLabel(state) != nullptr; }

port_term_colour PortTermColour(int filter, int flags, int source, uint32_t mask) {
  bool received = flags & 0x1, produced = flags & 0x4;
  if (filter == -1) return received ? PT_GREEN : produced ? PT_CYAN : PT_NONE;
  // The range test comes first because shifting a 32-bit value by a negative count or by 32 and
  // more is undefined.
  bool written = filter >= 0 && filter <= 31 && (mask & (1u << filter));
  if (received) {
    // With filter 3, a line received on port 3 is green, or white when mask 0x8 says it was also
    // written back there. A line from port 5 is red if it was written to port 3 and hidden if not.
    if (source == filter) return written ? PT_WHITE : PT_GREEN;
    return written ? PT_RED : PT_NONE;
  }
  if (produced && written) return PT_CYAN;
  return PT_NONE;
}

int PortTermText(const uint8_t *data, int length, int flags, char *text, int cap) {
  if (!text || cap <= 0) return 0;
  text[0] = 0;
  if (!data || length <= 0) return 0;
  std::string s;
  if (flags & COMM_EVT_ACTISENSE) {
    static const char hex[] = "0123456789ABCDEF";
    // Each byte becomes two digits, so 0x1F adds "1F". The dots are added only when bytes were
    // left out.
    int n = length > 255 ? 255 : length;
    s = "AS[";
    for (int i = 0; i < n; i++) {
      s += hex[data[i] >> 4];
      s += hex[data[i] & 15];
    }
    if (length > n) s += "...";
    s += "]";
  } else {
    // Only line ends at the very end are dropped; a CR or LF in the middle stays. Data made up of
    // nothing else yields an empty text and a return of 0.
    int end = length;
    while (end > 0 && (data[end - 1] == '\r' || data[end - 1] == '\n')) end--;
    for (int i = 0; i < end; i++) {
      // A NUL is shown as a blank because it would otherwise end the C string early.
      unsigned c = data[i] ? data[i] : ' ';
      if (c < 0x80) {
        s += (char)c;
      } else {
        // Two bytes are enough for 0x80 to 0xFF. For example 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80
        // | 0x29 = 0xA9.
        s += (char)(0xC0 | (c >> 6));
        s += (char)(0x80 | (c & 0x3F));
      }
    }
  }
  // Equality counts as too long because the NUL needs a byte. With cap 4 and the bytes 61 62 C3
  // A9, n starts at 3 on a continuation byte, steps back to 2, and "ab" is kept without half a
  // character.
  if ((int)s.size() >= cap) {
    // Never cut inside a UTF-8 sequence.
    size_t n = cap - 1;
    while (n > 0 && ((unsigned char)s[n] & 0xC0) == 0x80) n--;
    s.resize(n);
  }
  memcpy(text, s.c_str(), s.size() + 1);
  return (int)s.size();
}

void PortTermSetMonitor(nmea_conf_st *conf, bool on) {
  if (!conf) return;
  // A plain read, change and write could undo a change made to another bit of the word in between;
  // the atomic operation touches this bit alone.
  if (on) __atomic_fetch_or(&conf->NF, NMEA_NF_CONSOLE, __ATOMIC_RELEASE);
  else __atomic_fetch_and(&conf->NF, ~NMEA_NF_CONSOLE, __ATOMIC_RELEASE);
}
