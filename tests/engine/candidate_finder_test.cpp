// The tag search against a byte-by-byte look, for every kernel the machine
// runs, and the threaded finder against the same list.
#include "candidate_finder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/wave_bytes.h"

namespace tavrolin::engine {
namespace {

using testing::Bytes;

const Tag kRiff{'R', 'I', 'F', 'F'};
// The order matters: a candidate stores its tag as an index into this list, so here RIFX is 1 and
// BW64 is 3.
const std::vector<Tag> kFourTags = {
    kRiff, {'R', 'I', 'F', 'X'}, {'R', 'F', '6', '4'}, {'B', 'W', '6', '4'}};

// What each candidate should hold, worked out position by position.
std::vector<Candidate> Expected(const Bytes& data, const FinderOptions& options, std::int64_t begin,
                                std::int64_t end) {
  std::vector<Candidate> out;
  const auto size = static_cast<std::int64_t>(data.size());
  // end bounds only where a tag starts. A tag that starts at end - 1 counts even though its last
  // three bytes lie beyond end, as long as they are inside the data.
  for (std::int64_t at = begin; at < end && at + 4 <= size; ++at) {
    for (std::size_t t = 0; t < options.tags.size(); ++t) {
      if (std::memcmp(data.data() + at, options.tags[t].data(), 4) != 0) continue;
      Candidate candidate;
      candidate.offset = at;
      candidate.tag = static_cast<std::uint8_t>(t);
      // Bit i stands for the byte i + 1 places before the tag, so bit 0 is its direct neighbour.
      // With R as markByte, the tag at offset 1 of RRIFF gets the value 1. Places before the
      // data's start leave their bits clear.
      for (std::int64_t i = 0; i < 7 && at - 1 - i >= 0; ++i) {
        if (data[static_cast<std::size_t>(at - 1 - i)] == options.markByte) {
          candidate.marksBefore |= static_cast<std::uint8_t>(1u << i);
        }
      }
      for (std::size_t i = 0; i < Candidate::kAfterBytes; ++i) {
        const std::int64_t from = at + 4 + static_cast<std::int64_t>(i);
        // Bytes past the end of the data are not read; their entries keep the value a fresh
        // Candidate has.
        if (from < size) candidate.after[i] = data[static_cast<std::size_t>(from)];
      }
      out.push_back(candidate);
    }
  }
  return out;
}

// Puts every field the tests compare into one string, so that a failed comparison prints both
// lists. The bytes are written as numbers, not as characters.
std::string Describe(const std::vector<Candidate>& list) {
  std::string text;
  for (const Candidate& c : list) {
    text += std::to_string(c.offset) + "/" + std::to_string(c.tag) + "/" +
            std::to_string(c.marksBefore) + "/";
    for (std::uint8_t byte : c.after) text += std::to_string(byte) + ",";
    text += " ";
  }
  return text;
}

// Tags, broken tags and marks packed close, over random bytes.
Bytes TagDenseData(std::mt19937& random, std::size_t size) {
  static const char* const kPieces[] = {"RIFF", "RIF", "RIFX", "RF64", "BW64", "R", "RRIFF", "IFF"};
  // 0 to 7 pick one of the eight pieces, 8 to 11 a random run, so about a third of the draws are
  // noise.
  std::uniform_int_distribution<int> piece(0, 11);
  std::uniform_int_distribution<int> byte(0, 255);
  Bytes data;
  while (data.size() < size) {
    int which = piece(random);
    if (which < 8) {
      for (const char* c = kPieces[which]; *c != '\0'; ++c) data.push_back(std::uint8_t(*c));
    } else {
      // Counting down to and including 0 gives 1 to 40 bytes, never an empty run.
      for (int i = byte(random) % 40; i >= 0; --i) data.push_back(std::uint8_t(byte(random)));
    }
  }
  // The last piece may overshoot size; the cut can leave a broken tag at the very end.
  data.resize(size);
  return data;
}

TEST(FindTags, MatchesAByteByByteLookWithEveryKernel) {
  // The seed is fixed, so failures repeat. The cases draw from this one generator in turn, so a
  // new dense case placed before others changes the data of those after it.
  std::mt19937 random(7);
  struct Case {
    const char* label;
    std::vector<Tag> tags;
    Bytes data;
  };
  std::vector<Case> cases = {
      {"tags at the very start and end", {kRiff}, testing::Concat({testing::Text("RIFFRIFF")})},
      {"a tag cut by the end",
       {kRiff},
       testing::Concat({testing::Filler(40), testing::Text("RIF")})},
      {"a file shorter than a tag", {kRiff}, testing::Text("RIF")},
      {"one tag, dense data", {kRiff}, TagDenseData(random, 5000)},
      {"four tags, dense data", kFourTags, TagDenseData(random, 5000)},
      {"two of the four, the other way round",
       {{'B', 'W', '6', '4'}, {'R', 'I', 'F', 'X'}},
       TagDenseData(random, 5000)},
      // First bytes too far apart for a shared test of them.
      {"tags unlike each other",
       {kRiff, {'b', 'I', 'F', 'F'}, {'I', 'F', 'F', 'R'}},
       TagDenseData(random, 5000)},
      // More second bytes than the shared test takes.
      {"five second bytes",
       {kRiff,
        {'R', 'F', '6', '4'},
        {'R', 'R', 'R', 'R'},
        {'R', 'A', 'B', 'C'},
        {'R', 'Z', 'F', 'F'}},
       TagDenseData(random, 5000)},
      {"tags made of one byte overlap", {{'R', 'R', 'R', 'R'}}, testing::Filler(100, 'R')},
  };
  for (const Case& c : cases) {
    FinderOptions options;
    options.tags = c.tags;
    const auto size = static_cast<std::int64_t>(c.data.size());
    for (SearchKernel kernel : AvailableSearchKernels()) {
      // Ranges that start and end off any vector's width.
      for (std::int64_t begin : {std::int64_t{0}, std::int64_t{1}, std::int64_t{17}}) {
        // Some of these ranges are empty or leave the data: for the 3-byte file, size - 5 is -2,
        // and 1000 lies far past its end.
        for (std::int64_t end : {size, size - 5, std::int64_t{33}, std::int64_t{1000}}) {
          SCOPED_TRACE(std::string(c.label) + ", " + SearchKernelName(kernel) + ", [" +
                       std::to_string(begin) + ", " + std::to_string(end) + ")");
          std::vector<Candidate> found;
          // The limit of 1 << 20 is far above the 5000 bytes of the largest case, so the list
          // never fills and the search has to reach the end of its range.
          std::int64_t stopped = FindTags(c.data, begin, end, options, found, 1 << 20, kernel);
          EXPECT_EQ(Describe(found), Describe(Expected(c.data, options, begin, end)));
          // An empty range returns its begin: 17 for the range from 17 to 3. An end past the data
          // is returned as given, not cut to the size.
          EXPECT_EQ(stopped, std::max(begin, end));
        }
      }
    }
  }
}

TEST(FindTags, AFullListSaysWhereToGoOn) {
  std::mt19937 random(11);
  const Bytes data = TagDenseData(random, 3000);
  FinderOptions options;
  options.tags = kFourTags;
  const std::vector<Candidate> all =
      Expected(data, options, 0, static_cast<std::int64_t>(data.size()));
  // More than 20 candidates at 7 a call need at least three calls, so the search really has to
  // resume.
  ASSERT_GT(all.size(), 20u);
  for (SearchKernel kernel : AvailableSearchKernels()) {
    SCOPED_TRACE(SearchKernelName(kernel));
    std::vector<Candidate> found;
    std::int64_t at = 0;
    while (at < static_cast<std::int64_t>(data.size())) {
      std::vector<Candidate> part;
      // The returned position is the next call's begin. It must lie past the last candidate handed
      // out and not past the first one left, or the joined list repeats or loses entries.
      at = FindTags(data, at, static_cast<std::int64_t>(data.size()), options, part, 7, kernel);
      EXPECT_LE(part.size(), 7u);
      found.insert(found.end(), part.begin(), part.end());
      // A call that finds nothing ends the loop even if the position has not moved; anything lost
      // then shows up in the comparison below.
      if (part.empty()) break;
    }
    EXPECT_EQ(Describe(found), Describe(all));
  }
}

TEST(CandidateFinder, YieldsEveryTagInOrderAtEveryThreadCount) {
  std::mt19937 random(3);
  const Bytes data = TagDenseData(random, 20000);
  FinderOptions base;
  base.tags = kFourTags;
  const std::vector<Candidate> all =
      Expected(data, base, 0, static_cast<std::int64_t>(data.size()));
  for (int workers : {0, 1, 2, 8}) {
    // 64-byte windows hold 2 candidates, fewer than most of them have.
    for (std::size_t window : {std::size_t{7}, std::size_t{64}, std::size_t{4096}}) {
      // from jumps now and then, as it does over a wave's body.
      for (std::int64_t jump : {std::int64_t{0}, std::int64_t{300}, std::int64_t{7000}}) {
        SCOPED_TRACE("workers " + std::to_string(workers) + ", window " + std::to_string(window) +
                     ", jump " + std::to_string(jump));
        FinderOptions options = base;
        options.workers = workers;
        options.windowBytes = window;
        CandidateFinder finder(data, options);
        std::vector<Candidate> expected;
        std::vector<Candidate> found;
        std::int64_t from = 0;
        // Plays the consumer's jumps on the full list, by the same rule as the loop over Next
        // below; the two must change together. With a jump of 300, a tenth candidate at 500 sets
        // from to 800, and those from 501 to 799 are dropped.
        for (const Candidate& c : all) {
          if (c.offset >= from) {
            expected.push_back(c);
            if (jump != 0 && expected.size() % 10 == 0) from = c.offset + jump;
          }
        }
        from = 0;
        // Without jumps from stays 0, so Next has to move on by itself and not yield the same
        // candidate again. Null marks the end of the list.
        while (const Candidate* c = finder.Next(from)) {
          found.push_back(*c);
          if (jump != 0 && found.size() % 10 == 0) from = c->offset + jump;
        }
        EXPECT_EQ(Describe(found), Describe(expected));
      }
    }
  }
}

// Asking only up to a limit gives what Next gives in that range, leaves the
// candidate past it for later, and takes no window from the limit on.
TEST(CandidateFinder, NextBeforeStopsAtItsLimit) {
  std::mt19937 random(5);
  const Bytes data = TagDenseData(random, 20000);
  FinderOptions base;
  base.tags = kFourTags;
  const std::vector<Candidate> all =
      Expected(data, base, 0, static_cast<std::int64_t>(data.size()));
  for (int workers : {0, 2}) {
    for (std::size_t window : {std::size_t{7}, std::size_t{64}, std::size_t{4096}}) {
      SCOPED_TRACE("workers " + std::to_string(workers) + ", window " + std::to_string(window));
      FinderOptions options = base;
      options.workers = workers;
      options.windowBytes = window;
      CandidateFinder finder(data, options);
      // Limits every 997 bytes, as refreshes come every so many blocks.
      std::vector<Candidate> found;
      std::int64_t from = 0;
      for (std::int64_t limit = 997; from < std::ssize(data); limit += 997) {
        while (const Candidate* c = finder.NextBefore(from, limit)) {
          EXPECT_LT(c->offset, limit);
          found.push_back(*c);
          from = c->offset + 1;
        }
        from = std::max(from, std::min<std::int64_t>(limit, std::ssize(data)));
        if (limit >= std::ssize(data)) break;
      }
      EXPECT_EQ(Describe(found), Describe(all));
    }
  }
}

// What the finder says it has read is taken as in memory, with no look at
// the medium: it must never claim bytes no search went through, such as the
// windows a consumer without workers skips.
TEST(CandidateFinder, SaysItHasReadOnlyWhatItsSearchesWentThrough) {
  Bytes data = testing::Filler(1000);
  std::memcpy(&data[150], "RIFF", 4);
  std::memcpy(&data[650], "RIFF", 4);
  for (int workers : {0, 2}) {
    SCOPED_TRACE("workers " + std::to_string(workers));
    FinderOptions options;
    options.tags = {kRiff};
    options.workers = workers;
    options.windowBytes = 100;
    CandidateFinder finder(data, options);
    if (workers == 0) {
      EXPECT_FALSE(finder.HasRead(0, 1));
    }
    ASSERT_EQ(finder.Next(0)->offset, 150);
    EXPECT_TRUE(finder.HasRead(0, 151));
    ASSERT_EQ(finder.Next(600)->offset, 650);
    EXPECT_TRUE(finder.HasRead(600, 651));
    if (workers == 0) {
      // Alone, the consumer searched nothing of the windows from 200 to 600.
      // (With workers, those may be half searched by the consumer's help.)
      EXPECT_FALSE(finder.HasRead(550, 650));
      EXPECT_FALSE(finder.HasRead(0, 700));
    }
    // Gone through to the end: every window from 600 on searched whole.
    EXPECT_EQ(finder.Next(651), nullptr);
    EXPECT_TRUE(finder.HasRead(600, 1000));
  }
}

// The consumer may stop at any point: the workers must then end, not hang.
TEST(CandidateFinder, EndsItsWorkersWhenDroppedEarly) {
  // A tag every 4 bytes gives 262144 candidates, 1024 in each of the 256 windows, so even after
  // 1000 are taken nearly all remain.
  Bytes data = testing::Filler(1 << 20, 'R');
  for (std::size_t at = 0; at + 4 <= data.size(); at += 4) std::memcpy(&data[at], "RIFF", 4);
  for (int taken : {0, 1, 1000}) {
    FinderOptions options;
    options.tags = {kRiff};
    options.workers = 8;
    options.windowBytes = 4096;
    // The finder is destroyed at the end of each round, with 0, 1 or 1000 candidates taken.
    // Workers that did not end would show as a test that never finishes, not as a failed check.
    CandidateFinder finder(data, options);
    for (int i = 0; i < taken; ++i) ASSERT_NE(finder.Next(0), nullptr);
  }
}

// A search its kernels cannot run is refused on the caller's thread: on a
// worker the same refusal would end the program.
TEST(CandidateFinder, RefusesMoreTagsThanTheKernelsTake) {
  const Bytes data = testing::Filler(1 << 16, 'R');
  FinderOptions options;
  options.tags.assign(FinderOptions::kMaxTags + 1, kRiff);
  options.workers = 2;
  options.windowBytes = 4096;
  EXPECT_THROW(CandidateFinder(data, options), std::invalid_argument);
  options.tags.resize(FinderOptions::kMaxTags);
  CandidateFinder finder(data, options);
  EXPECT_EQ(finder.Next(0), nullptr);
}

// A second reader follows at its own pace, the consumer at its own: what
// it is given of each window is exactly that window's tags from where it
// asked, or from the first window still there; the consumer gets every
// tag; and neither ever waits for the other for good.
TEST(CandidateFinder, ASecondReaderFollowsAtItsOwnPace) {
  std::mt19937 random(9);
  const Bytes data = TagDenseData(random, 20000);
  FinderOptions base;
  base.tags = kFourTags;
  const auto size = static_cast<std::int64_t>(data.size());
  const std::vector<Candidate> all = Expected(data, base, 0, size);
  struct Pace {
    const char* label;
    std::chrono::microseconds consumer, follower;  // a pause every so many candidates
  };
  const Pace paces[] = {
      {"side by side", {}, {}},
      {"consumer slow", std::chrono::microseconds(200), {}},
      {"follower slow", {}, std::chrono::microseconds(200)},
  };
  for (const Pace& pace : paces) {
    for (int workers : {0, 1, 3}) {
      // Tiny windows: the lists of the 7-byte ones are full at once.
      for (std::size_t window : {std::size_t{7}, std::size_t{256}, std::size_t{4096}}) {
        SCOPED_TRACE(std::string(pace.label) + ", workers " + std::to_string(workers) +
                     ", window " + std::to_string(window));
        FinderOptions options = base;
        options.workers = workers;
        options.windowBytes = window;
        options.followAhead = 3;
        CandidateFinder finder(data, options);
        std::vector<std::string> faults;
        std::thread follower([&] {
          std::vector<Candidate> found;
          for (std::int64_t from = 0, asked = 0;; ++asked) {
            found.clear();
            const CandidateFinder::Followed got = finder.Follow(from, found);
            if (got.end < 0) break;
            if (got.begin < from || got.end <= got.begin) faults.push_back("range");
            if (Describe(found) != Describe(Expected(data, base, got.begin, got.end))) {
              faults.push_back("window at " + std::to_string(got.begin));
            }
            from = got.end;
            if (asked % 4 == 0) std::this_thread::sleep_for(pace.follower);
          }
        });
        std::vector<Candidate> consumed;
        for (std::int64_t from = 0; const Candidate* c = finder.Next(from); from = c->offset + 1) {
          consumed.push_back(*c);
          if (consumed.size() % 64 == 0) std::this_thread::sleep_for(pace.consumer);
        }
        // As the planner's owner does once the scan is done.
        finder.StopFollowing();
        follower.join();
        EXPECT_EQ(Describe(consumed), Describe(all));
        EXPECT_EQ(faults, std::vector<std::string>{});
      }
    }
  }
}

}  // namespace
}  // namespace tavrolin::engine
