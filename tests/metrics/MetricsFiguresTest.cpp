// The text of the metrics file: every sample with its HELP and TYPE, in the text format that
// node_exporter's textfile collector reads.
#include "metrics/MetricsFigures.h"

#include <gtest/gtest.h>

#include <string>

#include "support/TestFiles.h"

namespace {

// Compares the complete text, so the order of the metrics, the HELP wording and the blanks are all
// fixed here. A change to RenderMetrics that alters one byte needs the same change in the expected
// text.
TEST(MetricsFigures, TheWholeFileByteForByte) {
  MetricsFigures f;
  f.counter = "lab1";
  f.version = "1.0.0";
  // The flags are a mix, so both forms are seen: up, online, stalled and silent print as 1,
  // deviceLost and idle as 0.
  f.up = true;
  f.online = true;
  f.deviceLost = false;
  f.stalled = true;
  f.silent = true;
  f.idle = false;
  // Both times are whole seconds and must print with all their digits, without an exponent or a
  // fraction. They lie 3731 s apart, so a swap of the two would show.
  f.startTime = 1766653200;
  f.lastLineTime = 1766656931;
  f.lines = 1234;
  // The position in the array selects the format label: 7 is plain, 0 excel, 2 multicalc and 1
  // multicalc-dual. A count of 0 still gets its sample line.
  f.protocols = {7, 0, 2, 1};
  // These four figures differ from one another, so a value printed under a neighbour's name fails
  // the comparison.
  f.transmissionErrors = 3;
  f.outputFaults = 1;
  f.lostLines = 5;
  f.waitingLines = 40;
  // Adjacent literals join into one string; a HELP text split over two of them is a single line in
  // the file, as only \n ends a line. The four protocol samples share one HELP and one TYPE line.
  const std::string expected =
      "# HELP quorvix_up 1 while the program runs; 0 written at a clean stop.\n"
      "# TYPE quorvix_up gauge\n"
      "quorvix_up{counter=\"lab1\"} 1\n"
      "# HELP quorvix_online 1 while online with the counter's device open.\n"
      "# TYPE quorvix_online gauge\n"
      "quorvix_online{counter=\"lab1\"} 1\n"
      "# HELP quorvix_device_lost 1 while the device is gone in mid-session and reopened every "
      "second.\n"
      "# TYPE quorvix_device_lost gauge\n"
      "quorvix_device_lost{counter=\"lab1\"} 0\n"
      "# HELP quorvix_start_time_seconds Start time of the program, seconds since the Unix epoch.\n"
      "# TYPE quorvix_start_time_seconds gauge\n"
      "quorvix_start_time_seconds{counter=\"lab1\"} 1766653200\n"
      "# HELP quorvix_last_line_timestamp_seconds Time of the last line received from the "
      "counter, seconds since the Unix epoch; 0 when none came yet.\n"
      "# TYPE quorvix_last_line_timestamp_seconds gauge\n"
      "quorvix_last_line_timestamp_seconds{counter=\"lab1\"} 1766656931\n"
      "# HELP quorvix_lines_received_total Lines received from the counter.\n"
      "# TYPE quorvix_lines_received_total counter\n"
      "quorvix_lines_received_total{counter=\"lab1\"} 1234\n"
      "# HELP quorvix_protocols_filed_total Counting protocols that ended, by output format.\n"
      "# TYPE quorvix_protocols_filed_total counter\n"
      "quorvix_protocols_filed_total{counter=\"lab1\",format=\"plain\"} 7\n"
      "quorvix_protocols_filed_total{counter=\"lab1\",format=\"excel\"} 0\n"
      "quorvix_protocols_filed_total{counter=\"lab1\",format=\"multicalc\"} 2\n"
      "quorvix_protocols_filed_total{counter=\"lab1\",format=\"multicalc-dual\"} 1\n"
      "# HELP quorvix_transmission_errors_total Characters received damaged (parity, framing or "
      "overrun errors).\n"
      "# TYPE quorvix_transmission_errors_total counter\n"
      "quorvix_transmission_errors_total{counter=\"lab1\"} 3\n"
      "# HELP quorvix_output_faults_total Times writing an output file began to fail with an "
      "error that passes (a full disk, a read-only file system); its lines wait meanwhile.\n"
      "# TYPE quorvix_output_faults_total counter\n"
      "quorvix_output_faults_total{counter=\"lab1\"} 1\n"
      "# HELP quorvix_output_lost_lines_total Lines that never reached their output file.\n"
      "# TYPE quorvix_output_lost_lines_total counter\n"
      "quorvix_output_lost_lines_total{counter=\"lab1\"} 5\n"
      "# HELP quorvix_output_waiting_lines Lines waiting for the disk.\n"
      "# TYPE quorvix_output_waiting_lines gauge\n"
      "quorvix_output_waiting_lines{counter=\"lab1\"} 40\n"
      "# HELP quorvix_output_stalled 1 while lines wait for the disk.\n"
      "# TYPE quorvix_output_stalled gauge\n"
      "quorvix_output_stalled{counter=\"lab1\"} 1\n"
      "# HELP quorvix_silent 1 while the counter is silent in the middle of a protocol "
      "([Watch] SilentMinutes).\n"
      "# TYPE quorvix_silent gauge\n"
      "quorvix_silent{counter=\"lab1\"} 1\n"
      "# HELP quorvix_idle 1 while online with no protocol for [Watch] IdleHours.\n"
      "# TYPE quorvix_idle gauge\n"
      "quorvix_idle{counter=\"lab1\"} 0\n"
      "# HELP quorvix_build_info Always 1; the version of the program in its label.\n"
      "# TYPE quorvix_build_info gauge\n"
      "quorvix_build_info{counter=\"lab1\",version=\"1.0.0\"} 1\n";
  EXPECT_TRUE(BytesEqual(expected, RenderMetrics(f)));
}

TEST(MetricsFigures, LabelValuesAreEscapedAndEveryOtherByteKept) {
  struct Case {
    const char* value;
    const char* escaped;
  };
  // Three bytes are escaped: the quote, the backslash and the line feed, which becomes a backslash
  // and an n. In the fifth case these three follow one another, and 3 bytes become 6. UTF-8 bytes,
  // braces, equals signs, commas and blanks pass unchanged, and an empty value stays empty.
  const Case cases[] = {
      {"lab1", "lab1"},
      {"a\"b", "a\\\"b"},
      {"a\\b", "a\\\\b"},
      {"a\nb", "a\\nb"},
      {"\\\"\n", "\\\\\\\"\\n"},
      {"Z\xC3\xA4hler {x}=1,y", "Z\xC3\xA4hler {x}=1,y"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeLabelValue(c.value), c.escaped) << c.value;

  // The second half shows that RenderMetrics does the escaping itself, so callers fill in raw
  // values. A raw line feed in the version would otherwise cut its sample line in two.
  MetricsFigures f;
  f.counter = "a\"b";
  f.version = "1\n2";
  const std::string text = RenderMetrics(f);
  // The up field is not set here, so the 1 in this sample is its default.
  EXPECT_NE(text.find("quorvix_up{counter=\"a\\\"b\"} 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("quorvix_build_info{counter=\"a\\\"b\",version=\"1\\n2\"} 1\n"), std::string::npos)
      << text;
}

}  // namespace
