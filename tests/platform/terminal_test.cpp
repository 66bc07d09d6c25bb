/*
 * Checks window_size on a pseudo-terminal pair, where a size set through the master must be read
 * back through the slave, and on descriptors that are no terminal.
 */
#include "platform/terminal.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>

#include "platform/fd.hpp"

namespace tolvar::platform {
namespace {

TEST(WindowSize, ReadsThePseudoTerminalsWindowSize) {
  // O_NOCTTY keeps the new terminal from becoming the test process's controlling terminal.
  UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master) GTEST_SKIP() << "no pseudo-terminals here";
  // The slave can be opened only once it is granted and unlocked.
  ASSERT_EQ(::grantpt(master.get()), 0);
  ASSERT_EQ(::unlockpt(master.get()), 0);
  UniqueFd slave(::open(::ptsname(master.get()), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(slave.valid());

  // A terminal whose size was never set reports none.
  struct winsize zero {};
  ASSERT_EQ(::ioctl(master.get(), TIOCSWINSZ, &zero), 0);
  EXPECT_FALSE(window_size(slave.get()).has_value());

  struct winsize size {};
  size.ws_col = 200;
  size.ws_row = 60;
  ASSERT_EQ(::ioctl(master.get(), TIOCSWINSZ, &size), 0);
  const auto read = window_size(slave.get());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->columns, 200);
  EXPECT_EQ(read->rows, 60);
}

TEST(WindowSize, NoneForWhatIsNotATerminal) {
  Pipe pipe = make_pipe();
  EXPECT_FALSE(window_size(pipe.write.get()).has_value());
  // No descriptor at all gives an empty result too, not an exception.
  EXPECT_FALSE(window_size(-1).has_value());
}

}  // namespace
}  // namespace tolvar::platform
