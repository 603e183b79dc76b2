#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "events/ProgramEvents.h"
#include "metrics/MetricsFigures.h"

class COutputQueue;
class IFileSystem;

// Seconds since 1970 (UTC), behind a seam: the metrics' time stamps are Unix time, which the
// local-time clock does not give.
using UnixClock = std::function<std::int64_t()>;
[[nodiscard]] std::int64_t SystemUnixSeconds();

// The metrics file for the lab's monitoring (node_exporter's textfile collector): a listener
// of the program's events that keeps the figures (MetricsFigures.h says what each one means)
// and writes them as a whole file.
//
// It listens from its construction, so the figures count from the program's start; it writes
// only once Start() named the file. The front end calls Write() every 10 s (the file's age
// then says the program is alive) and soon after a change: the change listener is called once
// when a figure changes after a write, so a front end that schedules one Write() for it writes
// at most once per turn of its event loop, however many events that turn had. Stop() writes the
// last file, with quorvix_up 0.
//
// Each write replaces the file whole: a new temporary file beside it (CreateTemporary) is
// written and renamed over it, so a reader sees the old file or the new one, never a part.
// Neither the file nor its folder is synced: the file is rewritten every few seconds, the next
// write mends what a power cut left, and a sync per change would compete with the syncs of the
// data. The counter label is the file's name without its folder, its ".prom" and a leading
// "quorvix-" (quorvix-lab1.prom: counter="lab1").
class MetricsFile final : private IProgramObserver {
 public:
  using ChangeCall = std::function<void()>;
  using NoticeCall = std::function<void(const std::string& text)>;

  MetricsFile(ProgramEvents& events, IFileSystem& files, const COutputQueue& output,
              UnixClock now = SystemUnixSeconds);
  ~MetricsFile() override;
  MetricsFile(const MetricsFile&) = delete;
  MetricsFile& operator=(const MetricsFile&) = delete;

  // Begins writing at `path` ("": no metrics, nothing happens): the temporary files a killed
  // writer left beside it are removed and the first file is written.
  void Start(const std::string& path);
  [[nodiscard]] bool IsStarted() const { return !m_path.empty() && !m_bStopped; }
  [[nodiscard]] const std::string& Path() const { return m_path; }
  // Writes the file now; false when not started or the write failed (the old file stays, and
  // the first failure after a success is told to the notice, as is the next success).
  bool Write();
  // The last write, with quorvix_up 0; no write follows it.
  void Stop();

  void SetChangeListener(ChangeCall onChange) { m_onChange = std::move(onChange); }
  void SetNotice(NoticeCall notice) { m_notice = std::move(notice); }

  // The figures now (the waiting lines read from the output queue) and their text.
  [[nodiscard]] MetricsFigures Figures() const;
  [[nodiscard]] std::string Text() const { return RenderMetrics(Figures()); }

  // The counter label for a metrics file at `path`.
  [[nodiscard]] static std::string CounterLabelOf(const std::string& path);

 private:
  void OnEvent(const ProgramEvent& event) override;
  void Changed();
  void Tell(const std::string& text);

  ProgramEvents& m_events;
  IFileSystem& m_files;
  const COutputQueue& m_output;
  UnixClock m_now;
  MetricsFigures m_figures;
  std::string m_path;
  bool m_bStopped = false;
  bool m_bChanged = false;  // a figure changed since the last write
  bool m_bFailing = false;  // the last write failed (told once)
  ChangeCall m_onChange;
  NoticeCall m_notice;
};
