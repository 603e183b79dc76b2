#include "app/PanelSettings.h"

#include <string>

#include <gtest/gtest.h>

#include "app/IniStore.h"
#include "support/AppFixture.h"

namespace {

class PanelSettingsTest : public ::testing::Test {
 protected:
  AppFixture p;
};

TEST_F(PanelSettingsTest, MissingKeysGiveHiddenPanelsAndALinearAxis) {
  auto app = p.MakeApp();
  const PanelSettings s = PanelSettings::Read(app->Profile());
  EXPECT_FALSE(s.bCountPlot);
  EXPECT_FALSE(s.bFiledProtocols);
  EXPECT_EQ(s.nPlotAxis, PanelSettings::kLinear);
}

// The panels' section goes to the end; the program's own sections and keys stay as they
// were, byte for byte, and the values read back.
TEST_F(PanelSettingsTest, ASectionOfItsOwnAfterTheProgramsSections) {
  const std::string before = "[Data]\nDir=/srv/counter/\n; kept\n[PowRec]\nRecover=0\n";
  p.WriteProfile(before);
  auto app = p.MakeApp();
  PanelSettings s;
  s.bCountPlot = true;
  s.nPlotAxis = PanelSettings::kLogarithmic;
  ASSERT_TRUE(s.Write(app->Profile()));
  EXPECT_EQ(p.ProfileText(),
            before +
                "\n[Panels]\nCountPlot=1\nPlotAxis=1\nCountPlotSide=0\nFiledProtocols=0\n"
                "FiledProtocolsSide=1\n");
  const PanelSettings back = PanelSettings::Read(app->Profile());
  EXPECT_TRUE(back.bCountPlot);
  EXPECT_EQ(back.nPlotAxis, PanelSettings::kLogarithmic);
  EXPECT_FALSE(back.bFiledProtocols);
}

TEST_F(PanelSettingsTest, HandEditedValuesOutsideTheChoicesReadAsTheDefaults) {
  p.WriteProfile("[Panels]\nPlotAxis=7\nCountPlot=yes\nCountPlotSide=9\n");
  auto app = p.MakeApp();
  const PanelSettings s = PanelSettings::Read(app->Profile());
  EXPECT_EQ(s.nPlotAxis, PanelSettings::kLinear);
  EXPECT_FALSE(s.bCountPlot) << "no digits read as 0";
  EXPECT_EQ(s.nPlotSide, PanelSettings::kBottom);
  EXPECT_EQ(s.nFiledSide, PanelSettings::kRight);
}

// The monitor's three keys and the panels' keys share the section; each writes only its own,
// so a write from an older reading of the other never takes back what the user changed.
TEST_F(PanelSettingsTest, MonitorKeysAndPanelKeysLeaveEachOtherAsTheyAre) {
  auto app = p.MakeApp();
  const MonitorSettings none = MonitorSettings::Read(app->Profile());
  EXPECT_FALSE(none.bFollowNewLines);
  EXPECT_FALSE(none.bKeepEnded);
  EXPECT_FALSE(none.bArrivalTimes);

  PanelSettings panels = PanelSettings::Read(app->Profile());  // read before the monitor's write
  MonitorSettings monitor;
  monitor.bFollowNewLines = true;
  monitor.bArrivalTimes = true;
  ASSERT_TRUE(monitor.Write(app->Profile()));
  panels.bCountPlot = true;
  ASSERT_TRUE(panels.Write(app->Profile()));
  EXPECT_EQ(p.ProfileText(),
            "[Panels]\nFollowNewLines=1\nKeepEndedProtocol=0\nArrivalTimes=1\nCountPlot=1\nPlotAxis=0\n"
            "CountPlotSide=0\nFiledProtocols=0\nFiledProtocolsSide=1\n");
  const MonitorSettings back = MonitorSettings::Read(app->Profile());
  EXPECT_TRUE(back.bFollowNewLines);
  EXPECT_FALSE(back.bKeepEnded);
  EXPECT_TRUE(back.bArrivalTimes);
  EXPECT_TRUE(PanelSettings::Read(app->Profile()).bCountPlot);
}

}  // namespace
