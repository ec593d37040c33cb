// The 32 instrument dial classes: each holds its window-free rule state and hands the pictures to its panel base.
#include "ui/nmeadials.h"

#include "base/gtime.h"
#include "ui/adial.h"
#include "ui/digidial.h"
#include "ui/satdial.h"

// The rule state of a dial and the drawing of its pictures, shared by every class of a kind.
struct dialCore {
  // Set up by init and given back through DialStateFree in the destructor of each kind, so the
  // dial object owns it.
  dial_state_st st;
  // Borrowed: the dial keeps the pointer and reads the settings again at each update, so they must
  // outlive the dial.
  nmea_conf_st *conf;
  // Has to run before DialOutput or DialProcess sees st, which is why the windowed constructors
  // call it first. The index is the catalogue row, passed on to DialStateInit as the dial's
  // identity.
  void init(int index, nmea_conf_st *c) {
    char zone[16];
    // Gives two results: the zone text goes into the buffer and the offset is the return value.
    int offset = DialLocalZone(zone, sizeof zone);
    DialStateInit(&st, index, offset, zone);
    conf = c;
  }
};

// Each kind: the panel base plus baseDial; processData feeds the rules and draws their picture.
class digitalRuleDial : public digiDial, public baseDial {
 public:
  digitalRuleDial() {}  // dynamic creation by class name: no window yet
  // Draws a first picture during construction if the rules already have one, so the panel need not
  // wait for the first processData.
  digitalRuleDial(wxWindow *parent, wxWindowID id, nmea_conf_st *conf, int idx)
      : digiDial(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE, conf) {
    core.init(idx, conf);
    dial_env_st env;
    DialEnvFetch(&env);
    dial_out_st out;
    // out starts uninitialised, so it is shown only when DialOutput reports that it made a
    // picture.
    if (DialOutput(&core.st, conf, &env, &out)) show(out);
  }
  // baseDial has no virtual destructor, so a dial must be destroyed as a window, by its parent or
  // through getPanel, and not by deleting a baseDial pointer.
  ~digitalRuleDial() override { DialStateFree(&core.st); }
  void show(const dial_out_st &out) { drawDigital(out.lines, out.count, out.caption, false); }
  // Needs no ship data: DialOutput works from the state kept in core.st, with the environment and
  // settings fetched anew, so a unit change shows at once.
  void showSettings() override {
    dial_env_st env;
    DialEnvFetch(&env);
    dial_out_st out;
    if (DialOutput(&core.st, core.conf, &env, &out)) show(out);
  }
  // DialProcess both updates core.st and decides whether a redraw is due. On a zero result the old
  // picture stays on screen, which saves drawing for readings that make no difference.
  void processData(ship_st *ship) override {
    dial_env_st env;
    DialEnvFetch(&env);
    dial_out_st out;
    if (DialProcess(&core.st, ship, core.conf, &env, &out)) show(out);
  }
  // baseDial is not a window itself, so a pane holding a baseDial pointer needs this virtual call
  // to get at the window base. An unchecked cast between the two bases would give a wrong address.
  wxWindow *getPanel() override { return this; }
  // The empty braces value-initialise the state, so the destructor has defined fields to hand to
  // DialStateFree even after the default constructor, which does not call init.
  dialCore core{};
};

class analogRuleDial : public analogDial, public baseDial {
 public:
  analogRuleDial() {}  // dynamic creation by class name: no window yet
  analogRuleDial(wxWindow *parent, wxWindowID id, nmea_conf_st *conf, int idx)
      : analogDial(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE, conf) {
    core.init(idx, conf);
    dial_env_st env;
    DialEnvFetch(&env);
    dial_out_st out;
    DialOutput(&core.st, conf, &env, &out);
    // The face is taken from the first picture, before anything is drawn, and is not set again by
    // this class; later pictures pass only their style, angle, line and caption.
    faceKind = out.face;
    style = out.style;
    show(out);
  }
  ~analogRuleDial() override { DialStateFree(&core.st); }
  // A picture without a text line passes null in its place. The line pointer refers to the
  // caller's local out, so it holds good only during the call.
  void show(dial_out_st &out) {
    drawAnalog(out.angle, out.style, out.has_line ? &out.lines[0] : nullptr, out.caption, false, false);
  }
  void showSettings() override {
    dial_env_st env;
    DialEnvFetch(&env);
    dial_out_st out;
    DialOutput(&core.st, core.conf, &env, &out);
    show(out);
  }
  void processData(ship_st *ship) override {
    dial_env_st env;
    DialEnvFetch(&env);
    dial_out_st out;
    if (DialProcess(&core.st, ship, core.conf, &env, &out)) show(out);
  }
  wxWindow *getPanel() override { return this; }
  dialCore core{};
};

// Unlike the other two kinds it draws nothing when constructed and leaves showSettings as the
// empty base version, so its picture changes only through processData.
class satRuleDial : public satDial, public baseDial {
 public:
  satRuleDial() {}  // dynamic creation by class name: no window yet
  satRuleDial(wxWindow *parent, wxWindowID id, nmea_conf_st *conf, int idx)
      : satDial(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE, conf) {
    core.init(idx, conf);
  }
  ~satRuleDial() override { DialStateFree(&core.st); }
  void processData(ship_st *ship) override {
    dial_env_st env;
    DialEnvFetch(&env);
    dial_out_st out;
    if (DialProcess(&core.st, ship, core.conf, &env, &out)) drawSat(out.sats, out.nsats, false);
  }
  wxWindow *getPanel() override { return this; }
  dialCore core{};
};

// One named class per catalogue dial, with its create_new; registered with the toolkit's class
// information under its own name (its panel kind as base) and with an empty event table of its own.
#define NV_DIAL_CLASS(cls, kindBase)                                                                          \
  class cls : public kindBase {                                                                               \
    wxDECLARE_DYNAMIC_CLASS(cls);                                                                             \
    wxDECLARE_EVENT_TABLE();                                                                                  \
                                                                                                              \
   public:                                                                                                    \
    using kindBase::kindBase;                                                                                 \
    cls() {}                                                                                                  \
    static baseDial *create_new(wxWindow *parent, wxWindowID id, nmea_conf_st *conf, int index, int width,    \
                                const char *name, const char *info) {                                         \
      cls *d = new cls(parent, id, conf, index);                                                              \
      d->baseDial::index = index;                                                                             \
      d->baseDial::width = width;                                                                             \
      d->baseDial::name = name;                                                                               \
      d->baseDial::info = info;                                                                               \
      return d;                                                                                               \
    }                                                                                                         \
  };                                                                                                          \
  wxIMPLEMENT_DYNAMIC_CLASS(cls, kindBase);                                                                   \
  wxBEGIN_EVENT_TABLE(cls, kindBase)                                                                          \
  wxEND_EVENT_TABLE()

// Each use defines a class, its class information and an empty event table. The constructor
// receives the row index as an argument because create_new fills the baseDial fields only
// afterwards; during construction baseDial::index is still 0.
NV_DIAL_CLASS(dialPOS, digitalRuleDial)
NV_DIAL_CLASS(dialTDAY, digitalRuleDial)
NV_DIAL_CLASS(dialODO, digitalRuleDial)
NV_DIAL_CLASS(dialGPSSAT, satRuleDial)
NV_DIAL_CLASS(dialSOG, digitalRuleDial)
NV_DIAL_CLASS(dialCOG, digitalRuleDial)
NV_DIAL_CLASS(dialCOGA, analogRuleDial)
NV_DIAL_CLASS(dialSTW, digitalRuleDial)
NV_DIAL_CLASS(dialHDG, digitalRuleDial)
NV_DIAL_CLASS(dialHDGA, analogRuleDial)
NV_DIAL_CLASS(dialSDD, analogRuleDial)
NV_DIAL_CLASS(dialSDA, analogRuleDial)
NV_DIAL_CLASS(dialROT, digitalRuleDial)
NV_DIAL_CLASS(dialRDA, analogRuleDial)
NV_DIAL_CLASS(dialDBS, digitalRuleDial)
NV_DIAL_CLASS(dialDBT, digitalRuleDial)
NV_DIAL_CLASS(dialDBK, digitalRuleDial)
NV_DIAL_CLASS(dialAWA, analogRuleDial)
NV_DIAL_CLASS(dialTWA, analogRuleDial)
NV_DIAL_CLASS(dialTWD, analogRuleDial)
NV_DIAL_CLASS(dialVMG, digitalRuleDial)
NV_DIAL_CLASS(dialBTN, digitalRuleDial)
NV_DIAL_CLASS(dialBTNA, analogRuleDial)
NV_DIAL_CLASS(dialXTE, digitalRuleDial)
NV_DIAL_CLASS(dialDTN, digitalRuleDial)
NV_DIAL_CLASS(dialETEN, digitalRuleDial)
NV_DIAL_CLASS(dialETAN, digitalRuleDial)
NV_DIAL_CLASS(dialDTD, digitalRuleDial)
NV_DIAL_CLASS(dialETED, digitalRuleDial)
NV_DIAL_CLASS(dialETAD, digitalRuleDial)
NV_DIAL_CLASS(dialWTEMP, digitalRuleDial)
NV_DIAL_CLASS(dialANCHOR, analogRuleDial)

#define ROW(cls, i) {cls::create_new, dialRows[i].name, dialRows[i].info, dialRows[i].width}
#define HEADER(i) {nullptr, dialRows[i].name, dialRows[i].info, 0}

const nmea_dial_st nmea_dials[DIAL_CATALOGUE_ROWS] = {
    HEADER(0),          ROW(dialPOS, 1),     ROW(dialTDAY, 2),  ROW(dialODO, 3),    ROW(dialGPSSAT, 4),
    HEADER(5),          ROW(dialSOG, 6),     ROW(dialCOG, 7),   ROW(dialCOGA, 8),   ROW(dialSTW, 9),
    ROW(dialHDG, 10),   ROW(dialHDGA, 11),   ROW(dialSDD, 12),  ROW(dialSDA, 13),   HEADER(14),
    ROW(dialROT, 15),   ROW(dialRDA, 16),    HEADER(17),        ROW(dialDBS, 18),   ROW(dialDBT, 19),
    ROW(dialDBK, 20),   HEADER(21),          ROW(dialAWA, 22),  ROW(dialTWA, 23),   ROW(dialTWD, 24),
    HEADER(25),         ROW(dialVMG, 26),    ROW(dialBTN, 27),  ROW(dialBTNA, 28),  ROW(dialXTE, 29),
    ROW(dialDTN, 30),   ROW(dialETEN, 31),   ROW(dialETAN, 32), ROW(dialDTD, 33),   ROW(dialETED, 34),
    ROW(dialETAD, 35),  HEADER(36),          ROW(dialWTEMP, 37), HEADER(38),        ROW(dialANCHOR, 39),
    {nullptr, nullptr, nullptr, 0},
};

// The cast to unsigned lets one comparison reject both ends: -1 becomes 4294967295. The position
// in nmea_dials must equal the number given to ROW, since that position is what the dial receives
// as its index. For example, index 8 creates a dialCOGA whose rules start with row 8, while 5 (a
// header) and 40 (the end row) have no maker and give null.
baseDial *makeDial(int index, wxWindow *parent, wxWindowID id, nmea_conf_st *conf) {
  if ((unsigned)index >= DIAL_CATALOGUE_ROWS || !nmea_dials[index].create) return nullptr;
  const nmea_dial_st &row = nmea_dials[index];
  // The new dial is a child window of parent, which deletes it along with its other children.
  return row.create(parent, id, conf, index, row.width, row.name, row.info);
}
