// Command routing of the main window: every id to its handler, the inert ids, and the trace.
#include <gtest/gtest.h>

#include <string>

#include "uirules/cmdids.h"
#include "uirules/cmdtable.h"

namespace {

// Checks the command table against a second, hand-written list of id ranges, looking up each id's
// handler and comparing the handler's name. A range includes both its ends, and a single id has
// first equal to last. Ids between the ranges must have no handler, while inert ids must still
// have one. The trace test stands apart from the table and checks the ring of recent commands.
struct Route {
  int first, last;
  const char *handler;
};

// The main window's event table, row by row.
const Route kRoutes[] = {
    {5006, 5006, "OnQuit"},         {104, 104, "OnMapView"},      {105, 105, "OnChartList"},
    {102, 102, "OnHelp"},           {106, 106, "OnRouteManager"}, {101, 101, "OnGribMgr"},
    {107, 107, "OnExportPDF"},      {5014, 5014, "OnAbout"},      {155, 155, "OnPrefs"},
    {156, 156, "OnInfoWindow"},     {154, 154, "OnFullScreen"},   {108, 114, "OnMenu"},
    {115, 153, "OnView"},           {157, 167, "OnRoute"},        {236, 241, "OnUi"},
    {232, 234, "OnGRIB"},           {168, 168, "OnPOI"},          {169, 169, "OnTide"},
    {202, 204, "OnAis"},            {171, 177, "OnComm"},         {205, 213, "OnNav"},
    {178, 192, "OnCommDials"},      {193, 198, "OnCommCmd"},      {200, 201, "OnCommAnchor"},
    {170, 170, "OnNMEAMsg"},        {199, 199, "OnHotKey"},       {214, 216, "OnCtype"},
    {217, 220, "OnPalette"},        {221, 225, "OnCommPalette"},  {226, 231, "OnImageDownload"},
    {235, 235, "OnCheckRedrawEvent"},
};

TEST(CommandTable, EveryIdOfEveryRowReachesItsHandler) {
  int ids = 0;
  for (const Route &r : kRoutes)
    for (int id = r.first; id <= r.last; id++) {
      EXPECT_STREQ(CmdHandlerName(CmdHandlerOf(id)), r.handler) << "id " << id;
      ids++;
    }
  // 101-241 without 103, plus quit and About.
  EXPECT_EQ(ids, 140 + 2);
}

TEST(CommandTable, IdsOutsideEveryRowHaveNoHandler) {
  // Mostly the direct neighbours of the ranges, where an end that is off by one would show, plus
  // the gap at 103.
  for (int id : {0, 100, 103, 242, 5005, 5007, 5013, 5015, 9999, -1})
    EXPECT_EQ(CmdHandlerOf(id), CMD_H_NONE) << "id " << id;
}

TEST(CommandTable, InertIdsLieInsideBoundRanges) {
  std::string inert;
  // Runs past 5014 so that quit and About are covered too.
  for (int id = 0; id < 6000; id++)
    if (CmdIsInert(id)) {
      inert += std::to_string(id) + " ";
      EXPECT_NE(CmdHandlerOf(id), CMD_H_NONE) << id;
    }
  // One joined text shows a missing id and a surplus one alike.
  EXPECT_EQ(inert, "137 138 139 140 141 142 143 144 145 146 147 163 164 220 225 ");
}

TEST(CommandTable, NamedConstantsMatchTheirRows) {
  struct {
    int id;
    const char *handler;
  } cases[] = {
      {ID_ZOOM_IN, "OnView"},          {ID_ZOOM_LEVEL + 19, "OnView"},    {ID_FULL_SCREEN, "OnFullScreen"},
      {ID_MENU_POPUP, "OnMenu"},       {ID_WPT_AT_SHIP, "OnRoute"},       {ID_UI_BUTTONS, "OnUi"},
      {ID_ANCHOR_CLEAR, "OnCommAnchor"}, {ID_MOB, "OnNav"},               {ID_NAV_STOP, "OnNav"},
      {ID_GRIB_CLOSE, "OnGRIB"},       {ID_DIAL_LAYOUT, "OnCommDials"},   {ID_AIS_LIST, "OnAis"},
      {ID_REDRAW_CHECK, "OnCheckRedrawEvent"}, {ID_UI_EVENT + 5, "OnCommCmd"}, {ID_HOT_KEY, "OnHotKey"},
      {ID_PALETTE_TRAD, "OnPalette"},  {ID_DIAL_PALETTE_DAY_WHITE, "OnCommPalette"},
      {ID_CHART_AREA_END, "OnImageDownload"}, {ID_QUIT, "OnQuit"},     {ID_ABOUT, "OnAbout"},
  };
  for (auto &c : cases) EXPECT_STREQ(CmdHandlerName(CmdHandlerOf(c.id)), c.handler) << c.id;
  // A number outside the handlers gives an empty text, not null, so the result can be compared or
  // printed directly.
  EXPECT_STREQ(CmdHandlerName(-1), "");
  EXPECT_STREQ(CmdHandlerName(CMD_H_COUNT), "");
}

TEST(CommandTable, TraceKeepsTheNewestEntriesInOrder) {
  cmd_trace_st t;
  CmdTraceClear(&t);
  int h, id;
  long v;
  EXPECT_EQ(CmdTraceGet(&t, 0, &h, &id, &v), -1);
  // Ten more than the ring holds, so the entries with i from 0 to 9 are overwritten.
  for (int i = 0; i < CMD_TRACE_SIZE + 10; i++) CmdTraceNote(&t, CMD_H_VIEW, 1000 + i, i);
  ASSERT_EQ(CmdTraceGet(&t, 0, &h, &id, &v), 0);
  // Index 0 is the newest entry, the last one noted: i = CMD_TRACE_SIZE + 9.
  EXPECT_EQ(id, 1000 + CMD_TRACE_SIZE + 9);
  EXPECT_EQ(v, CMD_TRACE_SIZE + 9);
  ASSERT_EQ(CmdTraceGet(&t, CMD_TRACE_SIZE - 1, &h, &id, &v), 0);
  // The oldest entry left has i = 10, hence id 1000 + 10.
  EXPECT_EQ(id, 1010);
  EXPECT_EQ(CmdTraceGet(&t, CMD_TRACE_SIZE, &h, &id, &v), -1);
  EXPECT_EQ(CmdTraceGet(&t, -1, &h, &id, &v), -1);
}

}  // namespace
