#include "tui/commands/checkpoint_commands.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "agent/quality/checkpoints.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "tui/app/transcript.hpp"
#include "tui/commands/command_helpers.hpp"

namespace tolvar::tui {

namespace {

namespace quality = agent::quality;

constexpr std::size_t kListedCheckpoints = 50;
constexpr std::size_t kShownCheckpoints = 20;
constexpr std::size_t kSearchedCheckpoints = 1000;

// The typed id names a listed checkpoint when either is a prefix of the other.
bool names_checkpoint(std::string_view hash, std::string_view id) { return hash.starts_with(id) || id.starts_with(hash); }

std::string trimmed_text(const std::string& bytes) { return std::string(text::trim(text::decode_utf8_lossy(bytes))); }

// The full commit name of a listed short hash; git itself is handed only
// names it printed, never the text as typed.
std::optional<std::string> full_hash(const std::filesystem::path& root, const std::string& short_hash) {
  const auto outcome = quality::checkpoint_git(root, {"rev-parse", "--verify", "-q", short_hash + "^{commit}"});
  if (!outcome || outcome->exit_code != 0) return std::nullopt;
  std::string hash = trimmed_text(outcome->out);
  if (hash.empty()) return std::nullopt;
  return hash;
}

// Rolls the work tree back; the reason it could not, in the user's terms.
std::optional<std::string> rewind_to(const std::filesystem::path& root, std::string_view id) {
  if (!quality::has_checkpoint_repo(root)) return std::string(i18n::t("rewind.no_checkpoints"));
  const std::vector<quality::CheckpointEntry> entries = quality::list_checkpoints(root, kSearchedCheckpoints);
  const auto match =
      std::ranges::find_if(entries, [&](const quality::CheckpointEntry& e) { return names_checkpoint(e.short_hash, id); });
  const std::optional<std::string> target = match == entries.end() ? std::nullopt : full_hash(root, match->short_hash);
  if (!target) {
    return i18n::t_args("rewind.unknown_id", {id});
  }
  // The current work is archived first; without that archive the rewind
  // would throw it away, so it does not go ahead.
  const std::optional<std::string> archive = quality::create_checkpoint(
      root, fmt::format("auto: 回滚到 {} 前的现场", id));
  if (!archive) return std::string(i18n::t("rewind.archive_failed"));
  // A branch keeps the archive listed after the reset moves HEAD away.
  if (const auto head = quality::checkpoint_git(root, {"rev-parse", "--short", "HEAD"}); head && head->exit_code == 0) {
    if (const std::string hash = trimmed_text(head->out); !hash.empty())
      (void)quality::checkpoint_git(root, {"branch", "-f", "tolvar-saved-" + hash, "HEAD"});
  }
  const auto reset = quality::checkpoint_git(root, {"reset", "--hard", *target});
  if (!reset) return std::string(i18n::t("rewind.git_missing"));
  if (reset->exit_code != 0) return trimmed_text(reset->err);
  return std::nullopt;
}

void list_rewind_points(App& app) {
  const std::vector<quality::CheckpointEntry> entries = quality::list_checkpoints(app.project_root, kListedCheckpoints);
  if (entries.empty()) {
    say(app, ChatRole::System, "rewind.empty");
    return;
  }
  std::string out(i18n::t_in(app.lang, "rewind.list_header"));
  for (std::size_t i = 0; i < entries.size() && i < kShownCheckpoints; ++i) {
    const quality::CheckpointEntry& entry = entries[i];
    const std::string_view date = std::string_view(entry.committed_at).substr(0, entry.committed_at.find('T'));
    out += fmt::format("  {}  {}  {}\n", entry.short_hash, date, entry.subject);
  }
  push_message(app, ChatRole::System, std::move(out));
}

}  // namespace

Action slash_checkpoint(App& app, std::string_view args) {
  const std::string_view typed = text::trim(args);
  const std::string label = typed.empty() ? std::string(i18n::t_in(app.lang, "checkpoint.manual_label")) : std::string(typed);
  if (const std::optional<std::string> hash = agent::quality::create_checkpoint(app.project_root, label)) {
    say(app, ChatRole::System, "checkpoint.created", {*hash, label, *hash});
  } else {
    say(app, ChatRole::System, "checkpoint.git_required");
  }
  return none();
}

Action slash_rewind(App& app, std::string_view args) {
  const std::string_view id = text::trim(args);
  if (id.empty()) {
    list_rewind_points(app);
    return none();
  }
  if (const std::optional<std::string> failure = rewind_to(app.project_root, id)) {
    say(app, ChatRole::System, "rewind.failed", {*failure});
  } else {
    say(app, ChatRole::System, "rewind.restored", {id});
  }
  return none();
}

}  // namespace tolvar::tui
