/*
 * Exercises tasks that run a body on a thread of their own, together with the functions that
 * count, stop and wait for all tasks in the process. Stopping is a request that the body has to
 * look for; a body that ignores it runs on after its handle is gone. Bodies that may outlive their
 * test therefore share their state through shared_ptr, and cases that depend on the total count
 * first wait for tasks left over from earlier ones.
 */
#include "tui/background/background_task.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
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
  // The body loops until a stop is requested, so it cannot have ended yet.
  EXPECT_FALSE(task.finished());
  task.request_stop();
  EXPECT_TRUE(task.wait_for(test_support::kEventWait));
  EXPECT_TRUE(task.finished());
  task = BackgroundTask();  // joins the ended thread
  // Read only after the handle was replaced, so the wake call has been made even if it comes after
  // the task counts as finished.
  EXPECT_EQ(woken.load(), 1);
}

TEST(BackgroundTask, ATaskThatIgnoresTheStopIsLetGoWithoutBlocking) {
  // Shared with the body, because the detached thread still reads it after the block has ended and
  // possibly after the test has returned.
  auto release = std::make_shared<std::atomic<bool>>(false);
  const auto started = std::chrono::steady_clock::now();
  {
    BackgroundTask task = BackgroundTask::start([release](std::stop_token) {
      while (!release->load()) std::this_thread::sleep_for(1ms);
    });
    task.request_stop();
    EXPECT_FALSE(task.wait_for(50ms));
  }  // detached here
  // The body cannot end before the release below, so leaving the block this soon shows that
  // destroying the handle did not wait for it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, test_support::kEventWait);
  // Lets the detached thread end; otherwise it would run on and be counted by the cases that wait
  // for every task.
  release->store(true);
}

TEST(BackgroundTask, AnExceptionInTheBodyEndsTheTaskInsteadOfTheProgram) {
  // An exception that leaves a thread's function calls std::terminate, so the task has to catch it
  // and still count as finished.
  BackgroundTask task = BackgroundTask::start([](std::stop_token) { throw std::runtime_error("boom"); });
  EXPECT_TRUE(task.wait_for(test_support::kEventWait));
}


// Records on destruction, so a test sees when what a body captured is gone.
struct DestroyedFlag {
  explicit DestroyedFlag(std::shared_ptr<std::atomic<bool>> flag) : flag(std::move(flag)) {}
  DestroyedFlag(const DestroyedFlag&) = default;
  ~DestroyedFlag() {
    if (flag) flag->store(true);
  }
  std::shared_ptr<std::atomic<bool>> flag;
};

TEST(BackgroundTask, WhatTheBodyCapturedIsGoneOnceTheTaskCountsAsFinished) {
  auto destroyed = std::make_shared<std::atomic<bool>>(false);
  BackgroundTask task = BackgroundTask::start([held = DestroyedFlag(destroyed)](std::stop_token) {});
  ASSERT_TRUE(task.wait_for(test_support::kEventWait));
  EXPECT_TRUE(destroyed->load()) << "the body's captures outlived the end the loop waits for";
}

TEST(BackgroundTask, EveryTaskIsStoppedAndWaitedForHandlesLetGoOfIncluded) {
  // The count below covers the whole process, so a task still running from another case would make
  // it wrong.
  ASSERT_TRUE(wait_for_every_task(std::chrono::steady_clock::now() + test_support::kEventWait));
  auto ended = std::make_shared<std::atomic<int>>(0);
  auto deaf_release = std::make_shared<std::atomic<bool>>(false);
  {
    // Two that honour a stop, neither followed by a handle any more, and one
    // deaf to it.
    for (int i = 0; i < 2; ++i) {
      (void)BackgroundTask::start([ended](std::stop_token stop) {
        while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
        ++*ended;
      });
    }
    (void)BackgroundTask::start([ended, deaf_release](std::stop_token) {
      while (!deaf_release->load()) std::this_thread::sleep_for(1ms);
      ++*ended;
    });
  }
  EXPECT_EQ(running_task_count(), 3u);
  // Waiting does not request a stop by itself, so the call returns false when its deadline passes.
  EXPECT_FALSE(wait_for_every_task(std::chrono::steady_clock::now() + 20ms)) << "nothing was asked to stop yet";
  request_stop_of_every_task();
  // No handle is left to wait on, so the test polls the counter that the two bodies raise once
  // they have seen the stop.
  ASSERT_TRUE(test_support::eventually([&] { return ended->load() == 2; }));
  // The two bodies raise the counter shortly before their tasks count as finished; this wait also
  // gives them time to leave the total before it is read.
  EXPECT_FALSE(wait_for_every_task(std::chrono::steady_clock::now() + 50ms)) << "the deaf task still runs";
  EXPECT_EQ(running_task_count(), 1u);
  deaf_release->store(true);
  EXPECT_TRUE(wait_for_every_task(std::chrono::steady_clock::now() + test_support::kEventWait));
  EXPECT_EQ(ended->load(), 3);
  EXPECT_EQ(running_task_count(), 0u);
}

TEST(BackgroundTask, ATaskStartedAfterTheStopOfEveryTaskIsNotStopped) {
  ASSERT_TRUE(wait_for_every_task(std::chrono::steady_clock::now() + test_support::kEventWait));
  // Reaches only the tasks that exist at this moment, and there are none. It must not leave a
  // lasting mark that stops later ones.
  request_stop_of_every_task();
  // Starts as true, so the check passes only if the body ran and found no stop requested.
  auto seen_stop = std::make_shared<std::atomic<bool>>(true);
  BackgroundTask task = BackgroundTask::start([seen_stop](std::stop_token stop) { *seen_stop = stop.stop_requested(); });
  ASSERT_TRUE(task.wait_for(test_support::kEventWait));
  EXPECT_FALSE(seen_stop->load());
}

}  // namespace
}  // namespace tolvar::tui
