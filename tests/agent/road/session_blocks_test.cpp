// The session block loop: blocks under the run lock, the auto tier's
// approvals between them, and the cap on their number.

#include "agent/road/session_blocks.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "agent/pipeline/runner_factory.hpp"
#include "agent/state/run_lock.hpp"
#include "core/error.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::road {
namespace {

namespace fs = std::filesystem;
using state::Gate;
using state::Phase;
using test_support::TempDir;
using test_support::write_file;

pipeline::AgentRunner runner_at(const fs::path& root) {
  pipeline::RunnerConfig config;
  config.project_root = root;
  config.requirement = "build a shop";
  return pipeline::new_runner(std::move(config));
}

// The fake pipeline picks its outcome from the start phase. Research pauses at DocsConfirm and the
// approval restarts it at Spec; Spec pauses at PreviewConfirm and restarts at Backend, which
// finishes the lane.
TEST(SessionBlocks, AutoTierResumesAfterEachGateAtTheNextStretch) {
  TempDir dir;
  const auto runner = runner_at(dir.path());
  std::vector<Phase> starts;
  const ContinuousPipeline pipeline = [&](const pipeline::AgentRunner& r, Phase start) -> BlockOutcome {
    // The lock has to be checked from inside the callback, since it exists only while the loop
    // runs and is gone once run_session_blocks returns.
    EXPECT_TRUE(fs::exists(state::run_lock_path(r.project_root))) << "a block ran without the lock";
    starts.push_back(start);
    if (start == Phase::Research) return block_outcome::Paused{Gate::DocsConfirm};
    if (start == Phase::Spec) return block_outcome::Paused{Gate::PreviewConfirm};
    return block_outcome::LaneFinished{};
  };
  std::string err;
  const auto notice = [&err](std::string line) { err += line + "\n"; };
  const BlockOutcome outcome = run_session_blocks(pipeline, runner, Phase::Research, state::TrustMode::Auto, notice);
  EXPECT_TRUE(std::holds_alternative<block_outcome::LaneFinished>(outcome));
  EXPECT_EQ(starts, (std::vector<Phase>{Phase::Research, Phase::Spec, Phase::Backend}));
  // An approval given without asking must still leave a trace, so the notice text has to name each
  // gate that was passed.
  EXPECT_NE(err.find("docs_confirm"), std::string::npos);
  EXPECT_NE(err.find("preview_confirm"), std::string::npos);
  EXPECT_FALSE(fs::exists(state::run_lock_path(dir.path()))) << "the lock outlived the blocks";
}

// This pipeline pauses every time and never finishes its lane, so nothing but the cap can end the
// loop.
TEST(SessionBlocks, SixthPauseIsReturnedAsAPause) {
  TempDir dir;
  const auto runner = runner_at(dir.path());
  int blocks = 0;
  const ContinuousPipeline pipeline = [&](const pipeline::AgentRunner&, Phase) -> BlockOutcome {
    ++blocks;
    return block_outcome::Paused{Gate::PreviewConfirm};
  };
  std::string err;
  const auto notice = [&err](std::string line) { err += line + "\n"; };
  const BlockOutcome outcome = run_session_blocks(pipeline, runner, Phase::Backend, state::TrustMode::Auto, notice);
  // The count includes the first block, not just the resumed ones. When it is used up, the last
  // pause comes back unapproved as an ordinary Paused outcome, so a caller can treat it like any
  // other open gate.
  EXPECT_EQ(blocks, kMaxSessionBlocks);
  const auto* paused = std::get_if<block_outcome::Paused>(&outcome);
  ASSERT_NE(paused, nullptr);
  EXPECT_EQ(paused->gate, Gate::PreviewConfirm);
}

// With Guarded trust the loop must not approve anything itself: one block runs, its pause ends the
// call, and no notice is written.
TEST(SessionBlocks, GuardedTierStopsAtTheFirstPause) {
  TempDir dir;
  const auto runner = runner_at(dir.path());
  int blocks = 0;
  const ContinuousPipeline pipeline = [&](const pipeline::AgentRunner&, Phase) -> BlockOutcome {
    ++blocks;
    return block_outcome::Paused{Gate::DocsConfirm};
  };
  std::string err;
  const auto notice = [&err](std::string line) { err += line + "\n"; };
  (void)run_session_blocks(pipeline, runner, Phase::Spec, state::TrustMode::Guarded, notice);
  EXPECT_EQ(blocks, 1);
  EXPECT_EQ(err, "");
}

// The lock record carries this machine's own host name and boot id, so it cannot be put aside as
// left over from another host or an earlier boot.
TEST(SessionBlocks, BusyWorkspaceFailsBeforeAnyBlock) {
  TempDir dir;
  // A live process that is not this one holds the lock.
  write_file(state::run_lock_path(dir.path()),
             fmt::format("pid=1 host={} ts=9999999999 boot={}\n", state::current_host_name(),
                         state::boot_id()));
  const auto runner = runner_at(dir.path());
  bool ran = false;
  const ContinuousPipeline pipeline = [&](const pipeline::AgentRunner&, Phase) -> BlockOutcome {
    ran = true;
    return block_outcome::LaneFinished{};
  };
  std::string err;
  const auto notice = [&err](std::string line) { err += line + "\n"; };
  // FAIL is reached only if the call returns normally; a busy lock must surface as an Error, not
  // as a BlockOutcome.
  try {
    (void)run_session_blocks(pipeline, runner, Phase::Research, state::TrustMode::Auto, notice);
    FAIL() << "a busy workspace ran a block";
  } catch (const Error& e) {
    // The top message is the general one for a failed block, so the reason itself has to be found
    // in the causes, which must not be empty.
    EXPECT_EQ(e.message(), "continuous run block failed");
    ASSERT_FALSE(e.causes().empty());
  }
  // The lock is taken before the pipeline is first called, so a refused run leaves the workspace
  // untouched by any block.
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace tolvar::agent::road
