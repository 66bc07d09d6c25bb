// Every next step a run's ending prints is typed where it is printed: each
// shell command runs in a real project and is no usage error, and each
// composer command, typed into the real full-screen UI under tmux, is one
// the composer knows.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "agent/road/outcome.hpp"
#include "agent/state/next_step.hpp"
#include "recorded_endings.hpp"
#include "support/eventually.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "tui/completion/slash_table.hpp"

namespace tolvar::app::commands {
namespace {

namespace fs = std::filesystem;
using agent::state::StepForm;
using ending_fixtures::Ending;

// A word for a POSIX shell, whatever it holds.
std::string quoted(const std::string& word) {
  std::string out = "'";
  for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct Ran {
  int status = -1;
  std::string output;  // standard output and error together
};

Ran run_shell(const std::string& command) {
  Ran ran;
  FILE* pipe = ::popen((command + " 2>&1 </dev/null").c_str(), "r");
  if (pipe == nullptr) return ran;
  char chunk[4096];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) ran.output.append(chunk, got);
  const int raw = ::pclose(pipe);
  ran.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return ran;
}

// The commands of `form` that the ending's lines name, each once, in order.
std::vector<std::string> printed_steps(const Ending& ending, StepForm form) {
  const std::regex step(form == StepForm::Shell ? "`(tolvar [^`]+)`" : "`(/[^`]+)`");
  std::vector<std::string> steps;
  for (const std::string& line : agent::road::outcome_lines(ending.outcome, i18n::Lang::En, form)) {
    for (std::sregex_iterator it(line.begin(), line.end(), step), end; it != end; ++it) {
      const std::string command = (*it)[1].str();
      if (std::find(steps.begin(), steps.end(), command) == steps.end()) steps.push_back(command);
    }
  }
  return steps;
}

class NextStepsTyped : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = root_.path() / "home";
    project_ = root_.path() / "shop";
    fs::create_directories(home_ / ".tolvar");
    fs::create_directories(project_);
    std::ofstream(home_ / ".tolvar" / "config.toml") << "backend = \"offline\"\nlang = \"en\"\nmigration_version = 1\n";
  }

  std::string in_project(const std::string& args) const {
    return "cd " + quoted(project_.string()) + " && env HOME=" + quoted(home_.string()) +
           " NO_COLOR=1 LC_ALL=C.UTF-8 TOLVAR_RETRY_BASE_MS=1 " + quoted(TOLVAR_BINARY_PATH) + " " + args;
  }

  // The project's workflow state as a step finds it (empty when there is none).
  std::string recorded_state() const {
    std::ifstream in(project_ / ".tolvar" / "workflow-state.json", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // A project an offline run has carried through to its delivery, so every
  // step has something to act on.
  void deliver_offline() {
    const Ran ran = run_shell(in_project("run " + quoted("a small web shop") + " --mode auto"));
    ASSERT_NE(ran.status, 2) << ran.output;
    ASSERT_TRUE(fs::exists(project_ / ".tolvar" / "workflow-state.json")) << ran.output;
  }

  test_support::TempDir root_;
  fs::path home_;
  fs::path project_;
};

TEST_F(NextStepsTyped, EveryShellStepRunsInTheProjectWithoutAUsageError) {
  deliver_offline();
  // What each step typed in a recorded state came to: the same words in the
  // same state, printed by another ending, are judged on that outcome.
  std::map<std::pair<std::string, std::string>, Ran> typed;
  for (const Ending& ending : ending_fixtures::endings_with_next_steps()) {
    const std::vector<std::string> steps = printed_steps(ending, StepForm::Shell);
    EXPECT_FALSE(steps.empty()) << ending.name << " prints no step to take";
    for (const std::string& step : steps) {
      auto [at, first] = typed.try_emplace({step, recorded_state()});
      // The commands are printed to be pasted as they stand: the shell reads them.
      if (first) at->second = run_shell(in_project(step.substr(std::string("tolvar ").size())));
      const Ran& ran = at->second;
      EXPECT_NE(ran.status, 2) << ending.name << ": `" << step << "` is a usage error\n" << ran.output;
      EXPECT_NE(ran.status, -1) << ending.name << ": `" << step << "` did not exit\n" << ran.output;
      EXPECT_EQ(ran.output.find("unrecognized"), std::string::npos) << ending.name << ": " << step << "\n" << ran.output;
    }
  }
}

// The UI in its own tmux server, offline, in the delivered project.
class Tmux {
 public:
  Tmux(const fs::path& socket, const std::string& command) : socket_(socket) {
    run("-f /dev/null new-session -d -s ui -x 160 -y 45 " + quoted(command));
  }
  ~Tmux() { run("kill-server"); }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  std::string screen() const { return run("capture-pane -p -J -S -400 -t ui").output; }
  bool shows(std::string_view text) const { return screen().find(text) != std::string::npos; }
  // A page is open: its frame's title tells which rows of it show.
  bool page_open() const {
    static const std::regex range("[0-9]+-[0-9]+ of [0-9]+");
    const std::string text = screen();
    return std::regex_search(text, range);
  }
  // A transcript row that holds `line` as the user typed it.
  bool echoed(const std::string& line) const {
    const std::string echo = "\xE2\x96\x8E " + line;  // the user's rows start with "▎ "
    std::istringstream rows(screen());
    for (std::string row; std::getline(rows, row);) {
      while (!row.empty() && row.back() == ' ') row.pop_back();
      if (row.ends_with(echo)) return true;
    }
    return false;
  }
  void keys(const std::string& literal) const { run("send-keys -t ui -l " + quoted(literal)); }
  void key(const std::string& name) const { run("send-keys -t ui " + name); }

  // The line typed, then Enter once the input box shows it. The UI reads an
  // Enter that follows the last key within a paste's gap as a new line, so
  // the Enter waits a moment more after the line is on screen.
  bool type_line(const std::string& line) const {
    keys(line);
    if (!test_support::eventually([&] { return shows(">_ " + line); })) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    key("Enter");
    return true;
  }

 private:
  Ran run(const std::string& args) const { return run_shell("tmux -S " + quoted(socket_.string()) + " " + args); }
  fs::path socket_;
};

TEST_F(NextStepsTyped, EveryComposerStepTypedIntoTheUiIsACommandItKnows) {
  if (run_shell("command -v tmux").status != 0) GTEST_SKIP() << "tmux is not installed";
  deliver_offline();
  std::vector<std::string> steps;
  for (const Ending& ending : ending_fixtures::endings_with_next_steps()) {
    const std::vector<std::string> printed = printed_steps(ending, StepForm::Composer);
    EXPECT_FALSE(printed.empty()) << ending.name << " prints no step to take";
    for (const std::string& step : printed) {
      // The palette lists it: a step the user cannot find there is no step.
      const std::string verb = tui::parse_slash_line(step).verb;
      EXPECT_NE(tui::find_slash_command(verb), nullptr) << ending.name << ": " << step << " is not in the palette";
      if (std::find(steps.begin(), steps.end(), step) == steps.end()) steps.push_back(step);
    }
  }

  const Tmux ui(root_.path() / "tmux", "env TERM=xterm-256color sh -c " + quoted(in_project("")));
  ASSERT_TRUE(test_support::eventually([&] { return ui.shows("● offline"); })) << ui.screen();
  const std::string unknown = "Unknown command `/";
  // A verb the composer does not know is told as such: the check below can see it.
  ASSERT_TRUE(ui.type_line("/frobnicate")) << ui.screen();
  ASSERT_TRUE(test_support::eventually([&] { return ui.shows(unknown + "frobnicate`"); })) << ui.screen();
  for (const std::string& step : steps) {
    ASSERT_TRUE(ui.type_line(step)) << step << "\n" << ui.screen();
    // The transcript echoes the line once the composer has handled it; a page
    // the step opened is closed before the next step is typed.
    ASSERT_TRUE(test_support::eventually([&] { return ui.echoed(step) || ui.page_open(); }))
        << step << "\n" << ui.screen();
    if (ui.page_open()) {
      ui.key("Escape");
      ASSERT_TRUE(test_support::eventually([&] { return !ui.page_open(); })) << step << "\n" << ui.screen();
    }
    ASSERT_TRUE(ui.echoed(step)) << step << "\n" << ui.screen();
    const std::string verb = tui::parse_slash_line(step).verb;
    EXPECT_FALSE(ui.shows(unknown + verb + "`")) << step << " is unknown to the composer\n" << ui.screen();
  }
}

}  // namespace
}  // namespace tolvar::app::commands
