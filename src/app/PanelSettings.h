#pragma once

#include "app/IniStore.h"

// The desktop program's panels beside the monitor, kept in a profile section of their own
// ("Panels"), written on its own whenever a panel is shown, hidden or changed, so that the
// program's own sections and keys stay as they are.
struct PanelSettings {
  static constexpr const char* kSection = "Panels";
  enum Axis { kLinear = 0, kLogarithmic = 1 };
  // The side of the window a panel is docked at.
  enum Side { kBottom = 0, kRight = 1, kLeft = 2, kTop = 3 };

  bool bCountPlot = false;       // [Panels] CountPlot: 1 shown
  int nPlotAxis = kLinear;       // [Panels] PlotAxis: 0 linear, 1 logarithmic
  int nPlotSide = kBottom;       // [Panels] CountPlotSide
  bool bFiledProtocols = false;  // [Panels] FiledProtocols: 1 shown
  int nFiledSide = kRight;       // [Panels] FiledProtocolsSide

  [[nodiscard]] static PanelSettings Read(const IniStore& profile);
  // Writes the keys in one replacement of the profile; false when it failed.
  [[nodiscard]] bool Write(IniStore& profile) const;
};

// The monitor view's own choices, kept in the same "Panels" section but read and written apart
// from the panels', so that neither writes the other's keys back from an older reading. Each is
// off while its key is missing or 0; the keys are written only when the user changes one.
struct MonitorSettings {
  bool bFollowNewLines = false;  // [Panels] FollowNewLines: 1 the newest line stays in view
  bool bKeepEnded = false;       // [Panels] KeepEndedProtocol: 1 an ended protocol stays in view
  bool bArrivalTimes = false;    // [Panels] ArrivalTimes: 1 each line's arrival time is shown

  [[nodiscard]] static MonitorSettings Read(const IniStore& profile);
  // Writes the three keys in one replacement of the profile; false when it failed.
  [[nodiscard]] bool Write(IniStore& profile) const;
};
