// The metrics file as the lab's monitoring takes it: Prometheus' own linter reads it, the alert
// rules of the README pass Prometheus' rule checks and fire as they should, and node_exporter's
// textfile collector serves the files of two counters side by side. Each test skips itself
// where its tool is not installed (CI installs them: scripts/install-deps.sh --ci).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "metrics/MetricsFile.h"
#include "output/COutputQueue.h"
#include "platform/PosixFileSystem.h"
#include "support/TestFiles.h"

namespace {

using namespace std::chrono_literals;

bool Installed(const std::string& program) {
  return std::system(("command -v " + program + " > /dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command; its standard output and error, and its exit status.
int RunCommand(const std::string& command, std::string& output) {
  output.clear();
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// A metrics file as the program writes it, with every figure set.
void WriteMetrics(const std::string& path, std::uint64_t lines) {
  PosixFileSystem files;
  COutputQueue queue(files);
  ProgramEvents events;
  MetricsFile metrics(events, files, queue, [] { return std::int64_t{1766653200}; });
  metrics.Start(path);
  auto tell = [&](EventKind kind, int format = 0) {
    ProgramEvent event{kind};
    event.format = format;
    event.lines = 2;
    events.Publish(event);
  };
  tell(EventKind::kOnline);
  for (std::uint64_t i = 0; i < lines; ++i) tell(EventKind::kLineFiled);
  for (int format = 0; format < 4; ++format) tell(EventKind::kProtocolFinished, format);
  tell(EventKind::kTransmissionError);
  tell(EventKind::kOutputFaultStarted);
  tell(EventKind::kOutputFaultEnded);
  tell(EventKind::kCounterSilent);
  ASSERT_TRUE(metrics.Write());
}

TEST(MetricsTools, PromtoolFindsNothingToLintInTheFile) {
  if (!Installed("promtool")) GTEST_SKIP() << "promtool is not installed (Debian's prometheus)";
  TempDir dir;
  WriteMetrics(dir / "quorvix-lab1.prom", 12);
  std::string output;
  EXPECT_EQ(RunCommand("promtool check metrics < " + Quoted(dir / "quorvix-lab1.prom"), output), 0) << output;
  EXPECT_EQ(output, "");
}

// The YAML block of the README that holds the alert rules.
std::string ReadmeAlertRules() {
  const std::string readme = ReadFileBytes(QUORVIX_README);
  const std::string start = "```yaml\ngroups:\n";
  const std::size_t at = readme.find(start);
  if (at == std::string::npos) return "";
  const std::size_t begin = at + 8;
  const std::size_t end = readme.find("```", begin);
  return end == std::string::npos ? "" : readme.substr(begin, end - begin);
}

TEST(MetricsTools, TheReadmesAlertRulesPassPromtoolAndFireWhenTheyShould) {
  if (!Installed("promtool")) GTEST_SKIP() << "promtool is not installed (Debian's prometheus)";
  const std::string rules = ReadmeAlertRules();
  ASSERT_NE(rules, "") << "no ```yaml block with groups: in " << QUORVIX_README;
  TempDir dir;
  WriteFileBytes(dir / "quorvix.rules.yml", rules);
  std::string output;
  ASSERT_EQ(RunCommand("promtool check rules " + Quoted(dir / "quorvix.rules.yml"), output), 0) << output;

  // lab1 falls silent in mid-protocol; lab2's output waits for the disk for ten minutes, lab3's
  // for two only; lab4 was killed and its file lies there unchanged.
  WriteFileBytes(dir / "quorvix.test.yml", R"(rule_files:
  - quorvix.rules.yml
evaluation_interval: 1m
tests:
  - interval: 1m
    input_series:
      - series: 'quorvix_silent{counter="lab1",instance="h:9100",job="node"}'
        values: '0 0 1x30'
      - series: 'quorvix_output_stalled{counter="lab2",instance="h:9100",job="node"}'
        values: '0 1x30'
      - series: 'quorvix_output_waiting_lines{counter="lab2",instance="h:9100",job="node"}'
        values: '0 40x30'
      - series: 'quorvix_output_stalled{counter="lab3",instance="h:9100",job="node"}'
        values: '0 1 1 0x30'
      - series: 'quorvix_up{counter="lab4",instance="h:9100",job="node"}'
        values: '1x30'
      - series: 'node_textfile_mtime_seconds{file="/var/lib/prometheus/node-exporter/quorvix-lab4.prom",instance="h:9100",job="node"}'
        values: '0x30'
    alert_rule_test:
      - eval_time: 1m
        alertname: QuorvixCounterSilent
        exp_alerts: []
      - eval_time: 20m
        alertname: QuorvixCounterSilent
        exp_alerts:
          - exp_labels: {severity: warning, counter: lab1, instance: "h:9100", job: node}
            exp_annotations:
              summary: "Counter lab1 is silent in the middle of a protocol"
              description: "No line from counter lab1 for [Watch] SilentMinutes while a protocol runs."
      - eval_time: 20m
        alertname: QuorvixOutputStalled
        exp_alerts:
          - exp_labels: {severity: critical, counter: lab2, instance: "h:9100", job: node}
            exp_annotations:
              summary: "Counter lab2 cannot write its files"
              description: "40 lines of counter lab2 wait for the disk (full, read-only, or locked)."
      - eval_time: 20m
        alertname: QuorvixMetricsStale
        exp_alerts:
          - exp_labels: {severity: warning, file: /var/lib/prometheus/node-exporter/quorvix-lab4.prom, instance: "h:9100", job: node}
            exp_annotations:
              summary: "/var/lib/prometheus/node-exporter/quorvix-lab4.prom is not written any more"
              description: "quorvix-capture rewrites its metrics every 10 s: it is stopped without a clean stop, or hangs."
)");
  EXPECT_EQ(RunCommand("cd " + Quoted(dir.Path()) + " && promtool test rules quorvix.test.yml", output), 0) << output;
}

// A free port on 127.0.0.1 (free when asked; the exporter takes it a moment later).
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

TEST(MetricsTools, NodeExporterServesTheFilesOfTwoCountersSideBySide) {
  if (!Installed("prometheus-node-exporter")) GTEST_SKIP() << "prometheus-node-exporter is not installed";
  if (!Installed("curl")) GTEST_SKIP() << "curl is not installed";
  TempDir dir;
  TempDir state;  // lab2 as the service has it: its own folder, and a link in the collector's
  WriteMetrics(dir / "quorvix-lab1.prom", 3);
  WriteMetrics(state / "quorvix-lab2.prom", 5);
  SetModifiedTime(state / "quorvix-lab2.prom", 1766653200);
  ASSERT_EQ(::symlink((state / "quorvix-lab2.prom").c_str(), (dir / "quorvix-lab2.prom").c_str()), 0);
  const int port = FreePort();
  ASSERT_GT(port, 0);
  const std::string textfiles = "--collector.textfile.directory=" + dir.Path();
  const std::string listen = "--web.listen-address=127.0.0.1:" + std::to_string(port);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const std::string log = dir / "exporter.log";
    (void)std::freopen(log.c_str(), "w", stderr);
    ::execlp("prometheus-node-exporter", "prometheus-node-exporter", "--collector.disable-defaults",
             "--collector.textfile", textfiles.c_str(), listen.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string scraped;
  const auto end = std::chrono::steady_clock::now() + 15s;
  const std::string curl = "curl -sf http://127.0.0.1:" + std::to_string(port) + "/metrics";
  while (std::chrono::steady_clock::now() < end) {
    if (RunCommand(curl, scraped) == 0 && scraped.find("quorvix_up") != std::string::npos) break;
    std::this_thread::sleep_for(50ms);
  }
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  for (const char* sample :
       {"quorvix_lines_received_total{counter=\"lab1\"} 3", "quorvix_lines_received_total{counter=\"lab2\"} 5",
        "quorvix_up{counter=\"lab1\"} 1", "quorvix_protocols_filed_total{counter=\"lab2\",format=\"multicalc-dual\"} 1",
        "quorvix_silent{counter=\"lab1\"} 1", "node_textfile_scrape_error 0"}) {
    EXPECT_NE(scraped.find("\n" + std::string(sample) + "\n"), std::string::npos)
        << sample << "\n" << scraped << ReadFileBytes(dir / "exporter.log");
  }
  EXPECT_NE(scraped.find("node_textfile_mtime_seconds{file=\"" + dir.Path() + "quorvix-lab1.prom\"}"),
            std::string::npos)
      << scraped;
  // The age of a linked file is that of the file the link leads to.
  EXPECT_NE(scraped.find("node_textfile_mtime_seconds{file=\"" + dir.Path() + "quorvix-lab2.prom\"} 1.7666532e+09\n"),
            std::string::npos)
      << scraped;
}

}  // namespace
