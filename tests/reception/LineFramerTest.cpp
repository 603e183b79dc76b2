/*
 * Pins down how LineFramer cuts a stream of bytes into chunks: behind each line feed, or at
 * kMaxChunk bytes when no line feed comes sooner. Append adds bytes and Next hands out finished
 * chunks in order until it returns false. An unfinished rest stays inside, counted by Pending,
 * until more bytes complete it or TakeRest takes it out. A marker belongs to the last byte
 * appended before it and leaves with that byte's chunk.
 */
#include "reception/LineFramer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drains the finished chunks but keeps only their texts, so the marker tests call Next themselves.
// The unfinished rest stays in the framer.
std::vector<std::string> All(LineFramer& framer) {
  std::vector<std::string> chunks;
  LineFramer::Chunk chunk;
  while (framer.Next(chunk)) chunks.push_back(chunk.text);
  return chunks;
}

TEST(LineFramer, EndsAChunkAfterEachLineFeed) {
  LineFramer framer;
  const std::string burst = "05,1,1\r\n05,1,2\r\n05,EOP\r\n";
  framer.Append(burst.data(), burst.size());
  EXPECT_EQ(All(framer), (std::vector<std::string>{"05,1,1\r\n", "05,1,2\r\n", "05,EOP\r\n"}));
  EXPECT_EQ(framer.Pending(), 0u);
}

TEST(LineFramer, TextWithoutItsLineFeedWaitsForTheRest) {
  LineFramer framer;
  framer.Append("05,1,", 5);
  EXPECT_TRUE(All(framer).empty());
  EXPECT_FALSE(framer.HasCompleteChunk());
  // These six bytes complete the waiting line and leave "05" pending.
  framer.Append("12\r\n05", 6);
  EXPECT_EQ(All(framer), std::vector<std::string>{"05,1,12\r\n"});
  EXPECT_EQ(framer.Pending(), 2u);
}

TEST(LineFramer, CutsALongLineAt256Characters) {
  LineFramer framer;
  // 602 bytes in all: two full chunks of 256, then 88 characters with their CR LF.
  const std::string line = std::string(600, 'x') + "\r\n";
  framer.Append(line.data(), line.size());
  EXPECT_EQ(All(framer), (std::vector<std::string>{std::string(256, 'x'), std::string(256, 'x'),
                                                   std::string(88, 'x') + "\r\n"}));
}

TEST(LineFramer, ALineOfExactly256CharactersWithItsLineFeedIsOneChunk) {
  LineFramer framer;
  // The line feed is byte 256, so both limits meet there and must give one chunk, with no empty
  // one behind it.
  const std::string line = std::string(255, 'x') + "\n" + "next";
  framer.Append(line.data(), line.size());
  EXPECT_EQ(All(framer), std::vector<std::string>{std::string(255, 'x') + "\n"});
}

TEST(LineFramer, ExactlyTheLongestChunkWithoutALineFeedGoesOnAtOnce) {
  // At one byte below the limit a line feed could still fit, so the text waits; at the limit it
  // goes without waiting.
  for (const std::size_t size : {LineFramer::kMaxChunk - 1, LineFramer::kMaxChunk}) {
    LineFramer framer;
    const std::string text(size, 'x');
    framer.Append(text.data(), text.size());
    const bool full = size == LineFramer::kMaxChunk;
    EXPECT_EQ(framer.HasCompleteChunk(), full) << size;
    EXPECT_EQ(All(framer), full ? std::vector<std::string>{text} : std::vector<std::string>{})
        << size;
    EXPECT_EQ(framer.Pending(), full ? 0u : size) << size;
  }
}

TEST(LineFramer, KeepsZeroBytes) {
  LineFramer framer;
  // The explicit length keeps the bytes behind the first zero.
  const std::string line("05,\0\0,1\r\n", 9);
  framer.Append(line.data(), line.size());
  EXPECT_EQ(All(framer), std::vector<std::string>{line});
}

TEST(LineFramer, TakeRestHandsOnAnUnfinishedLine) {
  LineFramer framer;
  framer.Append("a\nbc", 4);
  LineFramer::Chunk chunk;
  // TakeRest hands out finished chunks first, one a call, and only then the part line.
  ASSERT_TRUE(framer.TakeRest(chunk));
  EXPECT_EQ(chunk.text, "a\n");
  ASSERT_TRUE(framer.TakeRest(chunk));
  EXPECT_EQ(chunk.text, "bc");
  EXPECT_FALSE(framer.TakeRest(chunk));
}

TEST(LineFramer, AMarkerGoesWithTheChunkOfItsCharacter) {
  LineFramer framer;
  framer.Append("05,1", 4);
  framer.AddMarker("<CE-4>");  // the '1' was damaged
  framer.Append(",2\r\n05,3\r\n", 10);
  framer.AddMarker("<CE-8>");  // the last line feed
  LineFramer::Chunk chunk;
  ASSERT_TRUE(framer.Next(chunk));
  EXPECT_EQ(chunk.text, "05,1,2\r\n");
  EXPECT_EQ(chunk.markers, std::vector<std::string>{"<CE-4>"});
  ASSERT_TRUE(framer.Next(chunk));
  EXPECT_EQ(chunk.text, "05,3\r\n");
  EXPECT_EQ(chunk.markers, std::vector<std::string>{"<CE-8>"});
}

TEST(LineFramer, AMarkerAtACutStaysWithTheCharacterBehindTheCut) {
  LineFramer framer;
  const std::string first = std::string(256, 'a');
  framer.Append(first.data(), first.size());
  // Byte 257 opens the second chunk, so the marker added after it must not go out with the full
  // first one.
  framer.Append("b", 1);
  framer.AddMarker("<CE-4>");
  framer.Append("\n", 1);
  LineFramer::Chunk chunk;
  ASSERT_TRUE(framer.Next(chunk));
  EXPECT_TRUE(chunk.markers.empty());
  ASSERT_TRUE(framer.Next(chunk));
  EXPECT_EQ(chunk.text, "b\n");
  EXPECT_EQ(chunk.markers, std::vector<std::string>{"<CE-4>"});
}

// However the stream is split into appends, the chunks are the same and hold every byte.
TEST(LineFramer, ChunksDoNotDependOnHowTheStreamArrives) {
  // Holds a line that is cut at 256, an empty line and an unfinished tail of four bytes.
  const std::string stream = "05,1,1\r\n" + std::string(300, 'y') + "\r\n\n05,EOP\r\n03,1";
  LineFramer whole;
  whole.Append(stream.data(), stream.size());
  const std::vector<std::string> expected = All(whole);
  for (std::size_t piece = 1; piece <= 20; ++piece) {
    LineFramer framer;
    std::vector<std::string> got;
    for (std::size_t i = 0; i < stream.size(); i += piece) {
      framer.Append(stream.data() + i, std::min(piece, stream.size() - i));
      // Draining after every append takes each chunk as early as possible, and the cuts must still
      // match those of the single append.
      for (auto& c : All(framer)) got.push_back(c);
    }
    EXPECT_EQ(got, expected) << "pieces of " << piece;
    EXPECT_EQ(framer.Pending(), 4u);
  }
}

}  // namespace
