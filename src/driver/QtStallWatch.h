#pragma once

#include <QObject>
#include <QTimer>

#include <string>

#include "platform/DiskWriter.h"

class CQuorvixApp;

// Tells the application of a disk that does not answer its writer thread: from the moment a
// call is not answered in time it looks twice a second; a call unanswered for 10 s is told
// (NoteOutputStalled), and so is its answer (NoteOutputAnswered). Offline and a stop wait at
// most until the call is 10 s old before what waits is saved beside the profile on a second
// writer thread.
class QtStallWatch final : public QObject {
  Q_OBJECT
 public:
  static constexpr int kStallSeconds = 10;

  QtStallWatch(DiskWriter& writer, CQuorvixApp& app, QObject* parent = nullptr);
  ~QtStallWatch() override;
  QtStallWatch(const QtStallWatch&) = delete;
  QtStallWatch& operator=(const QtStallWatch&) = delete;

 private:
  void Check();
  void WaitForDisk();
  void BypassDisk();

  DiskWriter& m_writer;
  CQuorvixApp& m_app;
  QTimer m_timer;
  bool m_bTold = false;
  std::string m_strPath;             // of the call told
  DiskWriter::Clock::time_point m_since;
};
