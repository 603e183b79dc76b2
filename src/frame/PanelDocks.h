#pragma once

#include <QObject>

#include "app/PanelSettings.h"

class CQuorvixApp;
class CountPlotPanel;
class FiledProtocolsPanel;
class QDockWidget;
class QMainWindow;
class QMenu;

// The two panels beside the monitor, each in a dock of the main window (at the bottom or a
// side, or floating, as the user drags it), shown and hidden by the last two items of the View
// menu. Which are shown, their sides and the plot's axis are kept in the profile's "Panels"
// section, written whenever one of them changes.
class PanelDocks final : public QObject {
  Q_OBJECT
 public:
  PanelDocks(QMainWindow& frame, CQuorvixApp& app, QMenu& viewMenu);
  ~PanelDocks() override;

  [[nodiscard]] CountPlotPanel* Plot() const { return m_pPlot; }
  [[nodiscard]] FiledProtocolsPanel* Filed() const { return m_pFiled; }
  [[nodiscard]] QDockWidget* PlotDock() const { return m_pPlotDock; }
  [[nodiscard]] QDockWidget* FiledDock() const { return m_pFiledDock; }
  [[nodiscard]] const PanelSettings& Settings() const { return m_settings; }

 private:
  // Keeps a dock's shown state and side in the settings as the user changes them.
  void Follow(QDockWidget* dock, bool& shown, int& side);
  void Save();

  QMainWindow& m_frame;
  CQuorvixApp& m_app;
  PanelSettings m_settings;
  CountPlotPanel* m_pPlot = nullptr;
  FiledProtocolsPanel* m_pFiled = nullptr;
  QDockWidget* m_pPlotDock = nullptr;
  QDockWidget* m_pFiledDock = nullptr;
};
