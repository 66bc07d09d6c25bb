#include "tui/background/background_task.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/eventually.hpp"

namespace tolvar::tui {
namespace {

using namespace std::chrono_literals;

TEST(BackgroundTask, AStopRequestReachesTheBodyAndTheEndWakesTheLoop) {
  std::atomic<int> woken = 0;
  BackgroundTask task = BackgroundTask::start(
      [](std::stop_token stop) {
        while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
      },
      [&woken] { ++woken; });
  EXPECT_FALSE(task.finished());
  task.request_stop();
  EXPECT_TRUE(task.wait_for(test_support::kEventWait));
  EXPECT_TRUE(task.finished());
  task = BackgroundTask();  // joins the ended thread
  EXPECT_EQ(woken.load(), 1);
}

TEST(BackgroundTask, ATaskThatIgnoresTheStopIsLetGoWithoutBlocking) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  const auto started = std::chrono::steady_clock::now();
  {
    BackgroundTask task = BackgroundTask::start([release](std::stop_token) {
      while (!release->load()) std::this_thread::sleep_for(1ms);
    });
    task.request_stop();
    EXPECT_FALSE(task.wait_for(50ms));
  }  // detached here
  EXPECT_LT(std::chrono::steady_clock::now() - started, test_support::kEventWait);
  release->store(true);
}

TEST(BackgroundTask, AnExceptionInTheBodyEndsTheTaskInsteadOfTheProgram) {
  BackgroundTask task = BackgroundTask::start([](std::stop_token) { throw std::runtime_error("boom"); });
  EXPECT_TRUE(task.wait_for(test_support::kEventWait));
}

}  // namespace
}  // namespace tolvar::tui
