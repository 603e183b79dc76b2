/*
 * Feeds raw serial bytes, written as hex, into a queue and checks what comes out: a signed byte
 * count, the bytes themselves and a word of error flags. In the marked stream, FF 00 X stands for
 * a damaged character X and FF FF for one plain FF byte. The marking only tells that a character
 * is damaged; the driver's counters, when noted, tell which kind of error it was. So the order
 * matters: a base set of counters first, then the newer counters, then the bytes, then the read.
 * The queue keeps state between calls, both for a marking cut in two and for the counters last
 * seen.
 */
#include "platform/ReceiveQueue.h"

#include <gtest/gtest.h>

#include <ostream>
#include <utility>
#include <vector>

#include "platform/SerialDevice.h"
#include "support/TestFiles.h"

namespace {

struct ReadResult {
  std::string data;
  int result;
  std::uint16_t word;
};

// Does one read and takes the error word straight after it, so that the next call sees only what
// that next read adds. max must not exceed 300, the size of the buffer.
ReadResult ReadOnce(ReceiveQueue& queue, int max = 256) {
  char buffer[300];
  const int r = queue.Read(buffer, max);
  ReadResult out;
  out.result = r;
  // A negative result still carries bytes: its sign tells of an error and its magnitude is the
  // count, so -3 means three characters, the last of them damaged in the marked cases.
  out.data.assign(buffer, static_cast<std::size_t>(r < 0 ? -r : r));
  out.word = queue.TakeErrorWord();
  return out;
}

void Feed(ReceiveQueue& queue, const std::string& hex) {
  const std::string raw = FromHex(hex);
  queue.Feed(raw.data(), raw.size());
}

TEST(ReceiveQueue, SoundTextReadsWithoutError) {
  ReceiveQueue queue;
  Feed(queue, "30 35 0D 0A");
  const ReadResult r = ReadOnce(queue);
  EXPECT_EQ(r.result, 4);
  EXPECT_EQ(r.data, "05\r\n");
  EXPECT_EQ(r.word, 0);
}

TEST(ReceiveQueue, FeedTellsWhetherALineFeedCame) {
  ReceiveQueue queue;
  const std::string a = "05,1";
  const std::string b = "\r\n";
  EXPECT_FALSE(queue.Feed(a.data(), a.size()));
  // The answer concerns the bytes of this call: "05,1" alone gave false, the "\r\n" after it gives
  // true.
  EXPECT_TRUE(queue.Feed(b.data(), b.size()));
}

TEST(ReceiveQueue, AReadStopsAfterTheDamagedCharacterAndCarriesTheError) {
  ReceiveQueue queue;
  Feed(queue, "41 42 FF 00 43 44 0A");  // C damaged
  ReadResult r = ReadOnce(queue);
  EXPECT_EQ(r.result, -3);
  EXPECT_EQ(r.data, "ABC");
  EXPECT_EQ(r.word, CE_RXPARITY);
  r = ReadOnce(queue);
  EXPECT_EQ(r.result, 2);
  EXPECT_EQ(r.data, "D\n");
  EXPECT_EQ(r.word, 0);
}

TEST(ReceiveQueue, ARunOfDamagedCharactersIsOneError) {
  ReceiveQueue queue;
  // A is sound, B, C and D are marked, E is sound. The read goes on through the whole run and
  // stops before E, which gives -4 and leaves one character.
  Feed(queue, "41 FF 00 42 FF 00 43 FF 00 44 45");
  const ReadResult r = ReadOnce(queue);
  EXPECT_EQ(r.result, -4);
  EXPECT_EQ(r.data, "ABCD");
  EXPECT_EQ(r.word, CE_RXPARITY);
  EXPECT_EQ(ReadOnce(queue).result, 1);
}

TEST(ReceiveQueue, SeparateDamagedCharactersAreSeparateErrors) {
  ReceiveQueue queue;
  // Here the sound B parts the two markings, so the first read ends after A and the second one
  // takes B and C.
  Feed(queue, "FF 00 41 42 FF 00 43");
  EXPECT_EQ(ReadOnce(queue).result, -1);
  const ReadResult r = ReadOnce(queue);
  EXPECT_EQ(r.result, -2);
  EXPECT_EQ(r.data, "BC");
}

TEST(ReceiveQueue, WithoutCountersAMarkedZeroIsABreak) {
  ReceiveQueue queue;
  Feed(queue, "FF 00 00");
  const ReadResult r = ReadOnce(queue);
  EXPECT_EQ(r.result, -1);
  // Built by length, because a string made from the literal "\0" would be empty.
  EXPECT_EQ(r.data, std::string(1, '\0'));
  EXPECT_EQ(r.word, CE_BREAK);
}

struct Counted {
  const char* name;
  // The order of the five counts, as the cases use them: frame, overrun, parity, break, buffer
  // overrun.
  LineCounters after;
  const char* raw;
  std::uint16_t word;
};

class CountersGiveTheKind : public ::testing::TestWithParam<Counted> {};

TEST_P(CountersGiveTheKind, OfTheMarkedCharacter) {
  const Counted& c = GetParam();
  ReceiveQueue queue;
  // All zeros as the base, so that the next counters are differences: {1, 0, 0, 0, 0} then means
  // one new frame error.
  queue.NoteCounters(LineCounters{});
  queue.NoteCounters(c.after);
  Feed(queue, c.raw);
  const ReadResult r = ReadOnce(queue);
  EXPECT_LT(r.result, 0) << c.name;
  EXPECT_EQ(r.word, c.word) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CountersGiveTheKind,
    ::testing::Values(Counted{"frame", {1, 0, 0, 0, 0}, "FF 00 41", CE_FRAME},
                      Counted{"parity", {0, 0, 1, 0, 0}, "FF 00 41", CE_RXPARITY},
                      Counted{"break", {0, 0, 0, 1, 0}, "FF 00 00", CE_BREAK},
                      Counted{"zero byte with parity error", {0, 0, 1, 0, 0}, "FF 00 00",
                              CE_RXPARITY},
                      Counted{"parity and frame in one run", {1, 0, 1, 0, 0}, "FF 00 41 FF 00 42",
                              CE_FRAME | CE_RXPARITY},
                      // A USB adapter marks the whole packet for one counted error.
                      Counted{"packet marked for one error", {1, 0, 0, 0, 0},
                              "FF 00 41 FF 00 42 FF 00 43", CE_FRAME}),
    [](const auto& param_info) {
      std::string name = param_info.param.name;
      for (char& ch : name) {
        // Test names may hold only letters, digits and underscores, so "zero byte with parity
        // error" becomes zero_byte_with_parity_error.
        if (ch == ' ') ch = '_';
      }
      return name;
    });

// The device looks at the driver's counters only before a read that may hold a damaged
// character (MayHoldDamage); each read here comes with the counters the driver shows then. The
// kind must still be the counted one, also when the marking is split over reads.
struct Sampled {
  const char* name;
  // Each pair is the hex of one read and the counters the driver would show if asked just before
  // it.
  std::vector<std::pair<const char*, LineCounters>> reads;
  int looks;            // reads that needed the counters
  std::uint16_t word;   // of the first read from the queue
};

// Lets GoogleTest print the case by its name instead of dumping the bytes of the struct.
void PrintTo(const Sampled& c, std::ostream* os) { *os << c.name; }

class LooksAtTheCountersOnlyForMarkings : public ::testing::TestWithParam<Sampled> {};

TEST_P(LooksAtTheCountersOnlyForMarkings, AndStillGivesTheCountedKind) {
  const Sampled& c = GetParam();
  ReceiveQueue queue;
  queue.NoteCounters(LineCounters{});
  int looks = 0;
  for (const auto& [hex, counters] : c.reads) {
    const std::string raw = FromHex(hex);
    // Must be asked before these bytes are fed, since the answer also depends on what earlier
    // reads left unfinished: "41" alone is harmless, but after "30 FF 00" it is the damaged
    // character.
    if (queue.MayHoldDamage(raw.data(), raw.size())) {
      ++looks;
      // Noted before the feed, so that the kind is known when the marked character goes in.
      queue.NoteCounters(counters);
    }
    queue.Feed(raw.data(), raw.size());
  }
  EXPECT_EQ(looks, c.looks);
  EXPECT_EQ(ReadOnce(queue).word, c.word);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, LooksAtTheCountersOnlyForMarkings,
    ::testing::Values(
        Sampled{"sound_text", {{"30 35", {}}, {"0D 0A", {}}}, 0, 0},
        Sampled{"marking_in_one_read", {{"30 FF 00 41", {1, 0, 0, 0, 0}}}, 1, CE_FRAME},
        // The driver counts the error with the character itself, which comes in the last read.
        Sampled{"marking_split_after_its_first_byte",
                {{"30 FF", {}}, {"00 41", {1, 0, 0, 0, 0}}}, 2, CE_FRAME},
        Sampled{"marking_split_before_the_character",
                {{"30 FF 00", {}}, {"41", {1, 0, 0, 0, 0}}}, 2, CE_FRAME},
        Sampled{"marked_ff_byte", {{"30 FF FF", {}}, {"31", {}}}, 1, 0}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ReceiveQueue, BytesTakenAsTheyAreNeedNoCounters) {
  ReceiveQueue queue;
  // Without marking, FF is a byte like any other, so even FF 00 41 gives no reason to look.
  queue.SetMarked(false);
  const std::string raw = FromHex("30 FF 00 41");
  EXPECT_FALSE(queue.MayHoldDamage(raw.data(), raw.size()));
}

TEST(ReceiveQueue, OverrunsComeFromTheCountersWithTheNextRead) {
  ReceiveQueue queue;
  queue.NoteCounters(LineCounters{});
  Feed(queue, "41 42");
  // An overrun belongs to no character, so it comes after the feed and still turns the read of two
  // sound bytes into -2. Three overruns set the same single flag as one would.
  queue.NoteCounters(LineCounters{0, 3, 0, 0, 1});
  const ReadResult r = ReadOnce(queue);
  EXPECT_EQ(r.result, -2);
  EXPECT_EQ(r.word, CE_OVERRUN | CE_RXOVER);
  // Counted once: the same counters again add nothing.
  queue.NoteCounters(LineCounters{0, 3, 0, 0, 1});
  Feed(queue, "43");
  EXPECT_EQ(ReadOnce(queue).result, 1);
}

// A driver that resets its counters (a reopened or replugged adapter) starts again from zero:
// what it counts from there on are new errors, however high the old counts were.
TEST(ReceiveQueue, CountersThatGoBackStillReportTheErrorsThatFollow) {
  struct Step {
    LineCounters counters;
    const char* raw;
    std::uint16_t word;
  };
  const struct {
    const char* name;
    // The steps of a case share one queue, since each count is judged against the one before.
    std::vector<Step> steps;
  } cases[] = {
      {"overrun, reset to a lower count",
       {{{0, 5, 0, 0, 0}, "41", 0}, {{0, 2, 0, 0, 0}, "42", CE_OVERRUN}}},
      {"overrun, reset to zero, then one",
       {{{0, 5, 0, 0, 0}, "41", 0},
        {{0, 0, 0, 0, 0}, "42", 0},
        {{0, 1, 0, 0, 0}, "43", CE_OVERRUN}}},
      {"buffer overrun after a reset",
       {{{0, 0, 0, 0, 9}, "41", 0}, {{0, 0, 0, 0, 1}, "42", CE_RXOVER}}},
      {"frame error after a reset",
       {{{7, 0, 0, 0, 0}, "41", 0}, {{1, 0, 0, 0, 0}, "FF 00 42", CE_FRAME}}},
  };
  for (const auto& c : cases) {
    ReceiveQueue queue;  // the first counters only set the base
    for (const Step& step : c.steps) {
      // With overruns going from 5 to 2, the plain difference would be -3. The drop shows a
      // restart from zero, so the 2 are new errors.
      queue.NoteCounters(step.counters);
      Feed(queue, step.raw);
      const ReadResult r = ReadOnce(queue);
      EXPECT_EQ(r.result < 0, step.word != 0) << c.name << " " << step.raw;
      EXPECT_EQ(r.word, step.word) << c.name << " " << step.raw;
    }
  }
}

TEST(ReceiveQueue, AnOverrunWithNothingToReadWaitsInTheErrorWord) {
  ReceiveQueue queue;
  queue.NoteCounters(LineCounters{});
  queue.NoteCounters(LineCounters{0, 1, 0, 0, 0});
  char buffer[8];
  // With no bytes there is no count to make negative: the result is 0 and only the error word
  // tells of the overrun.
  EXPECT_EQ(queue.Read(buffer, 8), 0);
  EXPECT_EQ(queue.TakeErrorWord(), CE_OVERRUN);
  EXPECT_EQ(queue.TakeErrorWord(), 0);
}

TEST(ReceiveQueue, UnmarkedLineTakesBytesAsTheyAre) {
  ReceiveQueue queue;
  queue.SetMarked(false);
  // Read as marked, these five bytes would be a plain FF and a damaged A; unmarked, all five come
  // through.
  Feed(queue, "FF FF FF 00 41");
  const ReadResult r = ReadOnce(queue);
  EXPECT_EQ(r.result, 5);
  EXPECT_TRUE(BytesEqual(FromHex("FF FF FF 00 41"), r.data));
}

TEST(ReceiveQueue, ReadsAtMostTheMaximumAndKeepsTheRest) {
  ReceiveQueue queue;
  const std::string text(1000, 'z');
  queue.Feed(text.data(), text.size());
  EXPECT_EQ(ReadOnce(queue, 256).result, 256);
  // 1000 fed less 256 read leaves 744.
  EXPECT_EQ(queue.Size(), 744u);
}

}  // namespace
