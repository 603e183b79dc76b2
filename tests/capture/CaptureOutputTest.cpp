// quorvix-capture's output: the echo and messages never wait for a reader, a closed reader
// ends only the output, and standard error says things in words with journal priorities.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <string>
#include <vector>

#include "capture/BestEffortWriter.h"
#include "capture/CaptureOutput.h"
#include "capture/HeadlessUserInterface.h"
#include "support/TestFiles.h"

namespace {

// Both ends of a pipe, closed with the object.
struct Pipe {
  Pipe() {
    // A non-fatal check, because GoogleTest's ASSERT macros return from the function and cannot be
    // used in a constructor.
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ::signal(SIGPIPE, SIG_IGN);  // as the program does
  }
  // The tests declare their pipe before the writer that uses it, so the writer is destroyed while
  // fds[1] is still open.
  ~Pipe() {
    CloseRead();
    if (fds[1] >= 0) ::close(fds[1]);
  }
  void CloseRead() {
    if (fds[0] >= 0) ::close(fds[0]);
    // Marks the end as closed, so the destructor does not close the same number again after the
    // system may have given it to another file.
    fds[0] = -1;
  }
  // Everything the pipe holds now.
  std::string Drain() const {
    std::string got;
    char buffer[65536];
    for (;;) {
      pollfd p{fds[0], POLLIN, 0};
      // The timeout of 0 makes an empty pipe end the loop. A plain read would block for good,
      // since the test itself holds the write end open. After CloseRead the descriptor is -1,
      // which poll skips, so the result is empty.
      if (::poll(&p, 1, 0) <= 0) break;
      const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  int fds[2] = {-1, -1};
};

// Texts of 100 bytes with a number, ended by a line feed.
std::string Numbered(int i) {
  // The number starts at byte 5 and a space ends it; padding to 99 bytes plus the line feed gives
  // exactly 100. The tests rely on both when they split and parse what arrived.
  std::string text = "line " + std::to_string(i) + " ";
  text.resize(99, 'x');
  return text + "\n";
}

TEST(BestEffortWriterTest, AFullPipeNeverHoldsTheWriterUpAndWhatArrivesIsWholeAndInOrder) {
  Pipe pipe;
  // The bound of 1000 is small beside the 300,000 bytes written, so texts must be left out once
  // the pipe is full.
  BestEffortWriter writer(pipe.fds[1], 1000);
  int written = 0;
  int leftOut = 0;
  for (int i = 0; i < 3000; ++i) {  // 300 KB into a pipe of 64 KB: returns at once each time
    if (writer.Write(Numbered(i))) {
      ++written;
    } else {
      ++leftOut;
    }
  }
  EXPECT_GT(leftOut, 0);
  // The writer's own count must agree with the number of times Write returned false.
  EXPECT_EQ(writer.LeftOut(), static_cast<std::size_t>(leftOut));
  EXPECT_TRUE(writer.HasHeld());
  // The reader catches up; the held text follows, and a new text goes out again.
  std::string got = pipe.Drain();
  EXPECT_TRUE(writer.FlushFor(1000));
  got += pipe.Drain();
  ASSERT_TRUE(writer.Write(Numbered(5000)));
  got += pipe.Drain();
  // Fatal, because the loop below steps through the bytes in strides of 100.
  ASSERT_EQ(got.size() % 100, 0u) << "only whole texts arrive";
  // Write returning true is a promise: texts sent at once and texts held for later must both
  // arrive. The 1 is the text numbered 5000.
  ASSERT_EQ(got.size() / 100, static_cast<std::size_t>(written + 1));
  int last = -1;
  for (std::size_t at = 0; at < got.size(); at += 100) {
    // atoi stops at the space after the number. The numbers may have gaps where texts were left
    // out, but must rise strictly.
    const int n = std::atoi(got.c_str() + at + 5);
    EXPECT_EQ(got.substr(at, 5), "line ");
    EXPECT_GT(n, last) << "in order";
    last = n;
  }
  EXPECT_EQ(last, 5000);
}

TEST(BestEffortWriterTest, AClosedReaderEndsTheOutputWithoutKillingTheWriter) {
  Pipe pipe;
  BestEffortWriter writer(pipe.fds[1]);
  ASSERT_TRUE(writer.Write("first\n"));
  EXPECT_EQ(pipe.Drain(), "first\n");
  pipe.CloseRead();
  // The write fails with EPIPE. The signal that goes with it would end the process if Pipe's
  // constructor had not ignored it.
  EXPECT_FALSE(writer.Write("second\n"));
  EXPECT_TRUE(writer.IsClosed());
  EXPECT_TRUE(writer.WasClosedByReader());
  EXPECT_FALSE(writer.Write("third\n"));
  // Counts both the text that met the closed pipe and the one refused afterwards.
  EXPECT_EQ(writer.LeftOut(), 2u);
}

TEST(BestEffortWriterTest, TheSharedDescriptorKeepsItsFlags) {
  // The terminal or pipe is shared with the shell: its blocking mode is not ours to change.
  Pipe pipe;
  // Status flags such as O_NONBLOCK belong to the open file description, which every duplicate of
  // a descriptor shares, so setting one here would change it for other processes too.
  const int before = ::fcntl(pipe.fds[1], F_GETFL);
  {
    BestEffortWriter writer(pipe.fds[1], 100);
    // 100,000 bytes overfill the pipe, so the flags are compared while the writer is stalled and
    // again after it is destroyed. A change made only for the stalled state would be caught.
    for (int i = 0; i < 1000; ++i) (void)writer.Write(Numbered(i));
    EXPECT_EQ(::fcntl(pipe.fds[1], F_GETFL), before);
  }
  EXPECT_EQ(::fcntl(pipe.fds[1], F_GETFL), before);
}

TEST(BestEffortWriterTest, AFullSocketNeverHoldsTheWriterUp) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  {
    BestEffortWriter writer(pair[0], 1000);
    std::size_t leftOut = 0;
    // Two million bytes go to a peer that reads nothing, so the socket's buffer fills and texts
    // are left out.
    for (int i = 0; i < 20000; ++i) leftOut += writer.Write(Numbered(i)) ? 0 : 1;
    EXPECT_GT(leftOut, 0u);
    ::close(pair[1]);
    // With the peer gone the held text can no longer be delivered, so the flush reports failure.
    EXPECT_FALSE(writer.FlushFor(100));
    EXPECT_FALSE(writer.Write("after\n"));
    EXPECT_TRUE(writer.IsClosed());
  }
  ::close(pair[0]);
}

TEST(BestEffortWriterTest, ARegularFileGetsEverything) {
  TempDir dir;
  const int fd = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  std::string expected;
  {
    // The bound of 10 is smaller than one text of 100 bytes. A regular file has no slow reader, so
    // the bound must not cost it anything: all 200,000 bytes have to arrive.
    BestEffortWriter writer(fd, 10);
    for (int i = 0; i < 2000; ++i) {
      ASSERT_TRUE(writer.Write(Numbered(i)));
      expected += Numbered(i);
    }
  }
  ::close(fd);
  EXPECT_EQ(ReadFileBytes(dir / "out"), expected);
}

TEST(BestEffortWriterTest, AClosedDescriptorTakesNothingAndSaysNoReaderWent) {
  // Stands for a program started without this stream. It is closed from the start, but
  // WasClosedByReader stays false, so the two cases can be told apart.
  BestEffortWriter writer(-1);
  EXPECT_FALSE(writer.Write("x\n"));
  EXPECT_TRUE(writer.IsClosed());
  EXPECT_FALSE(writer.WasClosedByReader());
}

TEST(BestEffortWriterTest, ATextLongerThanTheBoundIsCutShortWithItsLineEnd) {
  Pipe pipe;
  // Shrinks the pipe so that the 100,001 bytes cannot fit into it at once.
  ASSERT_GE(::fcntl(pipe.fds[1], F_SETPIPE_SZ, 4096), 0);
  BestEffortWriter writer(pipe.fds[1], 1000);
  const std::string big = std::string(100000, 'a') + "\n";
  // False here does not mean that nothing was written: a beginning of the text still goes out.
  EXPECT_FALSE(writer.Write(big)) << "told as left out";
  std::string got = pipe.Drain();
  // Each turn lets the pipe take a little more and then empties it. Without the drain the held
  // rest would find no room and the loop would not end.
  while (writer.HasHeld()) {
    writer.Flush();
    got += pipe.Drain();
  }
  ASSERT_GE(got.size(), 1000u);
  EXPECT_LT(got.size(), big.size());
  EXPECT_EQ(got.back(), '\n');
  // The first byte that is not an 'a' is also the last one, so the cut text has a single line
  // feed, at its end.
  EXPECT_EQ(got.find_first_not_of('a'), got.size() - 1);
}

// Standard error: prefixes, journal priorities, one prefix per line.
TEST(CaptureOutputTest, StandardErrorLinesCarryTheJournalPriorityOnlyUnderTheJournal) {
  struct Case {
    bool journal;
    Severity severity;
    const char* text;
    const char* expected;
  };
  // Errors carry 3, warnings 4 and information 6. A line feed at the end adds no empty line, but
  // an empty line in the middle keeps its prefix: "a\n\nb" becomes three lines.
  const Case cases[] = {
      {false, Severity::kError, "cannot", "quorvix-capture: cannot\n"},
      {true, Severity::kError, "cannot", "<3>quorvix-capture: cannot\n"},
      {true, Severity::kWarning, "slow", "<4>quorvix-capture: slow\n"},
      {true, Severity::kInfo, "Quorvix Monitor - Online", "<6>quorvix-capture: Quorvix Monitor - Online\n"},
      {true, Severity::kError, "first\nsecond\n",
       "<3>quorvix-capture: first\n<3>quorvix-capture: second\n"},
      {false, Severity::kWarning, "a\n\nb", "quorvix-capture: a\nquorvix-capture: \nquorvix-capture: b\n"},
  };
  for (const Case& c : cases) {
    Pipe err;
    // Standard output is -1 because these cases send nothing to the echo.
    CaptureOutput out(-1, err.fds[1], Verbosity::kNormal, c.journal);
    // Checks the formatted text and then the bytes that really arrive, so the two cannot drift
    // apart.
    EXPECT_EQ(out.FormatLines(c.severity, c.text), c.expected);
    out.Message(c.severity, c.text);
    EXPECT_EQ(err.Drain(), c.expected);
  }
}

// Under the journal, with its socket: each message is one entry of MESSAGE, PRIORITY and the
// identifier; an entry the journal does not take goes to standard error as before; outside
// the journal the sender is never asked, and the event's own entries go nowhere.
TEST(CaptureOutputTest, UnderTheJournalMessagesAreEntriesAndStandardErrorIsTheFallback) {
  struct Case {
    const char* name;
    bool journal;
    bool taken;  // the sender's answer
    const char* err;
    // Counts the calls to the sender, including refused ones: two messages and one JournalEntry
    // make 3. The quiet status is not among them.
    std::size_t sent;
  };
  const Case cases[] = {
      {"journal", true, true, "", 3},
      {"journal that refuses", true, false,
       "<3>quorvix-capture: Device: x\n<3>quorvix-capture: Reason: none.\n<6>quorvix-capture: Online\n", 3},
      {"not the journal", false, true, "quorvix-capture: Device: x\nquorvix-capture: Reason: none.\nquorvix-capture: Online\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pipe err;
    CaptureOutput out(-1, err.fds[1], Verbosity::kQuiet, c.journal);
    std::vector<std::vector<std::string>> sent;
    // Stands in for the journal's socket: it records the fields and gives the answer the case asks
    // for.
    out.SetJournalSender([&](const std::vector<std::string>& fields) {
      sent.push_back(fields);
      return c.taken;
    });
    EXPECT_EQ(out.ToJournal(), c.journal);
    // As an entry this stays one message with its inner line feed and loses only the last one. On
    // standard error it becomes two prefixed lines.
    out.Message(Severity::kError, "Device: x\nReason: none.\n");
    out.Status("filing into 05122400.TXT");  // quiet: not at all
    out.Message(Severity::kInfo, "Online");
    // Unlike Message it has no fallback: when the journal refuses it, nothing of "Device lost"
    // appears in the expected standard error.
    out.JournalEntry(Severity::kWarning, "Device lost", {"QUORVIX_EVENT=device-lost", "MESSAGE_ID=8c93"});
    EXPECT_EQ(err.Drain(), c.err);
    ASSERT_EQ(sent.size(), c.sent);
    // Outside the journal nothing was sent, so there is no entry to index below.
    if (sent.empty()) continue;
    EXPECT_EQ(sent[0], (std::vector<std::string>{"MESSAGE=Device: x\nReason: none.", "PRIORITY=3",
                                                  "SYSLOG_IDENTIFIER=quorvix-capture"}));
    EXPECT_EQ(sent[1], (std::vector<std::string>{"MESSAGE=Online", "PRIORITY=6", "SYSLOG_IDENTIFIER=quorvix-capture"}));
    // The caller's own fields follow the three standard ones in the order given.
    EXPECT_EQ(sent.back(), (std::vector<std::string>{"MESSAGE=Device lost", "PRIORITY=4",
                                                      "SYSLOG_IDENTIFIER=quorvix-capture", "QUORVIX_EVENT=device-lost",
                                                      "MESSAGE_ID=8c93"}));
  }
}

// Only the stream that JOURNAL_STREAM names is the journal: a variable inherited by a
// program whose standard error is a terminal or a file gets no priorities there.
TEST(CaptureOutputTest, JournalIsTheStreamTheEnvironmentNames) {
  Pipe err;
  Pipe other;
  struct stat st {};
  ASSERT_EQ(::fstat(err.fds[1], &st), 0);
  // JOURNAL_STREAM holds the device and inode numbers of the stream, in decimal with a colon
  // between them. Taking them from fstat makes the variable name this very pipe.
  const std::string self = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  // Same device, neighbouring inode: both numbers have to match.
  const std::string wrongInode = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino + 1);
  struct Case {
    const char* value;  // nullptr: unset
    bool expected;
  };
  const Case cases[] = {
      {nullptr, false},
      {"", false},
      {self.c_str(), true},
      {wrongInode.c_str(), false},
      {"8:12345", false},
      {"garbage", false},
      {(self + "x").c_str(), false},
  };
  for (const Case& c : cases) {
    // setenv needs a real string, so the unset case takes its own branch; an empty value is a
    // separate case.
    if (c.value == nullptr) {
      ::unsetenv("JOURNAL_STREAM");
    } else {
      ::setenv("JOURNAL_STREAM", c.value, 1);
    }
    EXPECT_EQ(CaptureOutput::JournalFromEnvironment(err.fds[1]), c.expected)
        << (c.value == nullptr ? "(unset)" : c.value);
  }
  ::setenv("JOURNAL_STREAM", self.c_str(), 1);
  // The variable now names err correctly, yet another pipe and an invalid descriptor must still be
  // refused.
  EXPECT_FALSE(CaptureOutput::JournalFromEnvironment(other.fds[1]));
  EXPECT_FALSE(CaptureOutput::JournalFromEnvironment(-1));
  ::unsetenv("JOURNAL_STREAM");
}

TEST(CaptureOutputTest, WhatEachVerbosityShows) {
  struct Case {
    Verbosity verbosity;
    const char* out;
    const char* err;
  };
  // Messages appear at every level, status and echo from normal on, and details only when verbose.
  // The echo alone goes to standard output, where it gets a line feed but no prefix.
  const Case cases[] = {
      {Verbosity::kQuiet, "", "quorvix-capture: message\n"},
      {Verbosity::kNormal, "05\t1\n", "quorvix-capture: message\nquorvix-capture: status\n"},
      {Verbosity::kVerbose, "05\t1\n",
       "quorvix-capture: message\nquorvix-capture: status\nquorvix-capture: detail\n"},
  };
  for (const Case& c : cases) {
    Pipe out;
    Pipe err;
    CaptureOutput output(out.fds[1], err.fds[1], c.verbosity, false);
    output.Message(Severity::kInfo, "message");
    output.Status("status");
    output.Detail("detail");
    output.Echo("05\t1");
    EXPECT_EQ(out.Drain(), c.out);
    EXPECT_EQ(err.Drain(), c.err);
  }
}

TEST(CaptureOutputTest, AStalledOrClosedEchoIsSaidOnceAndTheCountAtTheEnd) {
  Pipe out;
  Pipe err;
  {
    CaptureOutput output(out.fds[1], err.fds[1], Verbosity::kNormal, false);
    bool held = false;
    // Called when text has to be held back, so that the owner can arrange a later Flush.
    output.SetHeldListener([&] { held = true; });
    // The line feed is cut off because Echo adds its own; each line is again 100 bytes, and 3000
    // of them overfill the pipe.
    for (int i = 0; i < 3000; ++i) output.Echo(Numbered(i).substr(0, 99));
    EXPECT_TRUE(held) << "a flush is asked for";
    // The reader leaves while the echo is already stalled, so both notes have to appear, in that
    // order.
    out.CloseRead();
    output.Echo("after the close");
    // The second echo after the close must add no further note.
    output.Echo("and again");
    output.Finish(50);
  }
  const std::string said = err.Drain();
  // Just these two notes: once the reader has closed the stream, Finish adds no count of lines
  // left out.
  EXPECT_EQ(said,
            "quorvix-capture: standard output does not keep up: lines are left out of the echo, "
            "the filing goes on\n"
            "quorvix-capture: standard output was closed: the echo stops, the filing goes on\n");
}

TEST(CaptureOutputTest, LinesLeftOutOfTheEchoAreCountedAtTheEnd) {
  Pipe out;
  Pipe err;
  CaptureOutput output(out.fds[1], err.fds[1], Verbosity::kNormal, false);
  for (int i = 0; i < 3000; ++i) output.Echo(Numbered(i).substr(0, 99));
  // Makes room so that Finish can still send the held lines. The second drain then collects them,
  // and they must not be counted as left out.
  std::string echoed = out.Drain();
  output.Finish(200);
  echoed += out.Drain();
  // Worked out from what arrived, at 100 bytes a line, and so independent of the program's own
  // count.
  const int leftOut = 3000 - static_cast<int>(echoed.size() / 100);
  const std::string said = err.Drain();
  // Searched for and not compared whole, because the note about not keeping up comes on the same
  // stream.
  EXPECT_NE(said.find("quorvix-capture: " + std::to_string(leftOut) + " lines were left out of the echo\n"),
            std::string::npos)
      << said;
}

TEST(CaptureOutputTest, AStalledStandardErrorSaysHowManyMessagesItLeftOut) {
  Pipe err;
  ASSERT_GE(::fcntl(err.fds[1], F_SETPIPE_SZ, 4096), 0);
  CaptureOutput output(-1, err.fds[1], Verbosity::kNormal, true);
  // With its 20-byte prefix and line feed each message takes 81 bytes, so 1000 of them are far
  // more than the 4096-byte pipe holds.
  for (int i = 0; i < 1000; ++i) output.Message(Severity::kInfo, Numbered(i).substr(0, 60));
  std::string said;
  // Drains and flushes in turn until nothing is held; the last drain takes what the final flush
  // wrote.
  auto readAll = [&] {
    do {
      said += err.Drain();
      output.Flush();
    } while (output.HasHeld());
    said += err.Drain();
  };
  readAll();
  output.Message(Severity::kError, "after");
  readAll();
  // The messages are information with <6>, so the first <4> must be the note about the messages
  // left out.
  const std::size_t note = said.find("<4>quorvix-capture: ");
  ASSERT_NE(note, std::string::npos) << said;
  EXPECT_NE(said.find(" messages were left out: standard error did not keep up\n", note), std::string::npos);
  // The last 26 bytes are exactly this line: 3 for the priority, 17 for the name, 5 for the word
  // and the line feed. A message after the stall therefore comes after the note.
  EXPECT_EQ(said.substr(said.size() - 26), "<3>quorvix-capture: after\n");
}

TEST(CaptureOutputTest, ATerminalIsToldNoControlCharacters) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Tab and line feed pass; other control characters become one question mark each. A C1 control
  // in UTF-8 takes two bytes but gives one mark, and a lone byte that is not valid UTF-8 stays.
  // The literal before "31m" is split because the hex escape would otherwise take in those digits.
  const Case cases[] = {
      {"05\t1\tok\n", "05\t1\tok\n"},
      {"a\x1b[2Jb", "a?[2Jb"},
      {"bell\a del\x7f", "bell? del?"},
      {"\r\n", "?\n"},
      {"c1 \xc2\x9b" "31m", "c1 ?31m"},
      {"Sample \xc3\xb6 \xc2\xa0", "Sample \xc3\xb6 \xc2\xa0"},  // printable UTF-8 stays
      {"latin1 \xf6", "latin1 \xf6"},
  };
  for (const Case& c : cases) EXPECT_EQ(ForTerminal(c.in), c.out) << c.in;
}

// The headless user interface: the file and protocol in words, the per-line pane only when
// verbose, message boxes with their severity.
TEST(HeadlessUserInterfaceTest, FileAndProtocolInWordsAndTheSampleOnlyWhenVerbose) {
  for (const Verbosity verbosity : {Verbosity::kQuiet, Verbosity::kNormal, Verbosity::kVerbose}) {
    Pipe err;
    CaptureOutput output(-1, err.fds[1], verbosity, true);
    HeadlessUserInterface ui(output);
    ui.SetWindowTitle("Quorvix Monitor - Online");
    ui.SetWindowTitle("Quorvix Monitor - Online");  // said once
    ui.SetStatusText(2, "P:05");
    // The protocol set in pane 2 is kept until the file name arrives in pane 1, and the two make
    // one line. The protocol must therefore be set first.
    ui.SetStatusText(1, "05122400.TXT");
    ui.SetStatusText(3, "S:001");
    // A repeated sample says nothing; only the change to 002 gives a second line.
    ui.SetStatusText(3, "S:001");
    ui.SetStatusText(3, "S:002");
    // Clearing the panes adds no line, and the next protocol and file are announced as usual.
    for (int pane = 1; pane <= 3; ++pane) ui.SetStatusText(pane, "");
    ui.SetStatusText(2, "P:03");
    ui.SetStatusText(1, "03122400.TXT");
    // Built in the order the lines appear, each part only at the levels that show it; the window
    // title appears even when quiet.
    std::string expected = "<6>quorvix-capture: Quorvix Monitor - Online\n";
    if (verbosity != Verbosity::kQuiet) expected += "<6>quorvix-capture: protocol 05: filing into 05122400.TXT\n";
    if (verbosity == Verbosity::kVerbose) {
      expected += "<6>quorvix-capture: sample 001\n<6>quorvix-capture: sample 002\n";
    }
    if (verbosity != Verbosity::kQuiet) expected += "<6>quorvix-capture: protocol 03: filing into 03122400.TXT\n";
    EXPECT_EQ(err.Drain(), expected);
  }
}

TEST(HeadlessUserInterfaceTest, MessageBoxesCarryTheirSeverityAndAnswer) {
  Pipe err;
  CaptureOutput output(-1, err.fds[1], Verbosity::kQuiet, true);
  HeadlessUserInterface ui(output);
  // Nobody can press a button, so each box is answered at once with the choice that goes on: OK,
  // or Yes to a question. The icon sets the priority: stop 3, exclamation 4, question and
  // information 6. A Yes is added to the printed question, and quiet suppresses none of them.
  EXPECT_EQ(ui.MessageBox("COM port could not be closed properly", MsgButtons::kOk, MsgIcon::kExclamation),
            MsgAnswer::kOk);
  EXPECT_EQ(ui.MessageBox("Can't read log file", MsgButtons::kOkCancel, MsgIcon::kStop), MsgAnswer::kOk);
  EXPECT_EQ(ui.MessageBox("Quorvix is still connected. Do you really want to quit?", MsgButtons::kYesNo,
                          MsgIcon::kQuestion),
            MsgAnswer::kYes);
  EXPECT_EQ(ui.MessageBox("The data directory is: /d/", MsgButtons::kOk, MsgIcon::kInformation), MsgAnswer::kOk);
  EXPECT_FALSE(ui.SawBadSettings());
  EXPECT_EQ(err.Drain(),
            "<4>quorvix-capture: COM port could not be closed properly\n"
            "<3>quorvix-capture: Can't read log file\n"
            "<6>quorvix-capture: Quorvix is still connected. Do you really want to quit? Yes\n"
            "<6>quorvix-capture: The data directory is: /d/\n");
}

// A fault is a warning when it begins (or another begins or ends) and a line when all are over;
// its figures changing say nothing, at every verbosity.
TEST(HeadlessUserInterfaceTest, AFaultIsSaidWhenItBeginsAndWhenItIsOverNotPerLine) {
  Pipe err;
  CaptureOutput output(-1, err.fds[1], Verbosity::kQuiet, true);
  HeadlessUserInterface ui(output);
  // The last argument is true when the set of faults changed and false when only the figures did;
  // true is what brings out the warning.
  ui.ShowFault("Output error in /d/05/A.TXT: No space left on device; 1 line waiting", true);
  // These 48 updates stay unsaid because they run well within a minute on the real clock.
  for (int n = 2; n < 50; ++n) {
    ui.ShowFault("Output error in /d/05/A.TXT: No space left on device; " + std::to_string(n) +
                     " lines waiting",
                 false);
  }
  ui.ClearFault();
  EXPECT_EQ(err.Drain(),
            "<4>quorvix-capture: fault: Output error in /d/05/A.TXT: No space left on device; 1 "
            "line waiting\n"
            "<6>quorvix-capture: fault over\n");
}

// While a fault lasts its running figures are said at most once a minute, and a loss's total
// when it is over.
TEST(HeadlessUserInterfaceTest, AFaultsFiguresAreSaidAtMostOnceAMinuteAndALossTotalAtItsEnd) {
  Pipe err;
  CaptureOutput output(-1, err.fds[1], Verbosity::kQuiet, true);
  HeadlessUserInterface ui(output);
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  // The interface reads the time through this function, so the test moves a minute by changing a
  // variable and does not wait.
  ui.SetClock([&now] { return now; });
  const auto lost = [](int n) { return "Output error in /d/05/A.TXT: Permission denied; " + std::to_string(n) + " lines lost"; };
  ui.ShowFault(lost(2), true);
  // The update for n comes n - 2 seconds after the first warning. At n = 62 a full minute has
  // passed and the figures are said again; the next would be due at 122, beyond the loop.
  for (int n = 3; n <= 120; ++n) {
    now += std::chrono::seconds(1);
    ui.ShowFault(lost(n), false);  // a line a second: said again a minute after the first
  }
  // The total is a warning of its own without the "fault:" prefix, and comes before the line that
  // the fault is over.
  ui.TellLossEnded("/d/05/A.TXT", 70000);
  ui.ClearFault();
  EXPECT_EQ(err.Drain(),
            "<4>quorvix-capture: fault: " + lost(2) + "\n"
            "<4>quorvix-capture: fault: " + lost(62) + "\n"
            "<4>quorvix-capture: Output lost in /d/05/A.TXT: 70,000 lines\n"
            "<6>quorvix-capture: fault over\n");
}

TEST(HeadlessUserInterfaceTest, TheRetryQuestionIsSaidOnceAndCancelledOnStop) {
  // QCoreApplication keeps references to argc and argv, so they are declared first and outlive it.
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  Pipe err;
  CaptureOutput output(-1, err.fds[1], Verbosity::kNormal, true);
  HeadlessUserInterface ui(output);
  const std::string text =
      "COM port could not be initialized. Close or disconnect other apps addressing this COM port and try again";
  // The box has no icon, yet its line is printed with an error's priority.
  EXPECT_EQ(ui.MessageBox(text, MsgButtons::kRetryCancel, MsgIcon::kNone), MsgAnswer::kRetry);
  ui.RequestStop();
  // After RequestStop the same question is answered with Cancel, which lets a caller's retry loop
  // end, and it is not printed a second time.
  EXPECT_EQ(ui.MessageBox(text, MsgButtons::kRetryCancel, MsgIcon::kNone), MsgAnswer::kCancel);
  EXPECT_EQ(err.Drain(), "<3>quorvix-capture: " + text + " (retrying every second)\n");
}

}  // namespace
