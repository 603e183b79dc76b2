#include "driver/QtStallWatch.h"

#include <chrono>

#include "app/CQuorvixApp.h"

namespace {

constexpr int kLookMs = 500;

}  // namespace

QtStallWatch::QtStallWatch(DiskWriter& writer, CQuorvixApp& app, QObject* parent)
    : QObject(parent), m_writer(writer), m_app(app) {
  m_timer.setInterval(kLookMs);
  connect(&m_timer, &QTimer::timeout, this, [this] { Check(); });
  // Inside a file-system call: only the timer starts, the application hears of it later.
  m_writer.SetOnUnanswered([this] {
    if (!m_timer.isActive()) m_timer.start();
  });
  // On the writer thread.
  m_writer.SetOnAnswered(
      [this] { QMetaObject::invokeMethod(this, [this] { Check(); }, Qt::QueuedConnection); });
  m_app.SetDiskWait([this] { WaitForDisk(); }, [this] { BypassDisk(); });
}

QtStallWatch::~QtStallWatch() {
  m_app.SetDiskWait({}, {});
  m_writer.SetOnAnswered({});
  m_writer.SetOnUnanswered({});
}

void QtStallWatch::Check() {
  const auto hung = m_writer.Hung();
  if (hung) {
    if (!m_timer.isActive()) m_timer.start();
    if (!m_bTold && DiskWriter::Clock::now() - hung->since >= std::chrono::seconds(kStallSeconds)) {
      m_bTold = true;
      m_strPath = hung->path;
      m_since = hung->since;
      m_app.NoteOutputStalled(m_strPath);
    }
    return;
  }
  m_timer.stop();
  if (m_bTold) {
    m_bTold = false;
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(DiskWriter::Clock::now() - m_since);
    m_app.NoteOutputAnswered(m_strPath, static_cast<long>(seconds.count()));
  } else {
    // A short wait: what waits goes to the disk now rather than at the next retry.
    m_app.RetryBacklog();
  }
}

void QtStallWatch::WaitForDisk() {
  const auto hung = m_writer.Hung();
  if (hung) (void)m_writer.WaitForAnswer(hung->since + std::chrono::seconds(kStallSeconds));
}

void QtStallWatch::BypassDisk() {
  if (m_writer.Hung()) (void)m_writer.OpenSecondLane();
}
