/*
 * Runs the whole UI loop on a headless terminal and checks what reaches the screen, the transcript
 * and the background tasks. LoopTest wires the loop to fakes: a scripted input, a terminal control
 * and a close source that tests can inspect, and starters that launch fake work. A test fills in
 * the script and the hooks, calls run(), and then looks at the app, the backend and the journal.
 * The hooks run on the loop's own thread at the start of a cycle, while fake work runs on other
 * threads, so what both touch is atomic or behind the journal's mutex.
 */
#include "tui/loop/main_loop.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "agent/state/run_lock.hpp"
#include "agent/state/workflow_state.hpp"
#include "core/time.hpp"
#include "host/floor_notices.hpp"
#include "i18n/catalog.hpp"
#include "platform/clipboard.hpp"
#include "platform/process.hpp"
#include "tui/app/run_control.hpp"
#include "tui/background/background_task.hpp"
#include "support/eventually.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/watchdog.hpp"
#include "tui/services/env_map.hpp"
#include "tui/toolkit/headless_backend.hpp"

// Handed to posix_spawnp in Sleeper so that the child inherits this process's environment.
extern char** environ;

namespace tolvar::tui {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using input::KeyCode;
using input::KeyPress;
namespace events = agent::events;
using test_support::TempDir;
using testing::EnvMap;

// Private mode 2026 is synchronized output: the terminal holds back drawing between begin and end,
// and the third sequence asks whether it knows the mode.
constexpr std::string_view kSyncBegin = "\x1b[?2026h";
constexpr std::string_view kSyncEnd = "\x1b[?2026l";
constexpr std::string_view kSyncQuery = "\x1b[?2026$p";

std::size_t count_of(std::string_view haystack, std::string_view needle) {
  std::size_t count = 0;
  // Moves on by one character after a match, so overlapping matches would count too. The escape
  // sequences searched for here have ESC as their first character alone and cannot overlap.
  for (std::size_t at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

// What happened, in order, across the loop and the background tasks.
class Journal {
 public:
  // Called from the loop's thread and from background workers; the lock gives their entries one
  // common order.
  void note(std::string what) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(what));
  }
  // Returns a copy, so a caller can go through it while workers still add entries.
  std::vector<std::string> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  // Position of the first match, or -1 when there is none. Since -1 is smaller than any real
  // position, check for it before comparing the order of two entries.
  std::ptrdiff_t index_of(std::string_view what) const {
    std::lock_guard lock(mutex_);
    const auto found = std::find(entries_.begin(), entries_.end(), what);
    return found == entries_.end() ? -1 : found - entries_.begin();
  }
  std::size_t count(std::string_view what) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count(entries_.begin(), entries_.end(), what));
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

class FakeControl final : public TerminalControl {
 public:
  explicit FakeControl(Journal& journal) : journal_(journal) {}

  void enter_terminal_mode(bool) noexcept override { journal_.note("enter terminal mode"); }
  void set_mouse_capture(bool on) noexcept override { journal_.note(on ? "mouse on" : "mouse off"); }
  void keep_signal_keys_off() noexcept override {}
  // A failed write leaves `raw` untouched, so `raw` holds just the bytes the terminal would have
  // received.
  bool write_raw(std::string_view bytes) noexcept override {
    if (!writes_succeed) return false;
    raw += bytes;
    return true;
  }
  void write_restore_sequence() noexcept override { journal_.note("restore"); }

  bool writes_succeed = true;
  std::string raw;

 private:
  // A reference, so the journal has to outlive this object; LoopTest declares it first.
  Journal& journal_;
};

// A close that the test raises from the loop's own thread (in a cycle hook).
class FakeClose final : public CloseSource {
 public:
  // There is no descriptor to wake on: the loop notices a raised close when it calls take(). The
  // flag is a plain bool, which is why it may be set from the loop's thread alone.
  int fd() const noexcept override { return -1; }
  // Clears the flag while reading it, so one raise counts as one close.
  bool take() noexcept override { return std::exchange(raised, false); }
  bool raised = false;
};

// Terminal input played from a script: each step comes once its gate opens
// (the previous step's delivery at least `after` ago, and its condition).
struct Script {
  struct Step {
    InputItem item;
    Clock::duration after = 0ms;
    std::function<bool()> when;
  };
  std::deque<Step> steps;
  bool asks = false;
  std::optional<input::SyncOutputAnswer> answer;
  std::function<bool()> answer_ready;
  std::size_t polls = 0;
  std::size_t answer_checks = 0;
  std::optional<Clock::time_point> first_answer_check;
  std::function<void()> on_first_poll;
  // Starts at the creation of the script, so the first step's `after` is measured from there and
  // not from the start of the loop.
  Clock::time_point last_delivery = Clock::now();

  // The default gap of 40 ms lies outside the 30 ms in which KeyBurst takes keys as one burst, so
  // such a key is handled as typed by hand.
  void key(KeyPress key, Clock::duration after = 40ms, std::function<bool()> when = {}) {
    steps.push_back({input::TerminalEvent(key), after, std::move(when)});
  }
  void paste(std::string text) {
    steps.push_back({input::TerminalEvent(input::Paste{std::move(text), false}), 0ms, {}});
  }
  void error() { steps.push_back({InputError{"read failed"}, 0ms, {}}); }
  void end() { steps.push_back({InputEnded{}, 0ms, {}}); }
};

class ScriptedInput final : public InputSource {
 public:
  explicit ScriptedInput(std::shared_ptr<Script> script) : script_(std::move(script)) {}

  std::optional<InputItem> poll() override {
    // The counter is raised on every poll, delivered step or not, and the hook runs ahead of the
    // first step.
    if (script_->polls++ == 0 && script_->on_first_poll) script_->on_first_poll();
    if (script_->steps.empty()) return std::nullopt;
    const Script::Step& step = script_->steps.front();
    const auto now = Clock::now();
    // The time gate is tested before the condition, so `when` is not called until the gap has
    // passed.
    if (now - script_->last_delivery < step.after) return std::nullopt;
    if (step.when && !step.when()) return std::nullopt;
    // Copied out before pop_front(), because `step` refers to the element that the call destroys.
    InputItem item = step.item;
    script_->steps.pop_front();
    script_->last_delivery = now;
    return item;
  }
  bool answers_sync_query() const override { return script_->asks; }
  std::optional<input::SyncOutputAnswer> take_sync_output_answer() override {
    // Counted even when nothing is given back, so tests can see that the loop looked at all.
    ++script_->answer_checks;
    if (!script_->first_answer_check) script_->first_answer_check = Clock::now();
    // An answer that is not ready stays in the script, which lets a test tell afterwards whether
    // the loop took it.
    if (!script_->answer || (script_->answer_ready && !script_->answer_ready())) return std::nullopt;
    // Hands the answer over and leaves none behind, so it is given once.
    return std::exchange(script_->answer, std::nullopt);
  }

 private:
  std::shared_ptr<Script> script_;
};

// The background task every fake starter starts: it may send events first,
// then runs until released, seeing (and maybe ignoring) its stop request.
struct FakeWork {
  explicit FakeWork(Journal& journal) : journal(journal) {}
  Journal& journal;
  std::function<void(const events::EventSink&)> at_start;
  // Not atomic: set it before the work starts. The flags below it are atomic because the test and
  // the worker both use them while the worker runs.
  bool honours_stop = false;
  std::atomic<int> started = 0;
  std::atomic<bool> stop_requested = false;
  std::atomic<bool> release = false;
  std::atomic<bool> ended = false;
};

BackgroundTask start_fake(const std::shared_ptr<FakeWork>& work, const events::EventSink& sink, TaskEnd on_end) {
  // Runs on the caller's thread before the worker exists, so all of its events are sent by the
  // time the starter returns.
  if (work->at_start) work->at_start(sink);
  ++work->started;
  return BackgroundTask::start(
      [work](std::stop_token stop) {
        // The callback records the request even when the worker ignores it, so asking for a stop
        // and obeying it can be checked separately.
        const std::stop_callback on_stop(stop, [&work] {
          work->stop_requested = true;
          work->journal.note("task stop requested");
        });
        while (!work->release && !(work->honours_stop && stop.stop_requested())) std::this_thread::sleep_for(1ms);
        work->ended = true;
      },
      std::move(on_end));
}

// Whatever the key handler makes of a line (a run, a build or a chat
// turn), the same fake work starts.
LoopStarters fake_starters(const std::shared_ptr<FakeWork>& work) {
  LoopStarters starters;
  starters.phase_block = [work](agent::road::PhaseBlockRequest, events::EventSink sink, TaskEnd on_end) {
    return start_fake(work, sink, std::move(on_end));
  };
  starters.session_block = [work](agent::road::SessionBlockRequest, std::shared_ptr<agent::road::ParkedSession>,
                                  events::EventSink sink, TaskEnd on_end) {
    return start_fake(work, sink, std::move(on_end));
  };
  starters.director_build = [work](DirectorBuildRequest, events::EventSink sink, TurnReply, TaskEnd on_end) {
    return start_fake(work, sink, std::move(on_end));
  };
  starters.chat_turn = [work](ChatTurnRequest, events::EventSink sink, TurnReply, TaskEnd on_end) {
    return start_fake(work, sink, std::move(on_end));
  };
  // Compaction is not part of the fake work: it reports a failure at once and leaves the `started`
  // count alone.
  starters.compaction = [](CompactionRequest, CompactionReply reply, TaskEnd on_end) {
    return BackgroundTask::start([reply = std::move(reply)](std::stop_token) { reply(CompactionFailed{}); },
                                 std::move(on_end));
  };
  return starters;
}

std::vector<std::string> transcript_texts(const App& app) {
  std::vector<std::string> out;
  for (const ChatMessage& entry : app.transcript) {
    // Entries that hold something other than plain text are skipped, so positions in the result
    // can differ from positions in the transcript.
    if (const auto* text = std::get_if<std::string>(&entry.kind)) out.push_back(*text);
  }
  return out;
}

bool transcript_has(const App& app, std::string_view needle) {
  for (const std::string& text : transcript_texts(app)) {
    if (text.find(needle) != std::string::npos) return true;
  }
  return false;
}

// One loop over a headless terminal, a scripted input and fake work, in a
// fresh project and HOME. The loop ends when `quit_when` holds at the start
// of a cycle, or after a safety limit (which fails the test).
class LoopTest : public ::testing::Test {
 protected:
  // HOME points at an empty temporary directory, so the loop does not pick up settings of the user
  // running the tests.
  LoopTest() : home_env_("HOME", home_.path().c_str()) {
    app.project_root = root_.path();
    app.slug = "todo";
    app.lang = i18n::Lang::En;
    app.setup_done = true;  // past the first-run picker: keys reach the composer
    work->honours_stop = true;
  }
  // The worker writes to the journal through a reference, so it is released and given time to end
  // before the members are destroyed. Without any started work there is nothing to wait for.
  ~LoopTest() override {
    work->release = true;
    test_support::eventually([&] { return work->started == 0 || work->ended; });
  }

  void run() {
    started_at = Clock::now();
    const LaunchOptions options{.project_root = root_.path(), .slug = "todo", .model = {}};
    // The wake function is ignored: a scripted step does not wake the loop, it is found the next
    // time the loop polls.
    LoopParts parts{.input = [script = script](std::function<void()>) -> std::unique_ptr<InputSource> {
                      return std::make_unique<ScriptedInput>(script);
                    },
                    .control = control,
                    .terminal = terminal,
                    .close = close,
                    .env = testing::env_of(env),
                    .starters = starters ? *starters : fake_starters(work),
                    .drain_limit = drain_limit,
                    .on_cycle = [this](App& a) {
                      // each_cycle runs before quit_when, so a quit condition can use what the
                      // hook gathered in the same cycle.
                      ++cycles;
                      if (each_cycle) each_cycle(a);
                      if (quit_when && quit_when(a)) a.quit = true;
                      // Looked at once per cycle. Quitting through the app lets run() return
                      // normally, and the test then fails on `timed_out`.
                      if (elapsed() > safety_limit) {
                        timed_out = true;
                        a.quit = true;
                      }
                    }};
    // When the loop throws, neither `ending` nor `returned_after` is set, so tests that expect an
    // error must not read them.
    ending = run_tui_loop(options, app, std::move(parts));
    returned_after = elapsed();
  }

  Clock::duration elapsed() const { return Clock::now() - started_at; }
  const std::filesystem::path& root() const { return root_.path(); }

  test_support::Watchdog watchdog_;
  TempDir home_;
  TempDir root_;
  // Declared after the directories, so it is destroyed before them and HOME does not name a
  // removed directory.
  test_support::ScopedEnv home_env_;

 public:
  // Declared ahead of `work` and `control`, which keep references to it.
  Journal journal;
  std::shared_ptr<FakeWork> work = std::make_shared<FakeWork>(journal);
  toolkit::HeadlessBackend backend{toolkit::Size{80, 24}};
  toolkit::Terminal terminal{backend};
  FakeControl control{journal};
  FakeClose close;
  std::shared_ptr<Script> script = std::make_shared<Script>();
  EnvMap env;
  std::optional<LoopStarters> starters;
  Clock::duration drain_limit = 2s;
  Clock::duration safety_limit = 20s;
  std::function<void(App&)> each_cycle;
  std::function<bool(const App&)> quit_when;
  App app;
  int cycles = 0;
  bool timed_out = false;
  Clock::time_point started_at;
  Clock::duration returned_after{};
  LoopEnding ending;
};

// A line typed and sent: whatever it starts, the fake work runs.
void send_line(Script& script, std::string text) {
  // The paste puts the whole line into the composer in one step, and the Enter 50 ms later sends
  // it.
  script.paste(std::move(text));
  script.key(KeyPress::of(KeyCode::Enter), 50ms);
}

TEST_F(LoopTest, TheFirstFrameIsDrawnBeforeAnyInputIsRead) {
  std::optional<std::size_t> frames_at_first_read;
  // Notes how many frames were out when the loop first asked for input, which cannot be seen after
  // the run.
  script->on_first_poll = [&] { frames_at_first_read = backend.flushes(); };
  quit_when = [&](const App&) { return cycles >= 2; };
  run();
  ASSERT_TRUE(frames_at_first_read);
  EXPECT_EQ(*frames_at_first_read, 1u);
  EXPECT_NE(backend.screen_text().find_first_not_of(" \n"), std::string::npos) << "the frame drew nothing";
}

TEST_F(LoopTest, ABurstOf500EventsIsAppliedInFourCyclesOfAtMost128) {
  constexpr int kBurst = 500;
  work->at_start = [](const events::EventSink& sink) {
    // at_start runs inside the starter, so all 500 events are queued before the loop goes on, and
    // the batches show the loop's limit and not the speed of a sender.
    for (int i = 0; i < kBurst; ++i) sink.emit(events::Log{"burst " + std::to_string(i)});
  };
  send_line(*script, "build it");
  std::vector<std::size_t> applied_per_cycle;
  each_cycle = [&](App& a) {
    // Counts the total so far rather than the newcomers. The hook runs at the start of a cycle, so
    // it sees what earlier cycles applied.
    std::size_t burst = 0;
    for (const std::string& text : transcript_texts(a)) burst += text.starts_with("burst ") ? 1 : 0;
    applied_per_cycle.push_back(burst);
  };
  quit_when = [&](const App&) { return !applied_per_cycle.empty() && applied_per_cycle.back() == kBurst; };
  run();
  ASSERT_FALSE(timed_out);
  std::vector<std::size_t> batches;
  for (std::size_t i = 1; i < applied_per_cycle.size(); ++i) {
    // The difference between neighbouring cycles is the size of one batch. 500 = 3 * 128 + 116,
    // and cycles that applied none are left out.
    const std::size_t applied = applied_per_cycle[i] - applied_per_cycle[i - 1];
    if (applied > 0) batches.push_back(applied);
  }
  EXPECT_EQ(batches, (std::vector<std::size_t>{128, 128, 128, 116}));
  // Applied in the order sent.
  const std::vector<std::string> texts = transcript_texts(app);
  const auto first = std::find(texts.begin(), texts.end(), "burst 0");
  ASSERT_NE(first, texts.end());
  // Makes sure that 500 entries follow before the next line reaches for the last of them.
  ASSERT_GE(texts.end() - first, kBurst);
  EXPECT_EQ(*(first + kBurst - 1), "burst 499");
}

TEST_F(LoopTest, QuittingLetsGoOfATaskThatIgnoresItsStopAfterTheDrainLimit) {
  // The worker now runs until the fixture's destructor releases it, so the loop can get out just
  // by giving up.
  work->honours_stop = false;
  drain_limit = 100ms;
  send_line(*script, "build it");
  quit_when = [&](const App&) { return work->started > 0; };
  run();
  ASSERT_FALSE(timed_out);
  EXPECT_TRUE(work->stop_requested);
  EXPECT_FALSE(work->ended) << "the loop waited for the task instead of letting it go";
  // Far above the 100 ms drain limit to allow for a slow machine, yet well below the 20 s safety
  // limit.
  EXPECT_LT(returned_after, 5s);
}

TEST_F(LoopTest, QuittingWaitsForATaskThatStops) {
  // The opposite of the test above: the worker obeys its stop, and the long limit means that a
  // loop leaving early is what would fail the check on `ended`.
  drain_limit = 10s;
  send_line(*script, "build it");
  quit_when = [&](const App&) { return work->started > 0; };
  run();
  ASSERT_FALSE(timed_out);
  EXPECT_TRUE(work->stop_requested);
  EXPECT_TRUE(work->ended);
}

// Work nobody follows (here the start-up probe) in three shapes: one that
// honours its stop, one blocked on a child that only a kill ends, and one
// that ends only when the test lets it.
enum class Unfollowed { HonoursStop, WaitsOnAChild, NeverEnds };

struct UnfollowedCase {
  const char* name;
  Unfollowed shape;
  bool left_running;
};

// GoogleTest finds this overload by its argument type and prints the case name in failures instead
// of the raw bytes of the struct.
void PrintTo(const UnfollowedCase& c, std::ostream* out) { *out << c.name; }

struct UnfollowedWork {
  std::atomic<bool> stop_seen = false;
  std::atomic<bool> ended = false;
  std::atomic<bool> release = false;
  // Stays -1 until the child has been spawned; atomic because the worker sets it and the quit
  // condition reads it on the loop's thread.
  std::atomic<pid_t> child = -1;
};

class LoopExit : public LoopTest, public ::testing::WithParamInterface<UnfollowedCase> {};

TEST_P(LoopExit, StopsWorkItDoesNotFollowAndKillsTheChildrenOfWorkThatIgnoresTheStop) {
  const UnfollowedCase& c = GetParam();
  // A task left over from an earlier test would be counted as left running by this one, so the
  // test starts by waiting for all of them.
  ASSERT_TRUE(wait_for_every_task(Clock::now() + test_support::kEventWait)) << "a task of an earlier test runs on";
  // Shared with the task, because in the never-ending case it is still running after run() has
  // returned.
  auto unfollowed = std::make_shared<UnfollowedWork>();
  starters = fake_starters(work);
  starters->probe_bases = [unfollowed, shape = c.shape](events::EventSink) {
    return BackgroundTask::start([unfollowed, shape](std::stop_token stop) {
      const std::stop_callback on_stop(stop, [&unfollowed] { unfollowed->stop_seen = true; });
      if (shape == Unfollowed::WaitsOnAChild) {
        platform::SpawnOptions sleeper;
        sleeper.program = "sleep";
        sleeper.args = {"600"};
        sleeper.stdout_mode = platform::Stdio::Null;
        sleeper.stderr_mode = platform::Stdio::Null;
        platform::Child child = platform::Child::spawn(sleeper);
        // Published after the spawn succeeded; the quit condition waits for it.
        unfollowed->child = child.pid();
        (void)child.wait();  // deaf to the stop: only the end of its child ends it
      } else {
        while (!unfollowed->release && !(shape == Unfollowed::HonoursStop && stop.stop_requested())) {
          std::this_thread::sleep_for(1ms);
        }
      }
      unfollowed->ended = true;
    });
  };
  // Work that obeys gets plenty of time, so a slow machine does not make it look stuck. For the
  // other two shapes the limit has to run out before the loop kills children or gives up, so it is
  // short.
  drain_limit = c.shape == Unfollowed::HonoursStop ? 10s : 200ms;
  // Quitting before the child exists would leave nothing to kill and prove nothing.
  quit_when = [&](const App&) { return c.shape != Unfollowed::WaitsOnAChild || unfollowed->child > 0; };
  run();
  ASSERT_FALSE(timed_out);
  EXPECT_TRUE(unfollowed->stop_seen) << "the exit never asked the task to stop";
  EXPECT_EQ(ending.tasks_left_running, c.left_running);
  EXPECT_EQ(unfollowed->ended.load(), !c.left_running);
  EXPECT_FALSE(ending.run_stopped) << "no run was working";
  if (c.shape == Unfollowed::WaitsOnAChild) {
    // Signal 0 sends nothing and just looks the pid up. It still succeeds for a dead child that
    // nobody has waited for, so a failure means that the child is gone and was reaped.
    EXPECT_NE(::kill(unfollowed->child, 0), 0) << "the child outlived the loop";
  }
  // Ends the worker that waits for this flag, so the next case does not find it running.
  unfollowed->release = true;
  EXPECT_TRUE(wait_for_every_task(Clock::now() + test_support::kEventWait));
}

INSTANTIATE_TEST_SUITE_P(Loop, LoopExit,
                         ::testing::Values(UnfollowedCase{"honours_its_stop", Unfollowed::HonoursStop, false},
                                           UnfollowedCase{"waits_on_a_child", Unfollowed::WaitsOnAChild, false},
                                           UnfollowedCase{"never_ends", Unfollowed::NeverEnds, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct WorkingCase {
  const char* name;
  const char* line;
  bool is_run;
};

void PrintTo(const WorkingCase& c, std::ostream* out) { *out << c.name; }

class LoopQuitWhileWorking : public LoopTest, public ::testing::WithParamInterface<WorkingCase> {};

TEST_P(LoopQuitWhileWorking, SaysARunWasStoppedOnlyWhenARunWasWorking) {
  send_line(*script, GetParam().line);
  quit_when = [&](const App&) { return work->started > 0; };
  run();
  ASSERT_FALSE(timed_out);
  EXPECT_TRUE(work->ended);
  // Both lines start the same fake work; the loop has to know by the kind of work whether a run
  // was cut off.
  EXPECT_EQ(ending.run_stopped, GetParam().is_run);
  EXPECT_FALSE(ending.tasks_left_running);
}

INSTANTIATE_TEST_SUITE_P(Loop, LoopQuitWhileWorking,
                         ::testing::Values(WorkingCase{"a_run", "/run build it", true},
                                           WorkingCase{"an_offline_chat_line", "build it", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoopTest, AFailedDrawStillStopsTheWork) {
  send_line(*script, "build it");
  // Drawing works until the task has started, so the error strikes while there is work to stop.
  each_cycle = [&](App&) {
    if (work->started > 0) backend.fail_flushes(true);
  };
  EXPECT_THROW(run(), Error);
  // run() threw, so these flags show that the stop and the wait happen on the error path too and
  // not just after a normal quit.
  EXPECT_TRUE(work->stop_requested);
  EXPECT_TRUE(work->ended) << "the loop left by the error let its task run on";
}

TEST_F(LoopTest, ACloseSavesTheChatRestoresTheTerminalThenRunsTheExitSequence) {
  app.chat_id = "c1";
  app.chat_log.push_back(Message{"user", "keep me"});
  send_line(*script, "build it");
  // Raised again each cycle until the terminal has been restored, and not before the task runs, so
  // that the exit has something to stop.
  each_cycle = [&](App&) {
    if (work->started > 0 && journal.count("restore") == 0) close.raised = true;
  };
  run();
  ASSERT_FALSE(timed_out);
  // No quit_when is set and the safety limit was ruled out above, so it was the close that made
  // the app quit.
  EXPECT_TRUE(app.quit);
  EXPECT_TRUE(std::filesystem::exists(root() / ".tolvar" / "chat" / "c1.json"));
  const std::ptrdiff_t restored = journal.index_of("restore");
  const std::ptrdiff_t stopped = journal.index_of("task stop requested");
  // A missing entry gives -1, which would pass the order check below, so both must be found first.
  ASSERT_GE(restored, 0);
  ASSERT_GE(stopped, 0);
  EXPECT_LT(restored, stopped) << ::testing::PrintToString(journal.entries());
  EXPECT_TRUE(work->ended);
}

TEST_F(LoopTest, AnInputSelectionReleasedOverSshReachesTheTerminalsClipboard) {
  // An SSH session is what makes the copy go through the terminal as an escape sequence, which
  // control.raw then shows.
  env = {{"TERM", "xterm-256color"}, {"SSH_CONNECTION", "10.0.0.1 50000 10.0.0.2 22"}};
  app.input = "hello world";
  app.cursor = app.input.size();
  bool sent = false;
  // The drag is sent once the input box has been drawn and says where it is.
  each_cycle = [&](App& a) {
    // The width stays 0 until the first draw has laid out the input box, and mouse positions mean
    // nothing before that.
    if (sent || a.input_area.width == 0) return;
    sent = true;
    // Text starts after the inset, so this is the column of the h in "hello world".
    const auto x = static_cast<std::uint16_t>(a.input_area.x + a.input_row_inset);
    const std::uint16_t y = a.input_area.y;
    using input::MouseKind;
    // Pressed at x and released at x + 5: the end column is not included, so exactly the five
    // letters of "hello" are selected.
    for (const auto& [kind, column] : {std::pair{MouseKind::Down, x}, std::pair{MouseKind::Drag, std::uint16_t(x + 5)},
                                       std::pair{MouseKind::Up, std::uint16_t(x + 5)}}) {
      script->steps.push_back(
          {input::TerminalEvent(input::MousePress{kind, input::MouseButton::Left, column, y, input::Modifiers::None}),
           0ms,
           {}});
    }
  };
  quit_when = [&](const App& a) { return transcript_has(a, "Copied 5 characters"); };
  run();
  ASSERT_FALSE(timed_out);
  // The expected bytes come from the platform's own builder, so the check does not repeat the
  // sequence's encoding.
  EXPECT_NE(control.raw.find(platform::build_clipboard_sequence("hello", false)), std::string::npos);
}

TEST_F(LoopTest, TheBasesAreProbedAtStartUpAndTheirRowsArrive) {
  LoopStarters probing = fake_starters(work);
  // Counts starts of the probe, to show that the loop does it once and not in every cycle.
  std::atomic<int> probes = 0;
  probing.probe_bases = [&probes](events::EventSink sink) {
    ++probes;
    return BackgroundTask::start([sink = std::move(sink)](std::stop_token) {
      // Sent from the probe's thread; it shows up in the app after the loop has taken it from its
      // queue.
      sink.emit(events::BaseProbed{"codex", "codex-cli 0.1", true});
    });
  };
  starters = std::move(probing);
  quit_when = [](const App& a) { return !a.base_probes.empty(); };
  run();
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(probes.load(), 1);
  ASSERT_EQ(app.base_probes.size(), 1u);
  EXPECT_EQ(app.base_probes.front().base, "codex");
  EXPECT_TRUE(app.base_probes.front().installed);
}

// The floor's lines come from a base's threads while the UI owns the
// screen: they land in the transcript as system notices, and once the loop
// is gone they are kept for the restored screen.
TEST_F(LoopTest, AFloorNoticeFromABaseThreadBecomesASystemNoticeInTheTranscript) {
  constexpr std::string_view kNotice = "the kernel floor is off for this base: landlock is not available";
  LoopStarters probing = fake_starters(work);
  probing.probe_bases = [kNotice](events::EventSink) {
    // The notice is told from a background thread, so the loop has to bring it over to its own
    // thread before it can touch the transcript.
    return BackgroundTask::start([kNotice](std::stop_token) { host::tell_floor_notice(kNotice); });
  };
  starters = std::move(probing);
  quit_when = [kNotice](const App& a) { return transcript_has(a, kNotice); };
  run();
  ASSERT_FALSE(timed_out) << "the floor notice never reached the transcript";
  const auto found = std::find_if(app.transcript.begin(), app.transcript.end(), [kNotice](const ChatMessage& m) {
    const auto* text = std::get_if<std::string>(&m.kind);
    return text && *text == kNotice;
  });
  ASSERT_NE(found, app.transcript.end());
  EXPECT_EQ(found->role, ChatRole::System);

  // Taken after the loop has ended: a notice told from here on must not change the app any more.
  const std::size_t entries = app.transcript.size();
  host::tell_floor_notice("a line after the loop ended");
  EXPECT_EQ(app.transcript.size(), entries);
  EXPECT_FALSE(transcript_has(app, "a line after the loop ended"));
  // Both are kept for the restored screen, the one the transcript showed
  // too (the screen is gone by then): the next sink gets them first.
  std::vector<std::string> later;
  // Setting a sink delivers the kept notices at once, in the order they were told, ahead of
  // anything told later.
  host::set_floor_notice_sink([&later](std::string_view line) { later.emplace_back(line); });
  host::tell_floor_notice("a line after the screen");
  // The sink refers to the local vector, so it is removed before that vector goes away.
  host::set_floor_notice_sink({});
  EXPECT_EQ(later, (std::vector<std::string>{std::string(kNotice), "a line after the loop ended",
                                             "a line after the screen"}));
}

struct SyncCase {
  const char* name;
  EnvMap env;
  bool asks;
  bool writes_succeed;
  std::optional<input::SyncOutputAnswer> answer;
  bool answer_late;  // comes only after the 250 ms the loop waits for it
  // Whether every frame is expected between the begin and end sequences, or none.
  bool framed;
};

void PrintTo(const SyncCase& c, std::ostream* out) { *out << c.name; }

class LoopSyncOutput : public LoopTest, public ::testing::WithParamInterface<SyncCase> {};

TEST_P(LoopSyncOutput, EveryFrameIsFramedOrNone) {
  const SyncCase& c = GetParam();
  env = c.env;
  control.writes_succeed = c.writes_succeed;
  script->asks = c.asks;
  script->answer = c.answer;
  // A late answer comes only after the loop's wait is over: the wait starts
  // when the query is written, before the first look, so a look 260 ms after
  // the first is past it however slowly the loop runs.
  if (c.answer_late) {
    // The script stores the time of the first look before it calls this, so the optional has a
    // value here.
    script->answer_ready = [this] { return Clock::now() - *script->first_answer_check >= 260ms; };
  }
  // A full repaint asked for at every cycle draws frames after the answer too.
  each_cycle = [](App& a) { a.terminal_contaminated = true; };
  // A late answer is offered for a while before the loop is told to quit.
  quit_when = [this, late = c.answer_late](const App&) {
    // 400 ms after the first look is 140 ms past the moment the answer became available, so a loop
    // that still looks for it has time to take it wrongly.
    if (late && !(script->first_answer_check && Clock::now() - *script->first_answer_check >= 400ms)) return false;
    // The frames the checks need, however slowly a loaded machine draws them.
    return elapsed() >= 450ms && backend.flushes() >= 3;
  };
  run();
  ASSERT_FALSE(timed_out);
  const std::string& bytes = backend.bytes();
  ASSERT_GE(backend.flushes(), 3u);
  // The query shows up when the source can answer and the write went through; a failed write
  // leaves no trace in raw.
  EXPECT_EQ(control.raw.find(kSyncQuery) != std::string::npos, c.asks && c.writes_succeed);
  if (c.framed) {
    // One begin and one end per flush. A loop that changed its mind between frames would give a
    // smaller number.
    EXPECT_EQ(count_of(bytes, kSyncBegin), backend.flushes());
    EXPECT_EQ(count_of(bytes, kSyncEnd), backend.flushes());
    EXPECT_TRUE(bytes.starts_with(kSyncBegin));
    EXPECT_TRUE(bytes.ends_with(kSyncEnd));
  } else {
    EXPECT_EQ(count_of(bytes, kSyncBegin), 0u);
    EXPECT_EQ(count_of(bytes, kSyncEnd), 0u);
  }
  // An answer is looked for only while one was asked for and can come.
  if (!(c.asks && c.writes_succeed)) {
    EXPECT_EQ(script->answer_checks, 0u);
  }
  if (c.answer_late) {
    // The script gives its answer away when it is taken, so one still there proves that the loop
    // left it alone.
    EXPECT_TRUE(script->answer.has_value()) << "a late answer was taken";
  }
}

using input::SyncOutputAnswer;
// The environment gives a first guess and the answer overrides it: no_answer_keeps_identity stays
// framed, while terminal_says_unsupported turns framing off in the same environment. In the other
// direction, terminal_says_supported frames where plain_terminal does not. When the query could
// not be written, the waiting answer is not looked at and the guess stands.
INSTANTIATE_TEST_SUITE_P(
    Loop, LoopSyncOutput,
    ::testing::Values(
        SyncCase{"windows_terminal", {{"WT_SESSION", "{guid}"}}, false, true, std::nullopt, false, true},
        SyncCase{"plain_terminal", {{"TERM", "xterm-256color"}}, false, true, std::nullopt, false, false},
        SyncCase{"terminal_says_supported", {{"TERM", "xterm-256color"}}, true, true, SyncOutputAnswer::Supported,
                 false, true},
        SyncCase{"terminal_says_unsupported", {{"WT_SESSION", ""}}, true, true, SyncOutputAnswer::NotSupported, false,
                 false},
        SyncCase{"no_answer_keeps_identity", {{"WT_SESSION", ""}}, true, true, std::nullopt, false, true},
        SyncCase{"late_answer_is_ignored", {{"TERM", "xterm-256color"}}, true, true, SyncOutputAnswer::Supported, true,
                 false},
        SyncCase{"query_not_written", {{"TERM", "xterm-256color"}}, true, false, SyncOutputAnswer::Supported, false,
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoopTest, AConfirmedTerminalGetsAFullRepaintOnEveryFrame) {
  script->asks = true;
  script->answer = SyncOutputAnswer::Supported;
  // The two keys come at different times, so each causes a frame of its own after the first one.
  script->key(KeyPress::character(U'a'));
  script->key(KeyPress::character(U'b'));
  quit_when = [](const App& a) { return a.input == "ab"; };
  run();
  ASSERT_FALSE(timed_out);
  ASSERT_GE(backend.flushes(), 3u);
  // One erase of the whole screen per flush, so no frame was drawn as a mere difference from the
  // last.
  EXPECT_EQ(count_of(backend.bytes(), "\x1b[2J"), backend.flushes());
}

struct InputCase {
  const char* name;
  int errors_before;  // errors, then a key when `errors_after` >= 0, then more errors
  // -1 leaves out the key as well; 0 sends the key with no errors after it.
  int errors_after;
  bool ends;
  bool switched_off;
};

void PrintTo(const InputCase& c, std::ostream* out) { *out << c.name; }

class LoopTerminalInput : public LoopTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(LoopTerminalInput, IsSwitchedOffByEightErrorsInARowOrItsEnd) {
  const InputCase& c = GetParam();
  for (int i = 0; i < c.errors_before; ++i) script->error();
  if (c.errors_after >= 0) {
    // With no gap, every poll up to the last step delivers one. The exact poll count below depends
    // on that.
    script->key(KeyPress::character(U'k'), 0ms);
    for (int i = 0; i < c.errors_after; ++i) script->error();
  }
  if (c.ends) script->end();
  // Counted before the run, which empties the queue.
  const std::size_t steps = script->steps.size();
  // Input still on is polled again after the last step, however slowly the
  // loop runs; input switched off is given a few ticks to be polled wrongly.
  quit_when = [this, steps, off = c.switched_off](const App&) {
    if (!script->steps.empty()) return false;
    // Each delivered step used one poll, so one more means that the loop came back for input after
    // the last step.
    if (!off) return script->polls > steps;
    return Clock::now() - script->last_delivery >= 300ms;
  };
  run();
  ASSERT_FALSE(timed_out);
  EXPECT_TRUE(script->steps.empty());
  if (c.switched_off) {
    EXPECT_EQ(script->polls, steps) << "input was read after it was switched off";
  } else {
    EXPECT_GT(script->polls, steps);
  }
  // The key between the errors still has to reach the composer, even when input is switched off
  // after it.
  EXPECT_EQ(app.input, c.errors_after >= 0 ? "k" : "");
}

// The limit is eight in a row: 7 errors, a key and 7 more are 14 in all and leave input on, while
// 7, a key and 8 switch it off at the last one.
INSTANTIATE_TEST_SUITE_P(Loop, LoopTerminalInput,
                         ::testing::Values(InputCase{"eight_errors", 8, -1, false, true},
                                           InputCase{"seven_errors", 7, -1, false, false},
                                           InputCase{"an_event_resets_the_count", 7, 7, false, false},
                                           InputCase{"eight_after_an_event", 7, 8, false, true},
                                           InputCase{"end_of_input", 0, -1, true, true},
                                           InputCase{"end_after_a_key", 0, 0, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoopTest, AFailedDrawEndsTheLoopWithItsErrorAndNoExitSequence) {
  app.chat_id = "c1";
  app.chat_log.push_back(Message{"user", "kept"});
  // Fails from the first frame on, before any input or work.
  backend.fail_flushes(true);
  EXPECT_THROW(
      {
        try {
          run();
        } catch (const Error& error) {
          // The message is checked here, and the rethrow below lets EXPECT_THROW check the type as
          // well.
          EXPECT_NE(std::string(error.what()).find("cannot write to the terminal"), std::string::npos) << error.what();
          throw;
        }
      },
      Error);
  // The hook runs before the draw of its cycle, so the count is 1 when the first draw fails.
  EXPECT_EQ(cycles, 1);
  // The chat has an id and a message to save, so a missing file means that the exit sequence was
  // skipped.
  EXPECT_FALSE(std::filesystem::exists(root() / ".tolvar" / "chat" / "c1.json"));
}

TEST_F(LoopTest, EscEscWhileATaskRunsStopsItAndTheDrainCancelsTheRun) {
  work->honours_stop = false;
  // RunStarted makes the app read as live, which the first Esc waits for.
  work->at_start = [](const events::EventSink& sink) { sink.emit(events::RunStarted{"todo", "build it"}); };
  drain_limit = 100ms;
  send_line(*script, "build it");
  const auto busy = [this] { return work->started > 0 && app.run_live; };
  // Held back until the run is live, since an Esc on an idle composer means something else. The
  // second Esc follows 40 ms later.
  script->key(KeyPress::of(KeyCode::Esc), 40ms, busy);
  script->key(KeyPress::of(KeyCode::Esc), 40ms);
  const std::string stopping(i18n::t_in(i18n::Lang::En, "status.stopping"));
  const std::string cancelled(i18n::t_in(i18n::Lang::En, "run.cancelled"));
  bool stopping_seen_while_stopping = false;
  each_cycle = [&](App& a) {
    // The stopping state passes, so it is noted while it lasts and not looked for after the run.
    if (a.stopping && transcript_has(a, stopping)) stopping_seen_while_stopping = true;
  };
  // Quits once stopping was seen and is over again. The worker ignores its stop, so the drain
  // limit is what ends that state.
  quit_when = [&](const App& a) { return stopping_seen_while_stopping && !a.stopping; };
  run();
  ASSERT_FALSE(timed_out);
  EXPECT_TRUE(work->stop_requested);
  EXPECT_FALSE(work->ended) << "the task ignores its stop; the drain gave up on it";
  EXPECT_TRUE(transcript_has(app, cancelled)) << ::testing::PrintToString(transcript_texts(app));
  EXPECT_FALSE(app.run_live);
  EXPECT_FALSE(app.agentic_in_flight);
}

TEST_F(LoopTest, InputAfterTheResumeGapReentersTerminalMode) {
  // One second, with spaces around the number that must not matter.
  env = {{"TOLVAR_RESUME_GAP_SECS", " 1 "}};
  script->key(KeyPress::character(U'a'));
  // 1100 ms after the a, just past the one-second gap.
  script->key(KeyPress::character(U'b'), 1100ms);
  std::size_t entered_before_b = 0;
  each_cycle = [&](App& a) {
    // Overwritten each cycle while the input is "a", so the value left is the count right before
    // the b arrived.
    if (a.input == "a") entered_before_b = journal.count("enter terminal mode");
  };
  quit_when = [](const App& a) { return a.input == "ab"; };
  run();
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(entered_before_b, 0u);
  // Exactly once: the gap before the b causes it, and the ordinary gap before the a does not.
  EXPECT_EQ(journal.count("enter terminal mode"), 1u);
  // The repaint that follows erases the screen.
  EXPECT_GE(count_of(backend.bytes(), "\x1b[2J"), 1u);
}

TEST_F(LoopTest, AnEnterRightAfterABracketedPasteSendsItEvenAfterAKeyJustBefore) {
  // The key, the paste and the Enter come one right after the other: were
  // the Enter judged against the key before the paste, it would fall in a
  // typing burst and only add a newline.
  script->key(KeyPress::character(U'x'), 0ms);
  script->paste("build it");
  script->key(KeyPress::of(KeyCode::Enter), 0ms);
  // Also quits when a newline lands in the composer, so the wrong result fails at once instead of
  // at the safety limit.
  quit_when = [&](const App& a) { return work->started > 0 || a.input.find('\n') != std::string::npos; };
  run();
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(work->started, 1) << "the composer holds: " << ::testing::PrintToString(app.input);
  EXPECT_EQ(app.input, "");
  EXPECT_TRUE(transcript_has(app, "xbuild it")) << ::testing::PrintToString(transcript_texts(app));
}

TEST_F(LoopTest, AMouseReportSplitIntoKeysNeverReachesTheComposer) {
  // What a slow link makes of "\x1b[<0;12;7M" once the reader gave up on the
  // Esc: the Esc, then the rest together.
  script->key(KeyPress::of(KeyCode::Esc));
  for (const char32_t c : std::u32string_view(U"[<0;12;7M")) script->key(KeyPress::character(c), 0ms);
  script->key(KeyPress::character(U'x'), 0ms);
  // Quits on the first character that gets through: a leaked piece of the report would then stand
  // in the input instead of the x.
  quit_when = [](const App& a) { return !a.input.empty(); };
  run();
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(app.input, "x");
}

TEST_F(LoopTest, ALoneEscReachesTheComposerByTheNextTick) {
  // A lone Esc could be the start of a split report, so it is held back. No key follows here,
  // which leaves it to a tick to let it through.
  app.input = "draft";
  app.cursor = app.input.size();
  script->key(KeyPress::of(KeyCode::Esc));
  quit_when = [](const App& a) { return a.draft_kept_noted; };  // the idle Esc with a draft says it keeps it
  run();
  EXPECT_FALSE(timed_out);
}

TEST_F(LoopTest, TheTickRedrawsOnlyWhileWorkIsUnderWay) {
  struct Case {
    bool busy;
    bool redraws;
  };
  for (const Case c : {Case{false, false}, Case{true, true}}) {
    SCOPED_TRACE(c.busy);
    // A new app for each case, so the tick count and the input of the first run do not carry over.
    App fresh;
    fresh.project_root = root();
    fresh.lang = i18n::Lang::En;
    fresh.agentic_in_flight = c.busy;
    app = std::move(fresh);
    // The backend is shared by both runs and keeps counting, so the difference gives this run's
    // frames.
    const std::size_t frames_before = backend.flushes();
    // Work under way runs until three ticks have animated, however slowly
    // they come; an idle screen is given as long to draw wrongly.
    quit_when = [this, busy = c.busy](const App& a) { return busy ? a.tick >= 3 : elapsed() >= 400ms; };
    run();
    ASSERT_FALSE(timed_out);
    const std::size_t frames = backend.flushes() - frames_before;
    if (c.redraws) {
      EXPECT_GE(frames, 3u);
      EXPECT_GE(app.tick, 3);
    } else {
      // The one frame is the first draw, which happens before any tick.
      EXPECT_EQ(frames, 1u) << "an idle tick drew a frame";
      EXPECT_EQ(app.tick, 0);
    }
  }
}

TEST_F(LoopTest, ARedoneQualityPhaseEndsWithItsWorkerAndTheNextRedoIsTaken) {
  // A delivered run of this UI: the redo's phase start makes it read as live
  // again, and the block sends no ending record of its own.
  app.requirement = "a todo app";
  app.run_live = app.delivered = true;
  app.run_outcome = agent::state::RunOutcome{};
  // Set before the loop starts, so a worker finds it open and ends without waiting.
  work->release = true;  // each block's worker ends right after its events
  work->at_start = [](const events::EventSink& sink) {
    sink.emit(events::PhaseStarted{agent::state::Phase::Quality});
    sink.emit(events::Log{"[redo] quality done"});
    sink.emit(events::BlockComplete{std::nullopt, agent::state::Phase::Quality});
  };
  send_line(*script, "/redo quality");
  // The second one is typed once the first block's worker end was applied.
  bool settled_idle = false;
  // The text is pasted while the first block may still be working; it is the Enter that is held
  // back until that block has settled.
  script->paste("/redo quality");
  script->key(KeyPress::of(KeyCode::Enter), 50ms, [&] { return work->started == 1 && !app.run_block_working; });
  each_cycle = [&](App& a) {
    // Noted while the first block has ended and the second has not started; afterwards the second
    // redo makes the run read as live again.
    if (work->started == 1 && !a.run_block_working) settled_idle = !a.run_live || a.delivered;
  };
  quit_when = [&](const App&) { return work->started == 2; };
  run();
  ASSERT_FALSE(timed_out) << ::testing::PrintToString(transcript_texts(app));
  EXPECT_TRUE(settled_idle);
  // A refused redo would say so in the transcript and leave `started` at 1.
  EXPECT_FALSE(transcript_has(app, i18n::t_in(i18n::Lang::En, "redo.busy")))
      << ::testing::PrintToString(transcript_texts(app));
}

// Blocks whose workers end one by one, as the test lets each go; a worker
// says "gone N" after its end was sent, so the loop has taken that end once
// the line is in the transcript.
struct SteppedBlocks {
  std::vector<std::function<void(const events::EventSink&)>> at_start;
  // One gate per block. It has two entries, so at most two blocks may be started.
  std::array<std::atomic<bool>, 2> release{};
  std::atomic<int> started = 0;
};

BackgroundTask start_stepped(const std::shared_ptr<SteppedBlocks>& blocks, const events::EventSink& sink,
                             TaskEnd on_end) {
  // Taken before the counter goes up, so the first block gets 0 and uses at_start[0] and
  // release[0].
  const int index = blocks->started;
  if (static_cast<std::size_t>(index) < blocks->at_start.size()) blocks->at_start[index](sink);
  ++blocks->started;
  return BackgroundTask::start(
      [blocks, index, sink, on_end = std::move(on_end)](std::stop_token stop) {
        while (!blocks->release[index] && !stop.stop_requested()) std::this_thread::sleep_for(1ms);
        // Called by the worker itself and not handed to BackgroundTask::start, because the end has
        // to be sent before the "gone" line for that line to prove anything.
        on_end();
        sink.emit(events::Log{"gone " + std::to_string(index)});
      });
}

TEST_F(LoopTest, AnOlderBlocksEndNeverSettlesTheBlockThatFollowedIt) {
  // At auto trust the first block's gate starts the next block while the
  // first block's worker is still winding down; that worker ends only later.
  app.trust_override = agent::state::TrustMode::Auto;
  auto blocks = std::make_shared<SteppedBlocks>();
  blocks->at_start.push_back([](const events::EventSink& sink) {
    sink.emit(events::RunStarted{"todo", "build it"});
    sink.emit(events::PhaseStarted{agent::state::Phase::Docs});
    // Sent while the first worker still waits for its release, so the two blocks overlap.
    sink.emit(events::GateOpened{agent::state::Gate::DocsConfirm, std::nullopt});
  });
  blocks->at_start.push_back(
      [](const events::EventSink& sink) { sink.emit(events::PhaseStarted{agent::state::Phase::Spec}); });
  LoopStarters stepped = fake_starters(work);
  stepped.phase_block = [blocks](agent::road::PhaseBlockRequest, events::EventSink sink, TaskEnd on_end) {
    return start_stepped(blocks, sink, std::move(on_end));
  };
  starters = stepped;
  send_line(*script, "/run build it");
  std::optional<bool> second_working_after_first_end;
  bool second_settled = false;
  each_cycle = [&](App& a) {
    // Let go once the second block has started, so the older end arrives while the newer block is
    // at work.
    if (blocks->started == 2 && !blocks->release[0]) blocks->release[0] = true;
    // Sampled once, the first time "gone 0" is seen. The second worker still waits for its release
    // then, so the app has to read as working.
    if (!second_working_after_first_end && transcript_has(a, "gone 0")) {
      second_working_after_first_end = a.run_block_working && is_pipeline_active(a);
      // Released after the sample; doing it earlier would let the second block's own end settle it
      // and spoil the check.
      blocks->release[1] = true;
    }
    if (transcript_has(a, "gone 1")) second_settled = !a.run_block_working;
  };
  quit_when = [&](const App&) { return second_settled; };
  run();
  ASSERT_FALSE(timed_out) << ::testing::PrintToString(transcript_texts(app));
  // Without this check, a sample that was never taken would be dereferenced on the next line.
  ASSERT_TRUE(second_working_after_first_end.has_value());
  EXPECT_TRUE(*second_working_after_first_end) << "the first worker's end settled the second block";
  EXPECT_FALSE(is_pipeline_active(app));
}

// A process that lives until the test ends it.
class Sleeper {
 public:
  Sleeper() {
    // posix_spawnp takes pointers to non-const characters, so the arguments are arrays and not
    // string literals.
    char sleep[] = "sleep";
    char seconds[] = "300";
    char* argv[] = {sleep, seconds, nullptr};
    if (::posix_spawnp(&pid_, "sleep", nullptr, nullptr, argv, environ) != 0) throw std::runtime_error("spawn sleep");
  }
  // The kill is followed by waitpid, because a killed child that is not waited for remains as a
  // zombie and keeps its pid.
  ~Sleeper() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

void git(const std::filesystem::path& root, const std::string& args) {
  const std::string command = "git -C '" + root.string() + "' " + args + " >/dev/null 2>&1";
  // On failure ASSERT_EQ leaves this helper, not the calling test, which is marked as failed but
  // goes on.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST_F(LoopTest, ARunStartedWhileAnotherProcessHoldsTheLockShowsItAndWritesNothing) {
  git(root(), "init -q");
  // The name and mail are given on the command line because HOME is an empty directory without a
  // git configuration, and a commit needs both.
  git(root(), "-c user.name=t -c user.email=t@example.com commit -q --allow-empty -m init");
  // A state that is easy to recognise: any write by the refused run would change these bytes.
  const std::string recorded = R"({"phase":"spec","active_gate":"","last_transition_at":"2026-01-01T00:00:00Z",)"
                               R"("spec_version":"TOLVAR_HOST_SPEC_V1"})";
  test_support::write_file(agent::state::workflow_state_path(root()), recorded);
  const Sleeper other;
  // The lock has to read as held: its pid belongs to a living process, and the host, the time and
  // the boot id are those of this machine now.
  const std::string lock_line = "pid=" + std::to_string(other.pid()) + " host=" + agent::state::current_host_name() +
                                " ts=" + std::to_string(timefmt::unix_seconds_now()) +
                                " boot=" + agent::state::boot_id() + "\n";
  const std::filesystem::path lock = agent::state::run_lock_path(root());
  test_support::write_file(lock, lock_line);

  // The fake work does not touch the lock, so this test needs the real starters.
  starters = real_starters();
  safety_limit = 60s;
  send_line(*script, "/run build a todo app");
  const std::string lock_path = lock.string();
  // The message about the held lock names its path, so finding the path means that the run was
  // refused and the user was told.
  quit_when = [&](const App& a) { return transcript_has(a, lock_path); };
  run();
  ASSERT_FALSE(timed_out) << ::testing::PrintToString(transcript_texts(app));
  // Both files are compared byte for byte: neither the saved state nor the other process's lock
  // may be rewritten.
  EXPECT_EQ(test_support::read_file(agent::state::workflow_state_path(root())), recorded);
  EXPECT_EQ(test_support::read_file(lock), lock_line);
  EXPECT_TRUE(app.aborted);
}

}  // namespace
}  // namespace tolvar::tui
