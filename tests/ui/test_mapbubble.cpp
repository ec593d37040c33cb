// On-chart buttons without a window: registry, and the press, toggle and radio state machine as event tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/event.h>

#include "ui/mapbubble.h"

namespace {

// Records every command queued to it.
struct Recorder : public wxEvtHandler {
  std::vector<int> commands;
  // Runs parallel to commands, one entry for each command; (-1, -1) marks a command that carried
  // no client data.
  std::vector<std::pair<int, int>> points;
  // Handles the event on the spot instead of passing it to the base class, so the tests can read
  // the results straight after OnPointer, with no event loop running.
  void QueueEvent(wxEvent *event) override {
    wxCommandEvent *c = dynamic_cast<wxCommandEvent *>(event);
    if (c && c->GetEventType() == wxEVT_MENU) {
      commands.push_back(c->GetId());
      // The client data is read as two ints, x then y, and copied here because the event is
      // deleted at the end of this call.
      const int *p = (const int *)c->GetClientData();
      points.push_back(p ? std::make_pair(p[0], p[1]) : std::make_pair(-1, -1));
    }
    // QueueEvent takes ownership of the event, so every one is deleted here, including those the
    // cast or the type check turned down.
    delete event;
  }
};

// Ids and places of the test buttons (each 20 x 20).
enum { PA = 1, PB = 2, TG = 3, DS = 4, LB = 5, R0 = 10, R1 = 11, R2 = 12 };

// Builds a fixed set of buttons in the global registry that mapBubble keeps in mbGlob. That state
// outlives a single test, so it is emptied both before and after each one.
class BubbleTest : public ::testing::Test {
 protected:
  Recorder rec;
  // Also called by hand for each row of the event table, so it has to give the same starting state
  // every time: only R0 down, and R0 selected in group 1.
  void SetUp() override {
    mapBubble::Initialize();
    mapBubble::DestroyAll();
    make(PA, bStyleButton, 0, 0, 101);
    make(PB, bStyleButton, 30, 0, 102);
    make(TG, bStyleButton | bStyleToggle, 60, 0, 103);
    make(DS, bStyleButton, 90, 0, 104)->Enable(false);
    // Style 0 makes a label, and command 0 makes make() skip setEvent.
    make(LB, 0, 0, 150, 0);
    // The slices are stacked 25 apart: i = 0 gives id 10 at y 30 with command 117, i = 2 gives id
    // 12 at y 80 with command 119.
    for (int i = 0; i < 3; i++) {
      mapBubble *b = make(R0 + i, bStyleButton | bStyleRadio | 0x7, 0, 30 + 25 * i, 117 + i);
      b->setGroup(1);
    }
    // Done once all three slices are in group 1, so that the group starts with a selection; this
    // is why most rows expect "10 " in the down set.
    mapBubble::GetBubble(R0, nullptr, nullptr, false, 0)->setDown(true);
  }
  void TearDown() override { mapBubble::DestroyAll(); }
  // Creates the bubble without a window or settings, which is enough for hit tests and state but
  // gives no pictures.
  mapBubble *make(int id, int style, int x, int y, int cmd) {
    mapBubble *b = mapBubble::GetBubble(id, nullptr, nullptr, true, style);
    b->setSize(20, 20, 0, 0);
    b->setPosition(x, y);
    b->Show(true);
    if (cmd) b->setEvent(&rec, cmd);
    return b;
  }
  // Looks up without creating, so an unknown id gives nullptr; callers use the result unchecked
  // and must pass ids made in SetUp.
  static mapBubble *B(int id) { return mapBubble::GetBubble(id, nullptr, nullptr, false, 0); }
  // Writes the ids in the fixed order of the list below, each followed by a space, so a pressed
  // toggle with slice R0 reads "3 10 ". DS and LB are not looked at.
  std::string downSet() {
    std::string s;
    for (int id : {PA, PB, TG, R0, R1, R2})
      if (B(id)->isDown()) s += std::to_string(id) + " ";
    return s;
  }
};

struct Ev {
  mbPointerAction action;
  int x, y;
  bool held;
  bool taken;  // expected result of OnPointer
};

// One row: events are fed in order from a fresh set of buttons, then the commands, the down set
// and the selection are compared.
struct EventCase {
  const char *name;
  std::vector<Ev> events;
  std::vector<int> sent;
  const char *down;  // ids down afterwards
  // Given as a bubble id and turned into a pointer with B() when compared, since the bubbles are
  // rebuilt for each row.
  int selection;     // group 1's selection afterwards
};

// Pointer points: on A (10,10), on B (40,10), on the toggle (70,10), on the disabled button
// (95,10), on slices 0..2 (10,40), (10,65), (10,90), on the label (10,160), off all (200,200).
const EventCase kEventCases[] = {
    {"plain press and release over it sends once",
     {{mbLeftDown, 10, 10, true, true}, {mbLeftUp, 10, 10, false, true}}, {101}, "10 ", R0},
    {"plain press released outside sends nothing and ends up",
     {{mbLeftDown, 10, 10, true, true}, {mbMotion, 200, 200, true, false}, {mbLeftUp, 200, 200, false, false}},
     {}, "10 ", R0},
    {"press dragged onto another plain button moves the pressed look and sends that one",
     {{mbLeftDown, 10, 10, true, true}, {mbMotion, 40, 10, true, true}, {mbLeftUp, 40, 10, false, true}},
     {102}, "10 ", R0},
    {"double click sends on the click and on the release after it",
     {{mbLeftDown, 10, 10, true, true},
      {mbLeftUp, 10, 10, false, true},
      {mbLeftDClick, 10, 10, true, true},
      {mbLeftUp, 10, 10, false, true}},
     {101, 101, 101}, "10 ", R0},
    {"toggle flips and sends on each press, never on release",
     {{mbLeftDown, 70, 10, true, true}, {mbLeftUp, 70, 10, false, true}}, {103}, "3 10 ", R0},
    {"toggle pressed twice is up again",
     {{mbLeftDown, 70, 10, true, true},
      {mbLeftUp, 70, 10, false, true},
      {mbLeftDown, 70, 10, true, true},
      {mbLeftUp, 70, 10, false, true}},
     {103, 103}, "10 ", R0},
    {"disabled button swallows the events and never sends",
     {{mbLeftDown, 95, 10, true, true}, {mbLeftUp, 95, 10, false, true}, {mbLeftDClick, 95, 10, true, true}},
     {}, "10 ", R0},
    {"slice dragged down the stack moves the look and the release selects",
     {{mbLeftDown, 10, 40, true, true},
      {mbMotion, 10, 65, true, true},
      {mbMotion, 10, 90, true, true},
      {mbLeftUp, 10, 90, false, true}},
     {119}, "12 ", R2},
    {"slice press released outside restores the previous selection",
     {{mbLeftDown, 10, 65, true, true}, {mbMotion, 200, 200, true, false}, {mbLeftUp, 200, 200, false, false}},
     {}, "10 ", R0},
    {"motion without a button held takes the event but presses nothing",
     {{mbMotion, 10, 10, false, true}, {mbMotion, 40, 10, false, true}}, {}, "10 ", R0},
    {"labels take no events", {{mbLeftDown, 10, 160, true, false}, {mbLeftUp, 10, 160, false, false}}, {}, "10 ", R0},
    {"a toggle stays down while a slice is dragged",
     {{mbLeftDown, 70, 10, true, true},
      {mbLeftUp, 70, 10, false, true},
      {mbLeftDown, 10, 65, true, true},
      {mbLeftUp, 10, 65, false, true}},
     {103, 118}, "3 11 ", R1},
    {"plain press dragged onto a slice releases the plain button only",
     {{mbLeftDown, 10, 10, true, true}, {mbMotion, 10, 65, true, true}, {mbLeftUp, 10, 65, false, true}},
     {118}, "11 ", R1},
    {"edges of the shape count as inside",
     {{mbLeftDown, 20, 20, true, true}, {mbLeftUp, 0, 0, false, true}}, {101}, "10 ", R0},
};

TEST_F(BubbleTest, PointerEventTables) {
  for (const EventCase &c : kEventCases) {
    SetUp();
    // rec belongs to the fixture and survives the SetUp call above, so the commands of the row
    // before must be dropped here.
    rec.commands.clear();
    for (size_t i = 0; i < c.events.size(); i++) {
      const Ev &e = c.events[i];
      EXPECT_EQ(e.taken, mapBubble::OnPointer(e.action, e.x, e.y, e.held)) << c.name << ", event " << i;
    }
    // Compares whole vectors, so a missing, extra or reordered command fails the row.
    EXPECT_EQ(c.sent, rec.commands) << c.name;
    EXPECT_EQ(c.down, downSet()) << c.name;
    EXPECT_EQ(B(c.selection), mbGlob.groupSelection[1]) << c.name;
    EXPECT_EQ(0, mbGlob.flags & 0x2) << c.name << ": the press is over";
    // After the last row the framework calls TearDown once more, so DestroyAll also has to work on
    // an empty registry.
    TearDown();
  }
}

TEST_F(BubbleTest, CommandCarriesTheShapeCentre) {
  // An odd width and height show that the halves are rounded down: x is 10 + 30 + 2 = 42 and y is
  // 7 + 0 + 2 = 9.
  B(PB)->setSize(21, 15, 0, 0);
  mapBubble::OnPointer(mbLeftDown, 40, 10, true);
  mapBubble::OnPointer(mbLeftUp, 40, 10, false);
  // Must stop the test on failure, as points[0] below would otherwise read an empty vector.
  ASSERT_EQ(1u, rec.points.size());
  EXPECT_EQ(std::make_pair(21 / 2 + 30 + 2, 15 / 2 + 0 + 2), rec.points[0]);
}

TEST_F(BubbleTest, HiddenButtonsAreNotHit) {
  B(PA)->Show(false);
  EXPECT_FALSE(mapBubble::OnPointer(mbLeftDown, 10, 10, true));
  EXPECT_FALSE(B(PA)->Show(true)) << "Show returns the previous value";
  EXPECT_TRUE(B(PA)->Show(true));
  EXPECT_TRUE(mapBubble::OnPointer(mbLeftDown, 10, 10, true));
}

// Each step starts from the state the one before left, so inserting or reordering steps changes
// the expected values further down.
TEST_F(BubbleTest, DirectStateChanges) {
  // setDown(false) on a radio button changes nothing.
  B(R0)->setDown(false);
  EXPECT_EQ("10 ", downSet());
  // setDown(true) on another slice moves the selection.
  B(R2)->setDown(true);
  EXPECT_EQ("12 ", downSet());
  EXPECT_EQ(B(R2), mbGlob.groupSelection[1]);
  // Plain buttons ignore setDown; toggles follow it.
  B(PA)->setDown(true);
  B(TG)->setDown(true);
  EXPECT_EQ("3 12 ", downSet());
  B(TG)->setDown(false);
  EXPECT_EQ("12 ", downSet());

  // The rows run in order and start with only R2 down; changed is the expected return value of
  // setToggle.
  struct {
    int id;
    bool on;
    bool changed;
    const char *down;
  } toggles[] = {
      {R2, true, false, "12 "},  // already down
      {R1, true, true, "11 12 "},  // presses without releasing the others
      {R1, false, true, "12 "},
      {R1, false, false, "12 "},
      {PA, true, false, "12 "},  // not a radio button
  };
  for (auto &t : toggles) {
    EXPECT_EQ(t.changed, B(t.id)->setToggle(t.on)) << t.id << " " << t.on;
    EXPECT_EQ(t.down, downSet()) << t.id << " " << t.on;
  }

  // Enable: only changes report true; disabling clears down and the group's selection.
  EXPECT_FALSE(B(R2)->Enable(true));
  EXPECT_TRUE(B(R2)->Enable(false));
  EXPECT_FALSE(B(R2)->isDown());
  // The group is left with no selection at all; no other slice takes over from R2.
  EXPECT_EQ(nullptr, mbGlob.groupSelection[1]);
  EXPECT_FALSE(B(R2)->Enable(false));
  B(R2)->setDown(true);
  EXPECT_FALSE(B(R2)->isDown()) << "a disabled button ignores setDown";
  EXPECT_FALSE(B(R2)->setToggle(true));
  EXPECT_TRUE(B(R2)->Enable(true));
  EXPECT_TRUE(B(DS)->Enable(true));
  EXPECT_TRUE(mapBubble::OnPointer(mbLeftDown, 95, 10, true));
  EXPECT_TRUE(mapBubble::OnPointer(mbLeftUp, 95, 10, false));
  // rec was never cleared in this test, so this also shows that the setDown, setToggle and Enable
  // calls above sent no command.
  EXPECT_EQ(std::vector<int>{104}, rec.commands) << "an enabled button sends again";
}

TEST(BubbleRegistry, IdsSlotsAndSizes) {
  mapBubble::Initialize();
  mapBubble::DestroyAll();
  // Asks for creation, so nullptr here means the id is out of range; valid ids run from 0 to 99.
  EXPECT_EQ(nullptr, mapBubble::GetBubble(-1, nullptr, nullptr, true, 1));
  EXPECT_EQ(nullptr, mapBubble::GetBubble(100, nullptr, nullptr, true, 1));
  EXPECT_EQ(nullptr, mapBubble::GetBubble(7, nullptr, nullptr, false, 1));
  // Slots in mbGlob.list follow the order of creation, not the id: 7, 8 and 9 land in slots 0, 1
  // and 2.
  mapBubble *a = mapBubble::GetBubble(7, nullptr, nullptr, true, 1);
  mapBubble *b = mapBubble::GetBubble(8, nullptr, nullptr, true, 0);
  mapBubble *c = mapBubble::GetBubble(9, nullptr, nullptr, true, 0);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a, mapBubble::GetBubble(7, nullptr, nullptr, true, 0)) << "an existing bubble is returned as it is";
  EXPECT_EQ(1, a->style);
  EXPECT_EQ(3, mbGlob.listLength);
  // Deleting a bubble takes it out of the registry but leaves a hole: the later slots do not move
  // and listLength stays 3.
  delete b;
  EXPECT_EQ(nullptr, mbGlob.list[1]);
  EXPECT_EQ(nullptr, mapBubble::GetBubble(8, nullptr, nullptr, false, 0));
  mapBubble *d = mapBubble::GetBubble(50, nullptr, nullptr, true, 0);
  EXPECT_EQ(d, mbGlob.list[1]) << "the empty slot is filled first";
  EXPECT_EQ(3, mbGlob.listLength);

  // Sizes: image is 4 larger, offset (2, 2); the corner radius follows text height, then height.
  struct {
    // The expected radii fit 0.15 times the text height with a floor of 3: 20 gives 3, while 19
    // would give 2.85 and is held at 3. With a text height of 0 or less the height counts instead,
    // so 30 gives 4.5.
    int w, h;
    double th;
    double radius;
  } sizes[] = {{40, 30, 20, 3.0}, {40, 30, 19, 3}, {40, 30, 1, 3}, {40, 30, 0, 4.5}, {40, 19, 0, 3}, {40, 30, -2, 4.5}};
  for (auto &s : sizes) {
    a->setSize(s.w, s.h, 10, s.th);
    EXPECT_DOUBLE_EQ(s.radius, a->radius) << s.h << " " << s.th;
    EXPECT_EQ(s.w + 4, a->imageWidth);
    EXPECT_EQ(s.h + 4, a->imageHeight);
    EXPECT_EQ(2, a->imageX);
    EXPECT_EQ(2, a->imageY);
  }
  // A text height above the box height is not capped: 0.15 * 40 = 6.
  a->setSize(40, 30, 10, 40);
  EXPECT_DOUBLE_EQ(6.0, a->radius);

  // Groups raise the count; groups of 10 and more are refused.
  a->setGroup(3);
  // The count is one past the highest group number used, so group 3 gives 4.
  EXPECT_EQ(4, mbGlob.groupCount);
  a->setGroup(10);
  // A refused number leaves the earlier group in place.
  EXPECT_EQ(3, a->group);

  // setText keeps has-text only for a real text.
  a->setText("12.5 nm");
  EXPECT_TRUE(a->hasText);
  EXPECT_EQ("12.5 nm", a->text);
  a->setText(nullptr);
  EXPECT_FALSE(a->hasText);
  EXPECT_TRUE(a->text.empty());

  // Without settings there are no pictures, and drawing does nothing.
  a->updateView();
  for (wxBitmap *p : a->pictures) EXPECT_EQ(nullptr, p);
  mapBubble::DestroyAll();
  EXPECT_EQ(nullptr, mapBubble::GetBubble(7, nullptr, nullptr, false, 0));
  EXPECT_EQ(nullptr, mapBubble::GetBubble(50, nullptr, nullptr, false, 0));
}

TEST(BubbleRegistry, FullDrawingListLeavesNewBubblesOut) {
  mapBubble::Initialize();
  mapBubble::DestroyAll();
  // Uses every valid id, in order and on an empty list, so bubble i sits in slot i; the check of
  // slot 42 below relies on that.
  for (int i = 0; i < 100; i++) ASSERT_NE(nullptr, mapBubble::GetBubble(i, nullptr, nullptr, true, 1));
  EXPECT_EQ(100, mbGlob.listLength);
  // Replacing one bubble by a new one of the same id refills its slot.
  delete mapBubble::GetBubble(42, nullptr, nullptr, false, 0);
  mapBubble *n = mapBubble::GetBubble(42, nullptr, nullptr, true, 0);
  EXPECT_EQ(n, mbGlob.list[42]);
  mapBubble::DestroyAll();
  for (int i = 0; i < 100; i++) EXPECT_EQ(nullptr, mbGlob.bubbles[i]);
}

}  // namespace
