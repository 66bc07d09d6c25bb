// The line reader under every session: lines however the bytes are split,
// a cap on the longest line (dropped, or cut to its head for the stderr
// tail), reading going on after an over-long line, and memory kept at the cap.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "host/session/pipe_io.hpp"
#include "platform/fd.hpp"
#include "support/eventually.hpp"

namespace tolvar::host::session {
namespace {

// Writes `bytes` into a pipe in pieces of `piece` bytes from its own thread,
// then closes it; the reader gets the read end.
class Feed {
 public:
  Feed(std::string bytes, std::size_t piece) {
    auto pipe = platform::make_pipe();
    read_ = std::move(pipe.read);
    writer_ = std::jthread([fd = std::move(pipe.write), bytes = std::move(bytes), piece]() mutable {
      for (std::size_t at = 0; at < bytes.size(); at += piece)
        if (!write_all(fd.get(), std::string_view(bytes).substr(at, piece))) return;
    });
  }
  platform::UniqueFd take() { return std::move(read_); }

 private:
  platform::UniqueFd read_;
  std::jthread writer_;
};

std::vector<std::string> all_lines(LineReader& reader) {
  std::vector<std::string> lines;
  std::string line;
  while (reader.read_line(line, platform::Deadline::after(test_support::kEventWait)) == LineReader::Result::Line)
    lines.push_back(line);
  return lines;
}

TEST(LineReader, LinesWhateverTheReadsSplit) {
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
    Feed feed("one\r\ntwo\n\nlast without feed", piece);
    LineReader reader(feed.take(), {}, LineLimits{.read_size = 5});
    EXPECT_EQ(all_lines(reader), (std::vector<std::string>{"one\r\n", "two\n", "\n", "last without feed"}))
        << "pieces of " << piece;
  }
}

TEST(LineReader, DropsALineOverTheCapAndReadsOn) {
  const std::string long_line(1000, 'x');
  const struct {
    std::size_t piece;
    std::size_t read_size;
  } splits[] = {{1, 7}, {64, 16}, {1 << 20, 8192}};  // the long line in many reads, or whole in one
  for (const auto& split : splits) {
    Feed feed("first\n" + long_line + "\nafter\n" + std::string(100, 'y') + "\n" + long_line, split.piece);
    LineReader reader(feed.take(), {}, LineLimits{.max_line = 100, .read_size = split.read_size});
    EXPECT_EQ(all_lines(reader), (std::vector<std::string>{"first\n", "after\n", std::string(100, 'y') + "\n"}))
        << split.piece << "/" << split.read_size;
    EXPECT_EQ(reader.dropped_lines(), 2u);
  }
}

TEST(LineReader, KeepsTheHeadOfAnOverlongLineWhenAsked) {
  Feed feed(std::string(50, 'a') + std::string(5000, 'b') + "\nnext\n", 333);
  LineReader reader(feed.take(), {},
                    LineLimits{.max_line = 60, .overflow = LineOverflow::KeepHead, .read_size = 64});
  EXPECT_EQ(all_lines(reader), (std::vector<std::string>{std::string(50, 'a') + std::string(10, 'b'), "next\n"}));
  EXPECT_EQ(reader.dropped_lines(), 0u);
}

TEST(LineReader, MemoryStaysAtTheCap) {
  constexpr std::size_t kCap = 4096;
  constexpr std::size_t kRead = 512;
  Feed feed(std::string(4u << 20, 'z') + "\nsmall\n", 1 << 16);
  LineReader reader(feed.take(), {}, LineLimits{.max_line = kCap, .read_size = kRead});
  EXPECT_EQ(all_lines(reader), std::vector<std::string>{"small\n"});
  EXPECT_EQ(reader.dropped_lines(), 1u);
  EXPECT_GE(reader.peak_capacity(), kCap);
  EXPECT_LE(reader.peak_capacity(), kCap + kRead);
}

}  // namespace
}  // namespace tolvar::host::session
