/*
 * Keeps the metrics figures up to date from the program's events and writes them to a file on
 * request. OnEvent changes m_figures and ends in Changed, which calls the change listener; Write
 * then renders a snapshot from Figures and replaces the file. The waiting lines are not tracked by
 * events but read from the output queue for each snapshot. Events count before Start too, while
 * writing is possible only between Start and Stop.
 */
#include "metrics/MetricsFile.h"

#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>

#include "output/COutputQueue.h"
#include "platform/FileSystem.h"

std::int64_t SystemUnixSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

MetricsFile::MetricsFile(ProgramEvents& events, IFileSystem& files, const COutputQueue& output,
                         UnixClock now)
    : m_events(events), m_files(files), m_output(output), m_now(std::move(now)) {
  m_figures.version = QUORVIX_VERSION;
  m_figures.startTime = m_now();
  // Subscribed last, when the clock and the first figures are set, so an event finds the object
  // ready.
  m_events.Subscribe(this);
}

MetricsFile::~MetricsFile() { m_events.Unsubscribe(this); }

std::string MetricsFile::CounterLabelOf(const std::string& path) {
  std::string name(FileNameOf(path));
  constexpr std::string_view kSuffix = ".prom";
  constexpr std::string_view kPrefix = "quorvix-";
  // Both tests ask for a longer name than the part they cut, so neither can leave it empty:
  // ".prom" stays ".prom", and "quorvix-.prom" gives "quorvix-". The fallback is for a path
  // without a file name.
  if (name.size() > kSuffix.size() &&
      name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0) {
    name.resize(name.size() - kSuffix.size());
  }
  if (name.size() > kPrefix.size() && name.compare(0, kPrefix.size(), kPrefix) == 0) {
    name.erase(0, kPrefix.size());
  }
  return name.empty() ? "quorvix" : name;
}

void MetricsFile::Start(const std::string& path) {
  if (path.empty() || IsStarted()) return;
  m_path = path;
  m_figures.counter = CounterLabelOf(path);
  (void)RemoveTemporaryLeftOvers(m_files, m_path);
  (void)Write();
}

MetricsFigures MetricsFile::Figures() const {
  // Added up in a copy, so the sum starts from 0 at each call: outages of 3 and 5 lines give 8,
  // and the next call does not count them again.
  MetricsFigures figures = m_figures;
  for (const COutputQueue::Outage& outage : m_output.Outages()) {
    figures.waitingLines += outage.lines;
    figures.stalled = true;
  }
  return figures;
}

bool MetricsFile::Write() {
  if (!IsStarted()) return false;
  const std::string text = Text();
  // Cleared even if the write then fails, so the next change calls the listener again; the figures
  // stay in memory and go out with the next write that succeeds.
  m_bChanged = false;
  int error = 0;
  if (WriteFileAtomically(m_files, m_path, text, LinkAtPath::kReplaceLink, &error,
                          Replacement::kUnsynced)) {
    if (m_bFailing) Tell("The metrics file " + m_path + " is written again.");
    m_bFailing = false;
    return true;
  }
  // Told only on the step from working to failing; m_bFailing keeps repeated failures quiet.
  if (!m_bFailing) {
    Tell("The metrics file " + m_path + " cannot be written: " +
         (error > 0 ? std::strerror(error) : "unknown error"));
  }
  m_bFailing = true;
  return false;
}

void MetricsFile::Stop() {
  if (!IsStarted()) return;
  m_figures.up = false;
  m_figures.online = false;
  m_figures.deviceLost = false;
  (void)Write();
  // Set after the last write, because Write refuses once IsStarted is false.
  m_bStopped = true;
}

void MetricsFile::Tell(const std::string& text) {
  if (m_notice) m_notice(text);
}

void MetricsFile::Changed() {
  // The listener is called for the first change only, until Write clears the flag: 20 lines in a
  // row give one call. Before Start the flag is set without a call, and the first write in Start
  // clears it.
  if (m_bChanged) return;
  m_bChanged = true;
  if (IsStarted() && m_onChange) m_onChange();
}

void MetricsFile::OnEvent(const ProgramEvent& event) {
  MetricsFigures& f = m_figures;
  switch (event.kind) {
    case EventKind::kOnline:
    case EventKind::kDeviceBack:
      f.online = true;
      f.deviceLost = false;
      break;
    case EventKind::kDeviceLost:
      f.online = false;
      f.deviceLost = true;
      break;
    case EventKind::kPortClosed:
    case EventKind::kOffline:
      f.online = false;
      f.deviceLost = false;
      f.silent = false;
      f.idle = false;
      break;
    case EventKind::kProtocolStarted: f.idle = false; break;
    case EventKind::kProtocolFinished:
      // The format is used as an index, so one outside 0..3 is not counted; the protocol's end
      // still clears `silent`.
      if (event.format >= 0 && event.format < MetricsFigures::kFormats) {
        ++f.protocols[static_cast<std::size_t>(event.format)];
      }
      f.silent = false;
      break;
    case EventKind::kLineFiled:
      ++f.lines;
      f.lastLineTime = m_now();
      break;
    case EventKind::kTransmissionError: ++f.transmissionErrors; break;
    case EventKind::kOutputFaultStarted: ++f.outputFaults; break;
    // These three events share one sum: each adds the lines it reports as lost, which may be 0.
    case EventKind::kOutputFaultEnded:
    case EventKind::kOutputLost:
    case EventKind::kBacklogDropped: f.lostLines += event.lines; break;
    case EventKind::kCounterSilent: f.silent = true; break;
    case EventKind::kCounterResumed: f.silent = false; break;
    case EventKind::kCounterIdle: f.idle = true; break;
    // No figure is touched, but `break` still leads to Changed, so a new file with the queue's
    // current numbers is asked for; kinds under `default` return without that.
    case EventKind::kFaultsChanged:
    case EventKind::kBacklogChanged: break;  // the waiting lines, read from the queue
    default: return;
  }
  Changed();
}
