#include "app/PanelSettings.h"

#include <string>

PanelSettings PanelSettings::Read(const IniStore& profile) {
  PanelSettings s;
  s.bCountPlot = profile.GetInt(kSection, "CountPlot", 0) != 0;
  s.nPlotAxis = profile.GetInt(kSection, "PlotAxis", kLinear) == kLogarithmic ? kLogarithmic
                                                                              : kLinear;
  s.bFiledProtocols = profile.GetInt(kSection, "FiledProtocols", 0) != 0;
  return s;
}

bool PanelSettings::Write(IniStore& profile) const {
  return profile.WriteStrings({{kSection, "CountPlot", bCountPlot ? "1" : "0"},
                               {kSection, "PlotAxis", std::to_string(nPlotAxis)},
                               {kSection, "FiledProtocols", bFiledProtocols ? "1" : "0"}});
}
