/*
 * Takes each handled line into m_points, tells the plot that the points have changed, and writes
 * the picture or the points to a file on request. The plot reads m_points itself, so the store is
 * always changed first and PointsAdded called after it. The combo box holds the axis choice: a
 * click and SetLogarithmic both end in its index signal, which sets the plot and emits
 * AxisChanged. The save buttons get a path from m_ask and report a failure, while SaveImage and
 * SavePoints only return false.
 */
#include "frame/CountPlotPanel.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QVBoxLayout>

#include "dialogs/PlainText.h"
#include "frame/CountPlotWidget.h"

CountPlotPanel::CountPlotPanel(ProgramEvents& events, QWidget* parent)
    : QWidget(parent), m_events(events) {
  setObjectName(QStringLiteral("countPlotPanel"));
  m_pPlot = new CountPlotWidget(m_points, this);
  m_pAxis = new QComboBox(this);
  m_pAxis->setObjectName(QStringLiteral("plotAxis"));
  m_pAxis->addItems({tr("Linear"), tr("Logarithmic")});
  m_pAxis->setToolTip(tr("The value axis"));
  m_pCount = new QLabel(this);
  m_pCount->setObjectName(QStringLiteral("plotCount"));
  m_pSaveImage = new QPushButton(tr("Save &image..."), this);
  m_pSaveImage->setObjectName(QStringLiteral("plotSaveImage"));
  m_pSavePoints = new QPushButton(tr("Save p&oints..."), this);
  m_pSavePoints->setObjectName(QStringLiteral("plotSavePoints"));

  auto* bar = new QHBoxLayout;
  bar->addWidget(new QLabel(tr("Axis:"), this));
  bar->addWidget(m_pAxis);
  bar->addWidget(m_pCount, 1);
  bar->addWidget(m_pSaveImage);
  bar->addWidget(m_pSavePoints);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addLayout(bar);
  layout->addWidget(m_pPlot, 1);

  // Connected after addItems, because filling an empty combo box moves its index from -1 to 0 and
  // would emit AxisChanged during construction.
  connect(m_pAxis, &QComboBox::currentIndexChanged, this, [this](int index) {
    m_pPlot->SetLogarithmic(index == 1);
    emit AxisChanged(index == 1);
  });
  connect(m_pSaveImage, &QPushButton::clicked, this, &CountPlotPanel::OnSaveImage);
  connect(m_pSavePoints, &QPushButton::clicked, this, &CountPlotPanel::OnSavePoints);
  m_ask = [this](const QString& caption, const QString& filter) {
    return QFileDialog::getSaveFileName(this, caption, QString(), filter);
  };
  // Subscribed only once the plot and the label exist, as OnEvent reaches both.
  m_events.Subscribe(this);
  UpdateCount();
}

// Uses the m_events reference, so the ProgramEvents object must outlive the panel.
CountPlotPanel::~CountPlotPanel() { m_events.Unsubscribe(this); }

void CountPlotPanel::OnEvent(const ProgramEvent& event) {
  if (event.kind == EventKind::kLineFiled) {
    OnLineReceived(event.text);
  } else if (event.kind == EventKind::kNewDocument) {
    Clear();
  }
}

void CountPlotPanel::Clear() {
  m_points.Clear();
  // Serves for emptying too: the plot compares the store with what it last drew and redraws whole
  // when points have gone.
  m_pPlot->PointsAdded();
  UpdateCount();
}

void CountPlotPanel::OnLineReceived(std::string_view line) {
  if (!m_points.AddLine(line)) return;
  m_pPlot->PointsAdded();
  // A hidden panel counts the points and shows their number once it is shown.
  if (isVisible()) UpdateCount();
  else m_bCountShown = false;
}

void CountPlotPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!m_bCountShown) UpdateCount();
}

void CountPlotPanel::SetLogarithmic(bool bLogarithmic) {
  // Setting the index already current emits nothing, so AxisChanged comes only with a real change.
  m_pAxis->setCurrentIndex(bLogarithmic ? 1 : 0);
}

bool CountPlotPanel::IsLogarithmic() const { return m_pAxis->currentIndex() == 1; }

void CountPlotPanel::UpdateCount() {
  m_bCountShown = true;
  // Dropped points stay in the total: 5 held and 3 dropped show as "8 points".
  const std::size_t n = m_points.Size() + m_points.Dropped();
  m_pCount->setText(n == 1 ? tr("1 point") : tr("%1 points").arg(n));
  m_pSaveImage->setEnabled(n > 0);
  m_pSavePoints->setEnabled(n > 0);
}

bool CountPlotPanel::SaveImage(const QString& path) const {
  // A plot that has no size yet is drawn at its size hint.
  const QSize size = m_pPlot->size().isEmpty() ? m_pPlot->sizeHint() : m_pPlot->size();
  if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
    QSvgGenerator svg;
    svg.setFileName(path);
    svg.setSize(size);
    // A view box equal to the size makes one SVG unit one pixel of the coordinates Render uses.
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setTitle(tr("Count plot"));
    QPainter painter;
    if (!painter.begin(&svg)) return false;
    m_pPlot->Render(painter, size);
    return painter.end();
  }
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  // The new image has undefined contents, but Render first fills the whole area white.
  m_pPlot->Render(painter, size);
  painter.end();
  return image.save(path, "PNG");
}

bool CountPlotPanel::SavePoints(const QString& path) const {
  // QSaveFile writes to a temporary file and replaces the target in commit, so a failed write
  // leaves an earlier file as it was.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  const std::string csv = m_points.CsvText();
  if (file.write(csv.data(), static_cast<qint64>(csv.size())) != static_cast<qint64>(csv.size())) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

void CountPlotPanel::OnSaveImage() {
  QString path = m_ask(tr("Save the count plot"), tr("PNG image (*.png);;SVG drawing (*.svg)"));
  // An empty path means the dialog was cancelled, which is no failure and gives no message.
  if (path.isEmpty()) return;
  // "run" becomes "run.png", while "run.svg" stays and makes SaveImage write SVG.
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".png");
  if (!SaveImage(path)) {
    PlainMessageBox(this, QMessageBox::Warning, tr("Count plot"),
                    tr("The plot could not be saved as %1.").arg(path));
  }
}

void CountPlotPanel::OnSavePoints() {
  QString path = m_ask(tr("Save the points"), tr("CSV file (*.csv)"));
  if (path.isEmpty()) return;
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".csv");
  if (!SavePoints(path)) {
    PlainMessageBox(this, QMessageBox::Warning, tr("Count plot"),
                    tr("The points could not be saved as %1.").arg(path));
  }
}
