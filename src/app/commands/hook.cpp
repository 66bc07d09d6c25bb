#include "app/commands/hook.hpp"
#include "core/write_root.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <ostream>
#include <utility>

#include "core/env.hpp"
#include "core/json/writer.hpp"
#include "core/text.hpp"
#include "governance/audit_log.hpp"
#include "governance/policy_file.hpp"
#include "governance/tool_call.hpp"
#include "platform/huge_pages.hpp"

namespace tolvar::app::commands {
namespace fs = std::filesystem;
using governance::Decision;
using platform::HugePageBlock;

namespace {

enum class CheckKind { Write, Bash, Audit, Unknown };

CheckKind classify(std::string_view name) {
  if (name == "pre-write" || name == "check-slop" || name == "check-emoji" || name == "check-color")
    return CheckKind::Write;
  if (name == "pre-bash") return CheckKind::Bash;
  if (name == "tool-audit" || name == "post-tool") return CheckKind::Audit;
  return CheckKind::Unknown;
}

// All of standard input, read straight from the descriptor into one
// buffer (the stream layer reads a byte at a time here). A file on standard
// input is read into a buffer of its size at once; a pipe's payload into a
// buffer that doubles, in huge pages from half a megabyte on. The first
// buffer fits in what the C library's heap holds at start, so a small
// payload costs no call to grow it and no page beyond those it fills. Bytes that
// are not UTF-8 are left to the payload reader, which judges the rest
// rather than passing the call; a read error keeps what arrived before it.
class StandardInput {
 public:
  StandardInput() { read_all(); }
  std::string_view text() const { return {data_, size_}; }

 private:
  static constexpr std::size_t kFirstBlock = 16 * 1024;
  static constexpr std::size_t kHugeFrom = 512 * 1024;

  struct Free {
    void operator()(char* p) const { std::free(p); }
  };

  // Room for at least `capacity` bytes, the bytes read so far kept.
  bool grow(std::size_t capacity) {
    if (capacity < kHugeFrom) {
      char* bigger = static_cast<char*>(std::realloc(heap_.get(), capacity));
      if (bigger == nullptr) return false;
      (void)heap_.release();
      heap_.reset(bigger);
      data_ = bigger;
      capacity_ = capacity;
      return true;
    }
    HugePageBlock bigger(capacity);
    if (bigger.data() == nullptr) return false;
    if (size_ > 0) std::memcpy(bigger.data(), data_, size_);
    mapped_ = std::move(bigger);
    heap_.reset();
    data_ = mapped_.data();
    capacity_ = mapped_.size();
    return true;
  }

  void read_all() {
    std::size_t want = kFirstBlock;
    struct stat info {};
    // One byte more than the file holds, so its end is seen without a regrow.
    if (::fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
      want = static_cast<std::size_t>(info.st_size) + 1;
    if (!grow(want)) return;
    for (;;) {
      if (size_ == capacity_ && !grow(capacity_ * 2)) return;
      const ssize_t n = ::read(STDIN_FILENO, data_ + size_, capacity_ - size_);
      if (n > 0) {
        size_ += static_cast<std::size_t>(n);
      } else if (n == 0 || errno != EINTR) {
        return;
      }
    }
  }

  std::unique_ptr<char, Free> heap_;
  HugePageBlock mapped_;
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// "deny" for a block; "ask" for a finding the user confirms, which a base
// with nobody to ask refuses.
std::string answer_line(const Decision& decision) {
  json::Value answer = json::Value::object();
  answer["hookEventName"] = "PreToolUse";
  answer["permissionDecision"] = decision.ask ? "ask" : "deny";
  answer["permissionDecisionReason"] = decision.message;
  json::Value line = json::Value::object();
  line["hookSpecificOutput"] = std::move(answer);
  return json::dump_compact(line) + "\n";
}

int run_hook_with(const HookOptions& options, HookEnvironment env, std::string_view input, const StreamSource& out,
                  const StreamSource& err) {
  // The policy and the audit trail belong to the governed root, never to
  // whatever directory the base happened to call the hook from. The root is
  // resolved once here; every check below uses that one walk.
  env.workspace = governed_workspace(env);
  const std::optional<fs::path>& workspace = env.workspace;
  const CheckKind kind = classify(options.check);
  // Only an audit row is written, and only below the root; a call that
  // passes writes nothing, so the root is set only where a row may follow.
  const auto writes_below_root = [&] {
    if (workspace) set_write_root(*workspace);
  };

  if (kind == CheckKind::Audit) {
    writes_below_root();
    try {
      tool_audit_check(input, env);
    } catch (...) {
      // The audit never stops the base and leaves no trace when it breaks.
    }
    return 0;
  }

  Decision decision;
  try {
    if (kind == CheckKind::Unknown) {
      err() << "tolvar: unknown hook check `" << options.check
          << "` \xE2\x80\x94 passing through (expected: pre-write, pre-bash, tool-audit)\n";
    } else if (kind == CheckKind::Bash) {
      decision = pre_bash_check(input, env);
    } else if (env.govern_root && !env.govern_root->empty()) {
      // The policy only matters to a governed write; an inactive hook reads nothing.
      const governance::GovernancePolicy policy =
          workspace ? governance::load_governance_policy(*workspace, err) : governance::GovernancePolicy{};
      decision = pre_write_check(input, env, policy);
    }
  } catch (const std::exception& error) {
    decision = unfinished_hook_check(options.check, error.what(), err);
  } catch (...) {
    decision = unfinished_hook_check(options.check, "an unknown error", err);
  }

  // Only a block or a question answers. Any other outcome prints nothing, so
  // the base's own permission handling decides instead of an approval we never had.
  if (!decision.fired) return 0;

  try {
    writes_below_root();
    if (workspace)
      governance::append_hook_audit(*workspace, kind == CheckKind::Bash ? "Bash" : "Write", "",
                                    decision.ask ? "warn" : "block", decision.clause, decision.message, "");
  } catch (...) {
    // A lost audit row never turns a block into an allow.
  }
  try {
    std::ostream& stream = out();
    stream << answer_line(decision);
    stream.flush();
  } catch (...) {
    // Nothing more can be said when standard output is gone.
  }
  return 0;
}

// The working directory as the kernel reports it, or nothing when it cannot
// (removed, or deeper than PATH_MAX, which the kernel does not report either).
// Read into the stack, not into the 4 KB heap block the library asks for and
// frees at once: every call of the base starts a hook, which should keep its
// heap small. Its own frame, so the buffer is gone before the checks run.
[[gnu::noinline]] std::optional<fs::path> kernel_cwd() {
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return std::nullopt;
  return fs::path(buffer);
}

// `stream`, with SIGPIPE ignored first: a base that stops reading our
// answer must not kill the hook with a signal (the write fails, is caught,
// and the exit status stays 0). Set only once something is written, since a
// call that passes writes nothing and this path runs on every tool call.
StreamSource ignoring_sigpipe(const StreamSource& stream) {
  return [&stream]() -> std::ostream& {
    static const bool ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)ignored;
    return stream();
  };
}

}  // namespace

Decision unfinished_hook_check(std::string_view check, std::string_view reason, const StreamSource& err) {
  try {
    err() << "tolvar: hook `" << check << "` could not finish (" << reason << ") \xE2\x80\x94 denying the call.\n";
  } catch (...) {
  }
  switch (classify(check)) {
    case CheckKind::Write: return governance::unfinished_check(governance::ToolKind::Write, reason);
    case CheckKind::Bash: return governance::unfinished_check(governance::ToolKind::Commands, reason);
    case CheckKind::Audit:
    case CheckKind::Unknown: break;
  }
  return Decision::pass();
}

int run_hook(const HookOptions& options, const StreamSource& out, const StreamSource& err) {
  HookEnvironment env;
  env.govern_root = env::get("TOLVAR_GOVERN_ROOT");
  env.home = env::get("HOME");
  if (std::optional<fs::path> cwd = kernel_cwd()) {
    env.cwd = std::move(*cwd);
    env.cwd_from_kernel = true;
  }
  const StandardInput input;
  return run_hook_with(options, std::move(env), input.text(), ignoring_sigpipe(out), ignoring_sigpipe(err));
}

int run_hook_in(const HookOptions& options, const HookEnvironment& env, std::string_view input,
                const StreamSource& out, const StreamSource& err) {
  return run_hook_with(options, env, input, out, err);
}

}  // namespace tolvar::app::commands
