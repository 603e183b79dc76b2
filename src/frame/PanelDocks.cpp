/*
 * Creates the two panels, wraps each in a dock of the main window, and keeps the stored settings
 * in step with what the user does. The constructor reads the settings, builds panels and docks
 * from them, and only then connects the signals that write changes back. Each handler updates its
 * own field of m_settings and calls Save, which writes the settings to the profile while the
 * window is visible.
 */
#include "frame/PanelDocks.h"

#include <QAction>
#include <QDockWidget>
#include <QMainWindow>
#include <QMenu>

#include "app/CQuorvixApp.h"
#include "frame/CountPlotPanel.h"
#include "frame/FiledProtocolsPanel.h"

namespace {

Qt::DockWidgetArea AreaOf(int side) {
  switch (side) {
    case PanelSettings::kRight: return Qt::RightDockWidgetArea;
    case PanelSettings::kLeft: return Qt::LeftDockWidgetArea;
    case PanelSettings::kTop: return Qt::TopDockWidgetArea;
    // kBottom has no case of its own, so a side that is none of the other three also ends up at
    // the bottom.
    default: return Qt::BottomDockWidgetArea;
  }
}

// The reverse of AreaOf. A dock at the left that is dragged out to float reports no area and stays
// kLeft, so its side is not lost.
int SideOf(Qt::DockWidgetArea area, int previous) {
  switch (area) {
    case Qt::RightDockWidgetArea: return PanelSettings::kRight;
    case Qt::LeftDockWidgetArea: return PanelSettings::kLeft;
    case Qt::TopDockWidgetArea: return PanelSettings::kTop;
    case Qt::BottomDockWidgetArea: return PanelSettings::kBottom;
    default: return previous;  // floating: the side it came from
  }
}

QDockWidget* MakeDock(QMainWindow& frame, const QString& title, const char* name, QWidget* panel,
                      int side, bool shown, const QString& item, QMenu& menu) {
  auto* dock = new QDockWidget(title, &frame);
  dock->setObjectName(QString::fromLatin1(name));
  dock->setWidget(panel);
  frame.addDockWidget(AreaOf(side), dock);
  dock->setVisible(shown);
  // The action belongs to the dock, which keeps its tick in step with the dock's visibility; the
  // menu only shows it.
  QAction* toggle = dock->toggleViewAction();
  toggle->setText(item);
  toggle->setObjectName(QString::fromLatin1(name) + QStringLiteral("Item"));
  toggle->setIconVisibleInMenu(false);
  menu.addAction(toggle);
  return dock;
}

}  // namespace

PanelDocks::PanelDocks(QMainWindow& frame, CQuorvixApp& app, QMenu& viewMenu)
    : QObject(&frame), m_frame(frame), m_app(app), m_settings(PanelSettings::Read(app.Profile())) {
  // Made without a parent: setWidget in MakeDock hands the panel to its dock, and the dock belongs
  // to the frame.
  m_pPlot = new CountPlotPanel(app.Events());
  // Set before AxisChanged is connected, so restoring the stored axis is not taken for a change.
  m_pPlot->SetLogarithmic(m_settings.nPlotAxis == PanelSettings::kLogarithmic);
  m_pFiled = new FiledProtocolsPanel(app);
  m_pPlotDock = MakeDock(frame, tr("Count plot"), "countPlotDock", m_pPlot, m_settings.nPlotSide,
                         m_settings.bCountPlot, tr("Count &plot"), viewMenu);
  m_pFiledDock = MakeDock(frame, tr("Filed protocols"), "filedProtocolsDock", m_pFiled,
                          m_settings.nFiledSide, m_settings.bFiledProtocols,
                          tr("&Filed protocols"), viewMenu);
  // Room enough for the plot's axes and for the list's six columns.
  frame.resizeDocks({m_pPlotDock}, {260}, Qt::Vertical);
  frame.resizeDocks({m_pFiledDock}, {460}, Qt::Horizontal);
  m_pPlotDock->toggleViewAction()->setStatusTip(tr("Show or hide the count plot"));
  m_pFiledDock->toggleViewAction()->setStatusTip(tr("Show or hide the list of filed protocols"));

  // Connected after the docks are placed and shown, so that the setup above does not write over
  // the settings it was read from.
  Follow(m_pPlotDock, m_settings.bCountPlot, m_settings.nPlotSide);
  Follow(m_pFiledDock, m_settings.bFiledProtocols, m_settings.nFiledSide);
  connect(m_pPlot, &CountPlotPanel::AxisChanged, this, [this](bool logarithmic) {
    m_settings.nPlotAxis = logarithmic ? PanelSettings::kLogarithmic : PanelSettings::kLinear;
    Save();
  });
}

// Nothing to delete here, as the frame owns the docks and they own the panels.
PanelDocks::~PanelDocks() = default;

// The handlers keep the references after this call returns, so shown and side must be fields of
// m_settings, never locals. With this object as context, the connections end when it is destroyed.
void PanelDocks::Follow(QDockWidget* dock, bool& shown, int& side) {
  connect(dock->toggleViewAction(), &QAction::toggled, this, [this, &shown](bool now) {
    shown = now;
    Save();
  });
  connect(dock, &QDockWidget::dockLocationChanged, this, [this, &side](Qt::DockWidgetArea area) {
    // The old side goes in as well, for the case where the new area names none.
    side = SideOf(area, side);
    Save();
  });
}

// A failed write is not reported; the change stays in m_settings and goes out with the next Save.
void PanelDocks::Save() {
  // Only what the user changes in the window: a frame that is going (or not yet shown) hides
  // its docks without anyone asking for it.
  if (!m_frame.isVisible()) return;
  (void)m_settings.Write(m_app.Profile());
}
