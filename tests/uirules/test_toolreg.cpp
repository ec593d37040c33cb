// The tool-window registry without a display: classes by id, one window per id, geometry records, ending.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rc.h"
#include "uirules/toolreg.h"
#include "uirules/windata.h"

namespace {

// A window that records what the registry asked of it.
struct fakeWindow : public toolWindow {
  bool ToolShow(bool show) override {
    bool changed = shown != show;
    shown = show;
    shows += show;
    return changed;
  }
  bool ToolIsShown() const override { return shown; }
  void ToolCentre() override { centred++; }
  void ToolSetData(mxWindowData *d) override { data = d; }
  bool ToolGetData() override {
    if (!data || !keepsGeometry) return false;
    data->x = 77;
    return true;
  }
  void ToolDestroy() override {
    ended().push_back(toolId);
    delete this;
  }
  static std::vector<int> &ended() {
    static std::vector<int> ids;
    return ids;
  }
  bool shown = false, keepsGeometry = true;
  int shows = 0, centred = 0;
  mxWindowData *data = nullptr;
};

int made;
const tool_records_st *lastRecords;
toolWindow *makeFake(wxWindow *, const tool_class_st *, const tool_records_st *records) {
  made++;
  lastRecords = records;
  return new fakeWindow;
}
toolWindow *makeNothing(wxWindow *, const tool_class_st *, const tool_records_st *) { return nullptr; }

class ToolReg : public ::testing::Test {
 protected:
  void SetUp() override {
    made = 0;
    fakeWindow::ended().clear();
    ToolRegInit(&reg, records, 3);
  }
  void TearDown() override { ToolRegDestroyAll(); }
  tool_class_st Cls(int id, int record = -1, unsigned flags = 0, tool_make_fn make = makeFake) {
    tool_class_st c = {id, "Title", nullptr, -1, -1, flags, record, make};
    return c;
  }
  mxWindowData records[3];
  tool_reg_st reg;
};

TEST_F(ToolReg, ClassesAreRefusedWhenTheyCannotBeMadeOrTheirIdIsTaken) {
  struct {
    tool_class_st cls;
    int rc;
  } cases[] = {
      {Cls(13000, 0), RC_OK},
      {Cls(13000, 1), RC_EXISTS},       // the id has a class
      {Cls(0), RC_BAD_ARGUMENT},        // no id
      {Cls(-5), RC_BAD_ARGUMENT},
      {Cls(13100, 3), RC_BAD_ARGUMENT},  // no such record
      {Cls(13100, -2), RC_BAD_ARGUMENT},
      {Cls(13100, -1, 0, nullptr), RC_BAD_ARGUMENT},  // no maker
      {Cls(13100, 2), RC_OK},
  };
  for (auto &c : cases) EXPECT_EQ(ToolRegAdd(&reg, &c.cls), c.rc) << c.cls.id << " " << c.cls.record;
  EXPECT_EQ(reg.count, 2);
  EXPECT_EQ(ToolRegAdd(nullptr, &cases[0].cls), RC_BAD_ARGUMENT);
  EXPECT_EQ(ToolRegAdd(&reg, nullptr), RC_BAD_ARGUMENT);
  ASSERT_NE(ToolRegClass(&reg, 13100), nullptr);
  EXPECT_EQ(ToolRegClass(&reg, 13100)->record, 2);
  EXPECT_EQ(ToolRegClass(&reg, 15000), nullptr);
  // Full; a table stops at its first refusal and keeps the classes before it.
  for (int id = 1; reg.count < TOOL_REG_MAX; id++) {
    tool_class_st c = Cls(id);
    ASSERT_EQ(ToolRegAdd(&reg, &c), RC_OK);
  }
  tool_class_st one = Cls(20000);
  EXPECT_EQ(ToolRegAdd(&reg, &one), RC_TOO_LARGE);
  ToolRegInit(&reg, records, 3);
  tool_class_st table[] = {Cls(1), Cls(2), Cls(1), Cls(3)};
  EXPECT_EQ(ToolRegAddTable(&reg, table, 4), RC_EXISTS);
  EXPECT_EQ(reg.count, 2);
  EXPECT_EQ(ToolRegClass(&reg, 3), nullptr);
}

TEST_F(ToolReg, AWindowIsMadeOnceWithItsRecordAndFoundWhoeverMadeIt) {
  tool_class_st table[] = {Cls(13000, 0), Cls(11500, -1, TOOL_F_CENTRE), Cls(15000, 2, 0, makeNothing)};
  ASSERT_EQ(ToolRegAddTable(&reg, table, 3), RC_OK);
  tool_records_st recs = {};
  toolWindow *w = ToolRegOpen(&reg, 13000, nullptr, &recs);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->toolId, 13000);
  EXPECT_EQ(lastRecords, &recs);
  fakeWindow *fw = dynamic_cast<fakeWindow *>(w);
  EXPECT_EQ(fw->data, &records[0]);
  EXPECT_EQ(fw->centred, 0);
  EXPECT_FALSE(fw->shown);  // made, not shown
  EXPECT_EQ(ToolRegOpen(&reg, 13000, nullptr, &recs), w);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(ToolRegFind(13000), w);
  // Centred when its class says so, without a record; no records handed: an empty set.
  fakeWindow *ports = ToolRegOpenAs<fakeWindow>(&reg, 11500, nullptr, nullptr);
  ASSERT_NE(ports, nullptr);
  EXPECT_EQ(ports->centred, 1);
  EXPECT_EQ(ports->data, nullptr);
  ASSERT_NE(lastRecords, nullptr);
  // A window made elsewhere is found and not made again.
  fakeWindow *other = new fakeWindow;
  other->toolId = 19000;
  EXPECT_EQ(ToolRegFind(19000), other);
  EXPECT_EQ(ToolRegOpen(&reg, 19000, nullptr, &recs), other);
  // No class, a maker that fails, or a window of another type.
  EXPECT_EQ(ToolRegOpen(&reg, 12345, nullptr, &recs), nullptr);
  EXPECT_EQ(ToolRegOpen(&reg, 15000, nullptr, &recs), nullptr);
  EXPECT_EQ(ToolRegFind(15000), nullptr);
  struct otherType : public fakeWindow {};
  EXPECT_EQ(ToolRegOpenAs<otherType>(&reg, 13000, nullptr, &recs), nullptr);
  // Shown by id.
  EXPECT_TRUE(ToolRegShow(13000));
  EXPECT_TRUE(fw->shown);
  EXPECT_FALSE(ToolRegShow(12345));
}

TEST_F(ToolReg, EndedWindowsAreGoneAndOnlyWindowsWithARecordFillIt) {
  tool_class_st table[] = {Cls(13000, 0), Cls(13100, 1), Cls(11500)};
  ASSERT_EQ(ToolRegAddTable(&reg, table, 3), RC_OK);
  fakeWindow *charts = ToolRegOpenAs<fakeWindow>(&reg, 13000, nullptr, nullptr);
  fakeWindow *routes = ToolRegOpenAs<fakeWindow>(&reg, 13100, nullptr, nullptr);
  ASSERT_TRUE(charts && routes && ToolRegOpen(&reg, 11500, nullptr, nullptr));
  routes->keepsGeometry = false;
  int filled[3] = {0, 0, 0};
  EXPECT_EQ(ToolRegFillRecords(&reg, filled), 1);
  EXPECT_EQ(std::vector<int>(filled, filled + 3), (std::vector<int>{1, 0, 0}));
  EXPECT_EQ(records[0].x, 77);
  EXPECT_EQ(records[1].x, -1);
  ToolRegDestroy(13000);
  EXPECT_EQ(ToolRegFind(13000), nullptr);
  ToolRegDestroy(13000);  // gone: nothing
  EXPECT_EQ(fakeWindow::ended(), (std::vector<int>{13000}));
  // Made again after it was ended.
  EXPECT_NE(ToolRegOpen(&reg, 13000, nullptr, nullptr), nullptr);
  ToolRegDestroyAll();
  EXPECT_EQ(fakeWindow::ended().size(), 4u);
  for (int id : {13000, 13100, 11500}) EXPECT_EQ(ToolRegFind(id), nullptr) << id;
  // A window deleted by its owner leaves the list by itself.
  fakeWindow *w = new fakeWindow;
  w->toolId = 42;
  delete w;
  EXPECT_EQ(ToolRegFind(42), nullptr);
}

}  // namespace
