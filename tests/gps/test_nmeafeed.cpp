// nv-nmeafeed: one JSON object per line with the fields the line set, then the whole ship; any
// bytes in, never a crash.
#include <gtest/gtest.h>

#include "gps/shiprig.h"
#include "support/testutil.h"

// Runs the tool as a child process over nine input lines and lets a Python script judge the
// output, so text that is not valid JSON fails the test as well as a wrong value.
TEST(NmeaFeedTool, PrintsTheFieldsEachLineSetAsJson) {
  std::string tool = nvtest::BinaryPath("tools/nmeafeed/nv-nmeafeed");
  ASSERT_TRUE(nvtest::FileExists(tool)) << tool;
  nvtest::TempDir dir;
  std::string in = dir.file("in.nmea");
  // The lines end in CR LF, in LF or in nothing, and good sentences stand between broken ones, so
  // the test also shows that a bad line does not upset the next. The empty line gets a number and
  // the code -17, like the three unreadable ones. The PCDIN line carries a heading as 10 27,
  // little-endian for 10000 steps of 0.0001 rad, which is 1 rad or 57.29577951 degrees.
  std::string text = Sentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W") + "\r\n" +
                     Sentence("HCHDM,100.0,M") + "\n" + Sentence("GPGSV,1,1,02,01,40,083,46,02,17,308,") + "\n" +
                     "$GPHDT,\xff\xfe,T*00\n" + "\x01\x02\x03\n" + "AS[zz]\n" +
                     Sentence("PCDIN,01F112,00000000,05,0110270000FF7FFC") + "\n" + "\n" +
                     Sentence("IIMWV,45.0,R,10.0,N,A");  // last line without a line end
  ASSERT_TRUE(nvtest::WriteFile(in, text));
  std::string out;
  ASSERT_EQ(nvtest::RunCommand(nvtest::ShellQuote(tool) + " --derive " + nvtest::ShellQuote(in), &out), 0);
  ASSERT_TRUE(nvtest::WriteFile(dir.file("out.json"), out));
  // Every line is a JSON object of the documented shape; check the values with Python's reader.
  std::string check = R"PY(
import json, sys
rows = [json.loads(l) for l in open(sys.argv[1])]
assert [r["line"] for r in rows[:-1]] == list(range(1, 10)), rows
s = [r["set"] for r in rows[:-1]]
rc = [r["rc"] for r in rows[:-1]]
assert rc == [0, 0, 0, -17, -17, -17, 0, -17, 0], rc
assert abs(s[0]["lat"] - 48.1173) < 1e-9 and abs(s[0]["sog"] - 22.4 * 1.852) < 1e-9, s[0]
assert s[0]["var_rmc"] == 3.1 and s[0]["utc"] == 764426119, s[0]
assert "cog_mag" in s[0] and "hdg" in s[1] and s[1]["hdg_mag"] == 100.0, s[1]
assert s[2]["sats"] == [{"id": 1, "azimuth": 83, "elevation": 40, "snr": 46},
                        {"id": 2, "azimuth": 308, "elevation": 17, "snr": 0}], s[2]
assert s[3] == {} and s[4] == {} and s[5] == {}
assert abs(s[6]["hdg"] - 57.29577951308232) < 1e-9, s[6]
assert s[8]["awa"] == 45.0 and abs(s[8]["aws"] - 18.52) < 1e-9, s[8]
ship = rows[-1]["ship"]
assert ship["hdg_mag"] == 100.0 and "variation" in ship, ship
assert abs(ship["hdg"] - 57.29577951308232) < 1e-9 and len(ship["sats"]) == 2, ship
print("ok")
)PY";
  // The last object holds the ship and no line number, so the script cuts it off with rows[:-1]
  // before it compares line numbers and return codes.
  ASSERT_TRUE(nvtest::WriteFile(dir.file("check.py"), check));
  std::string res;
  // Python writes a failed assertion to stderr; 2>&1 brings it into res, where the failure message
  // can show it.
  EXPECT_EQ(nvtest::RunCommand(std::string(NV_PYTHON) + " " + dir.file("check.py") + " " + dir.file("out.json") + " 2>&1", &res), 0)
      << res << "\n" << out;
  // Usage errors.
  EXPECT_NE(nvtest::RunCommand(nvtest::ShellQuote(tool) + " 2>/dev/null"), 0);
  EXPECT_NE(nvtest::RunCommand(nvtest::ShellQuote(tool) + " " + dir.file("missing") + " 2>/dev/null"), 0);
}
