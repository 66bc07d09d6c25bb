#include "tui/services/clipboard_copy.hpp"

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include "platform/fd.hpp"
#include "platform/process.hpp"
#include "platform/program_lookup.hpp"
#include "tui/background/background_task.hpp"

namespace tolvar::tui {

namespace {

struct ClipboardTool {
  const char* display_variable;
  std::vector<std::string> argv;
};

const std::vector<ClipboardTool>& clipboard_tools() {
  static const std::vector<ClipboardTool> tools = {
      {"WAYLAND_DISPLAY", {"wl-copy"}},
      {"DISPLAY", {"xclip", "-selection", "clipboard", "-in"}},
      {"DISPLAY", {"xsel", "-b", "-i"}},
  };
  return tools;
}

bool set(const EnvReader& env, const char* name) {
  const auto value = env(name);
  return value && !value->empty();
}

// Feeds the text to one tool; true when it took it and exited with 0.
bool copy_with(const ClipboardTool& tool, std::string_view text, const EnvReader& env) {
  platform::SpawnOptions options;
  // The display the reader saw is the one the tool talks to.
  options.env = {{tool.display_variable, env(tool.display_variable).value_or("")}};
  options.program = tool.argv.front();
  options.args.assign(tool.argv.begin() + 1, tool.argv.end());
  options.stdin_mode = platform::Stdio::Pipe;
  options.stdout_mode = platform::Stdio::Null;
  options.stderr_mode = platform::Stdio::Null;
  try {
    platform::Child child = platform::Child::spawn(options);
    std::string_view rest = text;
    while (!rest.empty()) {
      const ssize_t written = platform::write_some(child.stdin_pipe().get(), rest);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
    child.stdin_pipe().reset();
    // wl-copy and xclip fork a process that stays behind to serve the
    // selection, in the group we started: it must outlive our handle.
    return child.wait_and_leave_group() == 0 && rest.empty();
  } catch (const std::exception&) {
    return false;
  }
}

bool usable(const ClipboardTool& tool, const EnvReader& env) {
  // An unchanged name is one the lookup did not find.
  return set(env, tool.display_variable) && platform::resolve_program(tool.argv.front()) != tool.argv.front();
}

}  // namespace

bool desktop_clipboard_reachable(const EnvReader& env) {
  return std::any_of(clipboard_tools().begin(), clipboard_tools().end(),
                     [&](const ClipboardTool& tool) { return usable(tool, env); });
}

bool copy_to_desktop_clipboard_now(std::string_view text, const EnvReader& env) {
  for (const ClipboardTool& tool : clipboard_tools()) {
    if (usable(tool, env) && copy_with(tool, text, env)) return true;
  }
  return false;
}

void copy_to_clipboard(std::string text) {
  // A task nobody follows, counted all the same, so the program's exit waits
  // for the copy rather than ending under it.
  (void)BackgroundTask::start(
      [text = std::move(text)](std::stop_token) { (void)copy_to_desktop_clipboard_now(text, process_env()); });
}

}  // namespace tolvar::tui
