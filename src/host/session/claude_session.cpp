#include "host/session/claude_session.hpp"

#include <cerrno>
#include <thread>

#include <unistd.h>

#include "core/log.hpp"
#include "core/text.hpp"
#include "host/base_floor.hpp"
#include "host/child_run.hpp"
#include "host/prompt.hpp"
#include "host/session/base_child.hpp"
#include "host/session/claude_args.hpp"
#include "host/session/claude_stream.hpp"
#include "host/session/event_queue.hpp"
#include "host/session/json_util.hpp"
#include "host/session/pipe_io.hpp"
#include "host/version_memory.hpp"
#include "runtime/prompt_bytes.hpp"

namespace tolvar::host::session::claude {

namespace {

constexpr std::string_view kEndedText = "base session ended unexpectedly";
constexpr const char* kDenyMessage = "The user's governance denied this tool call.";

// Deletes the moved-out system text when the session goes.
class OwnedFile {
 public:
  explicit OwnedFile(std::optional<std::filesystem::path> path) : path_(std::move(path)) {}
  OwnedFile(const OwnedFile&) = delete;
  OwnedFile& operator=(const OwnedFile&) = delete;
  ~OwnedFile() {
    if (path_) ::unlink(path_->c_str());
  }

 private:
  std::optional<std::filesystem::path> path_;
};

// " — base said: …" and " — base stderr: …" for what the ended base left.
std::string last_words_detail(const std::optional<std::string>& said, const std::optional<std::string>& stderr_text) {
  const auto one_line = [](const std::string& lines) {
    std::string joined;
    std::size_t pos = 0;
    while (pos <= lines.size()) {
      std::size_t nl = lines.find('\n', pos);
      if (nl == std::string::npos) nl = lines.size();
      const std::string_view line = text::trim(std::string_view(lines).substr(pos, nl - pos));
      if (!line.empty()) joined += (joined.empty() ? "" : " | ") + std::string(line);
      pos = nl + 1;
    }
    return std::string(text::truncate_chars(joined, 600));
  };
  std::string detail;
  if (said && !text::trim(*said).empty()) detail += " — base said: " + one_line(*said);
  if (stderr_text && !text::trim(*stderr_text).empty()) detail += " — base stderr: " + one_line(*stderr_text);
  return detail;
}

// Marks the record ended however the reader leaves.
struct EndOnExit {
  StderrTail& words;
  ~EndOnExit() { words.mark_ended(); }
};

// Reads the base's stdout into events. What the base said in its own words
// on the way out (a failed turn's text, a line that is not a record, such as
// "Invalid API key · Please run /login") is also kept in `words`, so that a
// session that ended can say why.
// The version the base tells in its `init` line is remembered for `program`
// (once a session), so a later start need not probe for it.
void claude_reader_task(LineReader& reader, EventSender events, StderrTail& words, const std::string& program,
                        std::stop_token stop) {
  const EndOnExit end{words};
  std::string raw;
  bool version_told = false;
  for (;;) {
    const auto result = reader.read_line(raw);
    if (result == LineReader::Result::Stopped) return;
    if (result != LineReader::Result::Line) break;
    std::string line = text::decode_utf8_lossy(raw);
    LineReader::strip_line_end(line);
    if (!version_told)
      if (const std::optional<std::string> version = reported_version_line(line)) {
        remember_reported_version(program, *version);
        version_told = true;
      }
    std::vector<SessionEvent> parsed = parse_stream_line(line);
    if (parsed.empty() && !text::trim(line).empty() && !text::trim(line).starts_with('{'))
      words.push_stderr_line(std::string(text::trim(line)));
    for (auto& ev : parsed) {
      if (const auto* done = std::get_if<event::TurnDone>(&ev); done && done->outcome.kind == TurnOutcome::Kind::Failed)
        words.push_stderr_line(done->outcome.failure);
      if (!events.send(std::move(ev), stop)) return;
    }
  }
  words.mark_ended();
  events.send(event::TurnDone{TurnOutcome::failed(std::string(kEndedText) + last_words_detail(words.stderr_tail_text(), std::nullopt)),
                              std::nullopt},
              stop);
}

// Starts the session's child on the floor with `git` access to the project's .git.
std::unique_ptr<BaseSession> start_on_floor(const std::string& program, const std::filesystem::path& workspace,
                                            std::vector<std::string> args, std::string session_id, GitAccess git);

class ClaudeSession final : public BaseSession {
 public:
  ClaudeSession(std::string session_id, std::string program, std::filesystem::path workspace,
                std::unique_ptr<OwnedFile> file,
                platform::Child child)
      : session_id_(std::move(session_id)),
        program_(std::move(program)),
        workspace_(std::move(workspace)),
        file_(std::move(file)) {
    stdin_ = std::move(child.stdin_pipe());
    auto out = std::move(child.stdout_pipe());
    auto err = std::move(child.stderr_pipe());
    if (!stdin_) throw SessionError::start("child stdin not piped");
    if (!out) throw SessionError::start("child stdout not piped");
    child_ = std::make_unique<BaseChild>(std::move(child));
    auto [sender, receiver] = make_event_queue();
    receiver_ = std::move(receiver);
    stderr_thread_ = start_stderr_reader(std::move(err), tail_);
    reader_thread_ = std::jthread([out = std::move(out), events = std::move(sender), words = words_,
                                   program = program_](std::stop_token stop) mutable {
      LineReader reader(std::move(out), stop, LineReader::Limits{.what = "claude stdout"});
      claude_reader_task(reader, std::move(events), *words, program, stop);
    });
  }

  // Each fork is a process or server session of its own, made from
  // settings that never change after the start.
  bool forks_concurrently() const override { return true; }
  // A fork's tools only read, so its tree is given no write to .git at all
  // and no session repository of its own, which would cost git calls at its
  // start and an import at its end for commits it cannot make.
  std::unique_ptr<BaseSession> fork() override {
    const std::string id = new_uuid();
    if (!text::trim(session_id_).empty()) {
      try {
        return start_on_floor(program_, workspace_, resume_fork_args(session_id_), id, GitAccess::None);
      } catch (const SessionError& e) {
        log::debug(kLogTarget,
                   std::string("resume-fork spawn failed; degrading to a fresh read-only critic fork error=") +
                       e.what());
      }
    }
    return start_on_floor(program_, workspace_, fork_session_args(id), id, GitAccess::None);
  }
  // A new read-only session: the parent's conversation (and the tool calls
  // in it) is not resent with every request of the fork.
  std::unique_ptr<BaseSession> fresh_fork() override {
    const std::string id = new_uuid();
    return start_on_floor(program_, workspace_, fork_session_args(id), id, GitAccess::None);
  }

  // A "/goal" past the CLI's limit is sent as a plain prompt: the CLI would
  // refuse it in place of a turn.
  void send_turn(const std::string& text) override {
    write_line({{"message", {{"content", fit_goal_directive(text)}, {"role", "user"}}},
                {"parent_tool_use_id", nullptr},
                {"session_id", ""},
                {"type", "user"}});
  }

  std::optional<SessionEvent> next_event(platform::Deadline deadline, std::stop_token stop) override {
    return receiver_.receive(deadline, std::move(stop));
  }
  bool events_finished() const override { return receiver_.finished(); }

  // Claude Code refuses a denial without a message (the tool then fails with
  // "invalid permission result"); the message is what the base is told.
  void respond_approval(const std::string& request_id, bool deny) override {
    const Json decision = deny ? Json{{"behavior", "deny"}, {"message", kDenyMessage}} : Json{{"behavior", "allow"}};
    write_line({{"response", {{"request_id", request_id}, {"response", decision}, {"subtype", "success"}}},
                {"type", "control_response"}});
  }

  void interrupt() override {
    write_line({{"request", {{"subtype", "interrupt"}}}, {"request_id", new_uuid()}, {"type", "control_request"}});
  }

  void end() override {
    child_->reap(words_->wait_ended(std::chrono::milliseconds(0)) ? BaseOutput::Ended : BaseOutput::Open);
  }

  std::optional<std::string> stderr_tail() const override { return exited_aware_tail(*child_, *tail_); }
  std::optional<std::uint32_t> exit_status() const override { return child_->exit_status(); }
  std::optional<std::string> session_id() const override { return session_id_; }

 private:
  void write_line(const Json& message) {
    if (auto code = child_->exit_status()) {
      // The base's last words are read to their end (bounded) before they are quoted.
      words_->wait_ended(kStderrDrain);
      throw SessionError::send("base session ended before send (base exited: " + exit_status_text(*code) + ")" +
                               last_words_detail(words_->stderr_tail_text(), exited_aware_tail(*child_, *tail_)));
    }
    const std::string line = compact(message) + "\n";
    if (!write_all(stdin_.get(), line)) throw SessionError::send(errno_text(errno));
  }

  std::string session_id_;
  std::string program_;
  std::filesystem::path workspace_;
  std::unique_ptr<OwnedFile> file_;
  platform::UniqueFd stdin_;
  std::shared_ptr<StderrTail> tail_ = std::make_shared<StderrTail>();
  // The base's own words on standard output, kept the way stderr is.
  std::shared_ptr<StderrTail> words_ = std::make_shared<StderrTail>();
  std::unique_ptr<BaseChild> child_;
  EventReceiver receiver_;
  // Declared last: stopped and joined before the child is killed.
  std::jthread stderr_thread_;
  std::jthread reader_thread_;
};

std::unique_ptr<BaseSession> start_on_floor(const std::string& program, const std::filesystem::path& workspace,
                                            std::vector<std::string> args, std::string session_id, GitAccess git) {
  // The system text is sent once, on the command line of the session's start.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--append-system-prompt") runtime::count_prompt(runtime::PromptKind::Turn, args[i + 1].size());
    if (args[i] == "--system-prompt") runtime::count_prompt(runtime::PromptKind::Fork, args[i + 1].size());
  }
  SpawnParts parts = spawn_parts(program);
  FittedArgs fitted = fit_command_line(parts.program, parts.leading_args, std::move(args));
  auto file = std::make_unique<OwnedFile>(fitted.system_file);
  platform::SpawnOptions options;
  options.program = parts.program;
  options.args = std::move(parts.leading_args);
  options.args.insert(options.args.end(), fitted.args.begin(), fitted.args.end());
  options.cwd = workspace;
  options.env.emplace_back("TOLVAR_GOVERN_ROOT", workspace.string());
  options.stdin_mode = platform::Stdio::Pipe;
  options.stdout_mode = platform::Stdio::Pipe;
  options.stderr_mode = platform::Stdio::Pipe;
  std::optional<platform::Child> child;
  try {
    child.emplace(spawn_base(options, workspace, git));
  } catch (const platform::SpawnError& e) {
    if (e.not_found()) throw SessionError::start("`" + program + "` not found on PATH");
    throw SessionError::start("failed to spawn `" + program + "`: " + e.message());
  }
  return std::make_unique<ClaudeSession>(std::move(session_id), program, workspace, std::move(file),
                                         std::move(*child));
}

}  // namespace

std::unique_ptr<BaseSession> start_claude_session(const std::string& program, const std::filesystem::path& workspace,
                                                  std::vector<std::string> args, std::string session_id) {
  return start_on_floor(program, workspace, std::move(args), std::move(session_id), GitAccess::History);
}

}  // namespace tolvar::host::session::claude
