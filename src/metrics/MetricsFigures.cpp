/*
 * Turns a MetricsFigures into the text of the metrics file. RenderMetrics walks through the
 * figures in a fixed order and feeds a Renderer, which appends to one string: Metric writes the
 * header lines and remembers the name, and the Sample calls after it write values under that name.
 * Take hands the finished text out at the end. Nothing is read from outside the struct, so equal
 * figures give equal text.
 */
#include "metrics/MetricsFigures.h"

#include <cstddef>

namespace {

// One metric: its # HELP and # TYPE lines and a sample for each set of extra labels.
class Renderer {
 public:
  // The counter label is escaped and put together once, since it goes into each sample unchanged.
  explicit Renderer(const MetricsFigures& figures)
      : m_counter("counter=\"" + EscapeLabelValue(figures.counter) + "\"") {}

  // Name and help are written as they are, so a help text must hold no backslash or line feed: a
  // line feed would break the comment line in two.
  void Metric(const char* name, const char* type, const char* help) {
    m_text += "# HELP ";
    m_text += name;
    m_text += ' ';
    m_text += help;
    m_text += "\n# TYPE ";
    m_text += name;
    m_text += ' ';
    m_text += type;
    m_text += '\n';
    // Kept for the samples that follow, so Metric has to come before its Sample calls.
    m_name = name;
  }
  // A sample of the metric named last; `labels` more labels, "" for none.
  void Sample(const std::string& labels, const std::string& value) {
    // With counter "lab1", metric quorvix_online and value "1" this gives
    // quorvix_online{counter="lab1"} 1; further labels follow the counter after a comma.
    m_text += m_name;
    m_text += '{';
    m_text += m_counter;
    if (!labels.empty()) {
      m_text += ',';
      m_text += labels;
    }
    m_text += "} ";
    m_text += value;
    m_text += '\n';
  }
  void Sample(const std::string& value) { Sample("", value); }

  // Moves the text out, so it is the last call on a Renderer.
  [[nodiscard]] std::string Take() { return std::move(m_text); }

 private:
  std::string m_counter;
  std::string m_name;
  std::string m_text;
};

std::string Flag(bool on) { return on ? "1" : "0"; }

}  // namespace

// Goes over the input once and never looks at its own output, so the backslashes it adds are not
// escaped again: a"b becomes a\"b, and a single backslash becomes two.
std::string EscapeLabelValue(const std::string& value) {
  std::string escaped;
  // A lower bound only: each escaped character takes two places, and the string grows if it must.
  escaped.reserve(value.size());
  for (const char c : value) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '"') {
      escaped += "\\\"";
    } else if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string RenderMetrics(const MetricsFigures& f) {
  Renderer r(f);
  r.Metric("quorvix_up", "gauge",
           "1 while the program runs; 0 written at a clean stop.");
  r.Sample(Flag(f.up));
  r.Metric("quorvix_online", "gauge", "1 while online with the counter's device open.");
  r.Sample(Flag(f.online));
  r.Metric("quorvix_device_lost", "gauge",
           "1 while the device is gone in mid-session and reopened every second.");
  r.Sample(Flag(f.deviceLost));
  r.Metric("quorvix_start_time_seconds", "gauge",
           "Start time of the program, seconds since the Unix epoch.");
  r.Sample(std::to_string(f.startTime));
  r.Metric("quorvix_last_line_timestamp_seconds", "gauge",
           "Time of the last line received from the counter, seconds since the Unix epoch; 0 "
           "when none came yet.");
  r.Sample(std::to_string(f.lastLineTime));
  r.Metric("quorvix_lines_received_total", "counter", "Lines received from the counter.");
  r.Sample(std::to_string(f.lines));
  r.Metric("quorvix_protocols_filed_total", "counter",
           "Counting protocols that ended, by output format.");
  // One header for the whole group, then a sample per format. A format with no protocols yet is
  // written as 0, so its series exists from the first file on. The labels are plain constants and
  // need no escaping.
  for (std::size_t i = 0; i < f.protocols.size(); ++i) {
    r.Sample(std::string("format=\"") + MetricsFigures::kFormatLabels[i] + "\"",
             std::to_string(f.protocols[i]));
  }
  r.Metric("quorvix_transmission_errors_total", "counter",
           "Characters received damaged (parity, framing or overrun errors).");
  r.Sample(std::to_string(f.transmissionErrors));
  r.Metric("quorvix_output_faults_total", "counter",
           "Times writing an output file began to fail with an error that passes (a full disk, "
           "a read-only file system); its lines wait meanwhile.");
  r.Sample(std::to_string(f.outputFaults));
  r.Metric("quorvix_output_lost_lines_total", "counter",
           "Lines that never reached their output file.");
  r.Sample(std::to_string(f.lostLines));
  r.Metric("quorvix_output_waiting_lines", "gauge", "Lines waiting for the disk.");
  r.Sample(std::to_string(f.waitingLines));
  r.Metric("quorvix_output_stalled", "gauge", "1 while lines wait for the disk.");
  r.Sample(Flag(f.stalled));
  r.Metric("quorvix_silent", "gauge",
           "1 while the counter is silent in the middle of a protocol ([Watch] SilentMinutes).");
  r.Sample(Flag(f.silent));
  r.Metric("quorvix_idle", "gauge",
           "1 while online with no protocol for [Watch] IdleHours.");
  r.Sample(Flag(f.idle));
  r.Metric("quorvix_build_info", "gauge", "Always 1; the version of the program in its label.");
  // The information is in the label, and the value is a constant 1. The version is escaped like
  // the counter name because it comes in as free text.
  r.Sample("version=\"" + EscapeLabelValue(f.version) + "\"", "1");
  return r.Take();
}
