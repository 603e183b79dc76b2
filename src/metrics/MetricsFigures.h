#pragma once

#include <array>
#include <cstdint>
#include <string>

// The figures of the metrics file and their text, in the Prometheus text exposition format
// 0.0.4 that node_exporter's textfile collector reads. Every sample carries the label
// counter="<name>", so the files of several counters in one folder never collide.
//
// The samples, in the order of the file (each with its # HELP and # TYPE lines):
//
//   quorvix_up                          gauge    1 while the program runs; 0 in the last write
//                                                at a clean stop (a crash leaves 1 behind: the
//                                                file's age, node_textfile_mtime_seconds, says
//                                                it is stale)
//   quorvix_online                      gauge    1 while online with the device open
//   quorvix_device_lost                 gauge    1 while online in intent but the device is gone
//                                                and reopened every second
//   quorvix_start_time_seconds          gauge    Unix time the program started
//   quorvix_last_line_timestamp_seconds gauge    Unix time of the last line received; 0: none yet
//   quorvix_lines_received_total        counter  lines received and handed to the document
//   quorvix_protocols_filed_total       counter  protocols that ended, by format="plain",
//                                                "excel", "multicalc", "multicalc-dual"
//   quorvix_transmission_errors_total   counter  damaged characters (parity, framing, overrun)
//   quorvix_output_faults_total         counter  outages begun: writing a file began to fail
//                                                with an error that passes (a full disk), once
//                                                per outage of a file
//   quorvix_output_lost_lines_total     counter  lines that never reached their file (an error
//                                                that does not pass, a full backlog, a stop)
//   quorvix_output_waiting_lines        gauge    lines of files in an outage, waiting for the disk
//   quorvix_output_stalled              gauge    1 while lines wait for the disk (an outage lasts)
//   quorvix_silent                      gauge    1 from "counter silent" in mid-protocol until its
//                                                next line (or the protocol's end, or offline)
//   quorvix_idle                        gauge    1 from "counter idle" (online, no protocol) until
//                                                a protocol starts or the program goes offline
//   quorvix_build_info                  gauge    always 1, with version="<the program's version>"
//
// No name holds "_counter_": Prometheus' linter (promtool check metrics) takes it for the type.
struct MetricsFigures {
  static constexpr int kFormats = 4;  // OutputFormat 0..3
  // The label values of the formats, in OutputFormat order.
  static constexpr std::array<const char*, kFormats> kFormatLabels = {"plain", "excel", "multicalc",
                                                                      "multicalc-dual"};

  std::string counter;  // the value of the counter label
  std::string version;  // the value of quorvix_build_info's version label
  bool up = true;
  bool online = false;
  bool deviceLost = false;
  bool stalled = false;
  bool silent = false;
  bool idle = false;
  std::int64_t startTime = 0;     // seconds since 1970 (UTC)
  std::int64_t lastLineTime = 0;  // seconds since 1970 (UTC); 0: no line yet
  std::uint64_t lines = 0;
  std::array<std::uint64_t, kFormats> protocols{};
  std::uint64_t transmissionErrors = 0;
  std::uint64_t outputFaults = 0;
  std::uint64_t lostLines = 0;
  std::uint64_t waitingLines = 0;
};

// The whole file: every sample above, each line ending in '\n'.
[[nodiscard]] std::string RenderMetrics(const MetricsFigures& figures);

// A label value as the text format writes it between its quotes: backslash, double quote and
// line feed escaped.
[[nodiscard]] std::string EscapeLabelValue(const std::string& value);
