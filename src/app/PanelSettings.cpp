/*
 * Maps two separate groups of keys in the profile's "Panels" section to settings structs and back.
 * Each read takes one snapshot, so its values all come from the same state of the file, and each
 * write passes just its own keys as one batch. Numbers are checked when read, not when written.
 */
#include "app/PanelSettings.h"

#include <string>

namespace {

// Relies on kBottom (0) and kTop (3) being the lowest and highest values of Side: 3 is kept, while
// 4 or -1 gives `def`. A side added outside these ends would be read back as the default.
int SideOf(int value, int def) {
  return value >= PanelSettings::kBottom && value <= PanelSettings::kTop ? value : def;
}

}  // namespace

PanelSettings PanelSettings::Read(const IniStore& profile) {
  const IniStore::Snapshot ini = profile.Read();  // one reading of the file for every key
  PanelSettings s;
  s.bCountPlot = ini.GetInt(kSection, "CountPlot", 0) != 0;
  // Anything but 1 falls back to linear, so a stored 7 gives kLinear.
  s.nPlotAxis = ini.GetInt(kSection, "PlotAxis", kLinear) == kLogarithmic ? kLogarithmic
                                                                          : kLinear;
  s.nPlotSide = SideOf(ini.GetInt(kSection, "CountPlotSide", kBottom), kBottom);
  s.bFiledProtocols = ini.GetInt(kSection, "FiledProtocols", 0) != 0;
  s.nFiledSide = SideOf(ini.GetInt(kSection, "FiledProtocolsSide", kRight), kRight);
  return s;
}

bool PanelSettings::Write(IniStore& profile) const {
  return profile.WriteStrings({{kSection, "CountPlot", bCountPlot ? "1" : "0"},
                               {kSection, "PlotAxis", std::to_string(nPlotAxis)},
                               {kSection, "CountPlotSide", std::to_string(nPlotSide)},
                               {kSection, "FiledProtocols", bFiledProtocols ? "1" : "0"},
                               {kSection, "FiledProtocolsSide", std::to_string(nFiledSide)}});
}

MonitorSettings MonitorSettings::Read(const IniStore& profile) {
  // A snapshot of its own, so these values may come from a later state of the file than the
  // panels' values.
  const IniStore::Snapshot ini = profile.Read();
  MonitorSettings s;
  s.bFollowNewLines = ini.GetInt(PanelSettings::kSection, "FollowNewLines", 0) != 0;
  s.bKeepEnded = ini.GetInt(PanelSettings::kSection, "KeepEndedProtocol", 0) != 0;
  s.bArrivalTimes = ini.GetInt(PanelSettings::kSection, "ArrivalTimes", 0) != 0;
  return s;
}

bool MonitorSettings::Write(IniStore& profile) const {
  return profile.WriteStrings({{PanelSettings::kSection, "FollowNewLines", bFollowNewLines ? "1" : "0"},
                               {PanelSettings::kSection, "KeepEndedProtocol", bKeepEnded ? "1" : "0"},
                               {PanelSettings::kSection, "ArrivalTimes", bArrivalTimes ? "1" : "0"}});
}
