#pragma once

// `tolvar revise "<feedback>"`: answers the gate the recorded run waits at
// with a revision. The feedback is audited, logged as a gate decision and
// appended to the requirement under a "## Revision request" heading, and the
// block behind the gate runs again. An approval typed as text behaves as
// `continue`; a cancellation word ends the command.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "app/command.hpp"
#include "app/commands/run_support.hpp"

namespace tolvar::app::commands {

// How a reply typed at a gate reads (trimmed, ASCII letters lower-cased).
enum class ReplyKind { Approval, Cancellation, Revision };
struct ReplyClass {
  ReplyKind kind = ReplyKind::Revision;
  std::string text;  // the trimmed reply, for a revision
};
ReplyClass is_approval_reply(std::string_view reply);

// "{requirement}\n\n## Revision request\n{revision}".
std::string revised_requirement(std::string_view requirement, std::string_view revision);

struct ReviseServices {
  BaseServices base = default_base_services();
  // Records the gate decision under `.tolvar/decisions`; failures are ignored.
  std::function<void(const std::filesystem::path& root, std::string_view gate, std::string_view revision,
                     std::string_view requirement)>
      write_decision_log;
};
ReviseServices default_revise_services();

int run_revise(const cmd::Revise& args, CommandStreams io, const ReviseServices& services = default_revise_services());

}  // namespace tolvar::app::commands
