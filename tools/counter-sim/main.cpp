// quorvix-counter-sim: prints protocols into a pseudo-terminal the way the counter prints them
// on its serial line, so the program can be seen at work without a counter.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "Usage: quorvix-counter-sim [--baud N] [--file F] [--protocols N] [--pause S]\n"
    "                           [--sets N | --repeat] [--link PATH]\n"
    "                           [--after S] [--stall S]\n"
    "       quorvix-counter-sim --probe DIR [--samples N] [--baud N] [--link PATH]\n"
    "       quorvix-counter-sim --help | --version\n"
    "\n"
    "Opens a pseudo-terminal, prints the path of its slave side on standard output, and prints\n"
    "counter protocols into it at the pace of the baud rate (10 bits a character), each line\n"
    "ended by CR LF. Keeps the terminal open until stopped (SIGTERM, SIGINT).\n"
    "\n"
    "  --baud N        pace: 1200, 2400, 9600 (default) or any rate; 0 prints at full speed\n"
    "  --file F        print the text of F (its line ends become CR LF) instead of the\n"
    "                  built-in protocols\n"
    "  --protocols N   how many built-in protocols to print (default 4, at least 1)\n"
    "  --pause S       seconds to wait after each protocol, as a counter does between racks\n"
    "                  (default 0)\n"
    "  --sets N        print the protocols (or the file) N times over (default 1)\n"
    "  --repeat        start again from the first protocol after the last, until stopped\n"
    "  --link PATH     also make PATH a symbolic link to the slave side (removed at exit)\n"
    "  --after S       wait S seconds (a fraction allowed) before printing, so a reader can\n"
    "                  open the terminal first\n"
    "  --stall S       go quiet for S seconds half way through the first protocol (or the\n"
    "                  file), as a counter that jams in mid-protocol\n"
    "  --probe DIR     measure the delay from a line's line feed to the line being in the\n"
    "                  file that appears in DIR (a protocol folder): prints one protocol\n"
    "                  line by line at the pace of --baud and reports the delays instead\n"
    "                  of the protocols\n"
    "  --samples N     lines the probe measures (default 200)\n"
    "  --help          show this text and exit\n"
    "  --version       show the version and exit\n";

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

// The value of a numeric option, or the program ends with a word on what is wrong.
long WholeNumber(const char* name, const char* text, long least) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE || value < least || value > 1000000000L) {
    std::fprintf(stderr, "quorvix-counter-sim: %s needs a whole number of at least %ld, not \"%s\"\n", name,
                 least, text);
    std::exit(64);
  }
  return value;
}

double Seconds(const char* name, const char* text) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(value >= 0.0 && value <= 86400.0)) {
    std::fprintf(stderr, "quorvix-counter-sim: %s needs seconds from 0 to 86400, not \"%s\"\n", name, text);
    std::exit(64);
  }
  return value;
}

// Waits `seconds`, or less when stopped.
void Pause(double seconds) {
  timespec step{0, 50 * 1000 * 1000};
  for (double left = seconds; left > 0.0 && g_stop == 0; left -= 0.05) {
    if (left < 0.05) step.tv_nsec = static_cast<long>(left * 1e9);
    ::nanosleep(&step, nullptr);
  }
}

// Built-in protocols: every line, the first included, is a result line
//   PP,R,SSS,P,CPMA,ERR,CPMB
// (protocol number, rack, sample, position, counts of channel A, error in %, counts of
// channel B), so it suits Plain, Excel, MultiCalc and MultiCalc dual alike; the protocol ends
// with a line holding EOP.
constexpr int kProtocolNumbers[] = {5, 3, 12, 1, 15, 7, 2, 9};
constexpr int kSamplesPerProtocol = 5;

std::string BuiltInProtocol(int index) {
  const int number = kProtocolNumbers[index % 8];
  std::string text;
  char line[128];
  for (int s = 1; s <= kSamplesPerProtocol; ++s) {
    const double a = 1000.0 + 137.5 * s + 11.0 * index;
    const double b = 400.0 + 52.25 * s + 3.0 * index;
    std::snprintf(line, sizeof line, "%02d,%d,%03d,%d,%.2f,%.2f,%.2f\r\n", number, 1 + index % 3,
                  s + index * kSamplesPerProtocol, s, a, 2.0 + 0.1 * s, b);
    text += line;
  }
  std::snprintf(line, sizeof line, "%02d,EOP\r\n", number);
  text += line;
  return text;
}

std::string WithCrLf(const std::string& in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '\n' && (i == 0 || in[i - 1] != '\r')) out += '\r';
    out += in[i];
  }
  return out;
}

double Now() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Writes all of `text`, paced at `baud` (0: as fast as the reader takes it). False when stopped.
bool Print(int master, const std::string& text, long baud) {
  const double perChar = baud > 0 ? 10.0 / static_cast<double>(baud) : 0.0;
  const double start = Now();
  std::size_t done = 0;
  while (done < text.size()) {
    if (g_stop != 0) return false;
    std::size_t due = text.size();
    if (perChar > 0.0) {
      due = static_cast<std::size_t>((Now() - start) / perChar) + 1;
      if (due > text.size()) due = text.size();
    }
    if (due > done) {
      const ssize_t n = ::write(master, text.data() + done, due - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
      pollfd p{master, POLLOUT, 0};
      (void)::poll(&p, 1, 10);  // the reader holds back (its queue is full)
      continue;
    }
    // Asleep until the next character is due, so that at a pace each write carries one
    // character, as a UART delivers them.
    const double wait = start + static_cast<double>(done) * perChar - Now();
    if (wait > 0.0) {
      const timespec ts{static_cast<time_t>(wait), static_cast<long>((wait - static_cast<double>(static_cast<time_t>(wait))) * 1e9)};
      ::nanosleep(&ts, nullptr);
    }
  }
  return true;
}

// Prints `text` with a pause of `seconds` behind the line feed of its middle line (after
// half of its lines, at least one). False when stopped.
bool PrintStalling(int master, const std::string& text, long baud, double seconds) {
  const auto lines = std::count(text.begin(), text.end(), '\n');
  const long half = std::max<long>(1, static_cast<long>(lines / 2));
  std::size_t cut = 0;
  for (long n = 0; n < half && cut != std::string::npos; ++n) {
    cut = text.find('\n', cut);
    if (cut != std::string::npos) ++cut;
  }
  if (cut == std::string::npos || cut >= text.size()) return Print(master, text, baud);
  if (!Print(master, text.substr(0, cut), baud)) return false;
  Pause(seconds);
  return g_stop == 0 && Print(master, text.substr(cut), baud);
}

// The size of the one file in `dir`, or -1 while there is none.
long long FileSizeIn(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return -1;
  long long size = -1;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    struct stat st {};
    if (::stat((dir + "/" + e->d_name).c_str(), &st) == 0) size = st.st_size;
  }
  ::closedir(d);
  return size;
}

// Prints a protocol line by line at the pace of `baud` (0: at once); after each line's line
// feed waits until the file in `dir` has grown, and reports the delays from the line feed.
int Probe(int master, const std::string& dir, int samples, long baud) {
  auto waitGrow = [&](long long from, double limit) {
    const double end = Now() + limit;
    while (Now() < end && g_stop == 0) {
      if (FileSizeIn(dir) > from) return true;
      ::usleep(50);
    }
    return false;
  };
  const std::string first = "05,1,000,0,100.00,1.00,100.00\r\n";
  if (!Print(master, first, 0) || !waitGrow(0, 30.0)) {
    std::fprintf(stderr, "quorvix-counter-sim: nothing was filed in %s\n", dir.c_str());
    return 1;
  }
  std::vector<double> delays;
  char line[64];
  for (int i = 1; i <= samples && g_stop == 0; ++i) {
    std::snprintf(line, sizeof line, "05,1,%03d,%d,%d.00,1.00,100.00\r\n", i % 1000, i % 10, 1000 + i);
    ::usleep(20000);
    const long long before = FileSizeIn(dir);
    const std::string text = line;
    if (!Print(master, text.substr(0, text.size() - 1), baud)) break;
    const double t0 = Now();
    if (!Print(master, "\n", 0)) break;
    if (!waitGrow(before, 5.0)) {
      std::fprintf(stderr, "quorvix-counter-sim: line %d was not filed within 5 s\n", i);
      return 1;
    }
    delays.push_back((Now() - t0) * 1000.0);
  }
  (void)Print(master, "05,EOP\r\n", 0);
  if (delays.empty()) return 1;
  std::sort(delays.begin(), delays.end());
  const auto at = [&](double q) { return delays[static_cast<std::size_t>(q * static_cast<double>(delays.size() - 1))]; };
  std::printf("latency_ms samples=%zu median=%.3f p95=%.3f p99=%.3f max=%.3f\n", delays.size(), at(0.5),
              at(0.95), at(0.99), delays.back());
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  long baud = 9600;
  long protocols = 4;
  long sets = 1;
  double pause = 0.0;
  bool repeat = false;
  std::string file;
  std::string link;
  std::string probe;
  int samples = 200;
  double after = 0.0;
  double stall = -1.0;  // none
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "quorvix-counter-sim: %s needs a value\n", name);
        std::exit(64);
      }
      return argv[++i];
    };
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--version") {
      std::printf("quorvix-counter-sim %s\n", QUORVIX_VERSION);
      return 0;
    } else if (arg == "--baud") {
      baud = WholeNumber("--baud", value("--baud"), 0);
    } else if (arg == "--file") {
      file = value("--file");
    } else if (arg == "--protocols") {
      protocols = WholeNumber("--protocols", value("--protocols"), 1);
    } else if (arg == "--sets") {
      sets = WholeNumber("--sets", value("--sets"), 1);
    } else if (arg == "--pause") {
      pause = Seconds("--pause", value("--pause"));
    } else if (arg == "--repeat") {
      repeat = true;
    } else if (arg == "--link") {
      link = value("--link");
    } else if (arg == "--probe") {
      probe = value("--probe");
    } else if (arg == "--after") {
      after = Seconds("--after", value("--after"));
    } else if (arg == "--stall") {
      stall = Seconds("--stall", value("--stall"));
    } else if (arg == "--samples") {
      samples = static_cast<int>(WholeNumber("--samples", value("--samples"), 1));
    } else {
      std::fputs(kUsage, stderr);
      return 64;
    }
  }

  std::string fileText;
  if (!file.empty()) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "quorvix-counter-sim: cannot read %s\n", file.c_str());
      return 1;
    }
    fileText = WithCrLf(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    if (fileText.empty()) {
      std::fprintf(stderr, "quorvix-counter-sim: %s holds no text to print\n", file.c_str());
      return 1;
    }
  }

  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    std::perror("quorvix-counter-sim: pseudo-terminal");
    return 1;
  }
  const std::string slavePath = ::ptsname(master);
  // Holding the slave side open keeps its line settings while the reader comes and goes, and
  // makes it raw, so text printed before the reader opens it arrives unchanged.
  const int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    std::perror("quorvix-counter-sim: slave side");
    return 1;
  }
  termios tio{};
  ::tcgetattr(slave, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(slave, TCSANOW, &tio);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

  if (!link.empty()) {
    const std::string temp = link + ".new";
    ::unlink(temp.c_str());
    if (::symlink(slavePath.c_str(), temp.c_str()) != 0 || ::rename(temp.c_str(), link.c_str()) != 0) {
      std::perror("quorvix-counter-sim: --link");
      return 1;
    }
  }

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  std::printf("%s\n", slavePath.c_str());
  std::fflush(stdout);

  int status = 0;
  bool running = true;
  Pause(after);
  if (!probe.empty()) {
    status = Probe(master, probe, samples, baud);
    running = false;
    repeat = false;
  }
  // The first protocol (or the file) stalls half way when asked, the rest run through.
  auto print = [&](const std::string& text) {
    if (stall < 0.0) return Print(master, text, baud);
    const double seconds = stall;
    stall = -1.0;
    return PrintStalling(master, text, baud, seconds);
  };
  for (long set = 0; running && (repeat || set < sets); ++set) {
    if (!fileText.empty()) {
      running = print(fileText);
      if (running) Pause(pause);
    } else {
      for (long p = 0; p < protocols && running; ++p) {
        running = print(BuiltInProtocol(static_cast<int>(p)));
        if (running) Pause(pause);
      }
    }
    running = running && g_stop == 0;
  }

  // Signals held back between the look at the flag and the wait, so a stop that comes in
  // between is not slept through.
  sigset_t stopSignals;
  sigset_t waitMask;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  ::sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
  while (g_stop == 0) ::sigsuspend(&waitMask);
  ::sigprocmask(SIG_SETMASK, &waitMask, nullptr);
  if (!link.empty()) ::unlink(link.c_str());
  ::close(slave);
  ::close(master);
  return status;
}
