#pragma once

#include <QWidget>

#include <functional>
#include <string_view>

#include "document/CountPoints.h"
#include "events/ProgramEvents.h"

class CountPlotWidget;
class QComboBox;
class QLabel;
class QPushButton;

// The count plot panel: the plot of the running protocol with its axis choice and the saving
// of the picture (PNG or SVG) and of the points (CSV). It listens to the program's events: fed
// by each line the document handles (kLineFiled), emptied with the monitor by every new
// document (kNewDocument).
class CountPlotPanel final : public QWidget, private IProgramObserver {
  Q_OBJECT
 public:
  explicit CountPlotPanel(ProgramEvents& events, QWidget* parent = nullptr);
  ~CountPlotPanel() override;
  CountPlotPanel(const CountPlotPanel&) = delete;
  CountPlotPanel& operator=(const CountPlotPanel&) = delete;

  // A new document: no points.
  void Clear();
  // A line the document handled, as received.
  void OnLineReceived(std::string_view line);

  void SetLogarithmic(bool bLogarithmic);
  [[nodiscard]] bool IsLogarithmic() const;
  [[nodiscard]] const CountPoints& Points() const { return m_points; }
  [[nodiscard]] CountPlotWidget* Plot() const { return m_pPlot; }

  // Saves the plot as it is shown: SVG when the name ends ".svg", else PNG. False on failure.
  bool SaveImage(const QString& path) const;
  // Saves the points as CSV. False on failure.
  bool SavePoints(const QString& path) const;

  // Where the save buttons ask for a file name (a test answers instead of the dialog).
  using AskFileName = std::function<QString(const QString& caption, const QString& filter)>;
  void SetAskFileName(AskFileName ask) { m_ask = std::move(ask); }

 signals:
  void AxisChanged(bool bLogarithmic);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void UpdateCount();
  void OnSaveImage();
  void OnSavePoints();

  void OnEvent(const ProgramEvent& event) override;

  ProgramEvents& m_events;
  CountPoints m_points;
  CountPlotWidget* m_pPlot = nullptr;
  QComboBox* m_pAxis = nullptr;
  QLabel* m_pCount = nullptr;
  QPushButton* m_pSaveImage = nullptr;
  QPushButton* m_pSavePoints = nullptr;
  bool m_bCountShown = true;  // the count and the save buttons show the points held
  AskFileName m_ask;
};
