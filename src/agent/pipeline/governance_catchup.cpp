#include "agent/pipeline/governance_catchup.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "agent/pipeline/blocks.hpp"
#include "agent/quality/requirement_scale.hpp"
#include "agent/quality/slug.hpp"
#include "agent/quality/source_walk.hpp"
#include "agent/state/run_rules.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "governance/rules.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::pipeline {
namespace {

namespace fs = std::filesystem;

// `file` without the leading components it shares with `root`; none when
// `root` is not a prefix of it, component by component.
std::optional<fs::path> strip_root(const fs::path& file, const fs::path& root) {
  auto f = file.begin();
  for (const fs::path& part : root) {
    if (part.empty()) continue;  // a trailing separator of the root
    if (f == file.end() || *f != part) return std::nullopt;
    ++f;
  }
  fs::path rest;
  for (; f != file.end(); ++f) rest /= *f;
  return rest;
}

// The file's path as rules and messages see it: relative to the root when
// it lies under it, with "/" separators.
std::string display_path(const fs::path& file, const fs::path& root) {
  const fs::path shown = strip_root(file, root).value_or(file);
  std::string path = text::decode_utf8_lossy(shown.native());
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// The real source files in path order (component by component, names in
// byte order), so the 25-line cap keeps the same files on every file system.
std::vector<fs::path> real_source_files(const fs::path& root) { return quality::real_source_files(root); }

std::string joined_violations(const std::vector<std::string>& lines) {
  std::string joined;
  for (const auto& line : lines) {
    if (!joined.empty()) joined += "\n- ";
    joined += line;
  }
  return joined;
}

// The static-frontend-only flag as the governance context would record it,
// computed without writing the context file.
bool static_frontend_only_flag(const state::RunContext& context) {
  return !quality::needs_backend(context.requirement, context.project_root, quality::resolve_slug(context));
}

}  // namespace

std::string violation_line(const fs::path& file, const fs::path& root, const governance::Decision& finding) {
  std::string_view summary = finding.message;
  summary = summary.substr(0, summary.find('.'));
  return fmt::format("{}: {} ({})", display_path(file, root), text::trim(summary), finding.clause);
}

std::optional<std::string> read_source_text(const fs::path& file) {
  auto read = files::read_regular_file(file, files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) return std::nullopt;
  return std::move(read.bytes);
}

std::vector<std::string> scan_files_for_violations(const std::vector<fs::path>& files, const fs::path& root,
                                                   const governance::GovernancePolicy& policy,
                                                   bool static_frontend_only, const SourceReader& read) {
  std::vector<std::string> lines;
  for (const fs::path& file : files) {
    const auto content = read(file);
    if (!content) continue;
    const auto finding = governance::scan_content_with_policy(display_path(file, root), *content, policy, static_frontend_only);
    if (finding.fired) lines.push_back(violation_line(file, root, finding));
    if (lines.size() >= kMaxViolationLines) break;
  }
  return lines;
}

std::vector<std::string> governance_scan(const state::RunContext& context) {
  const governance::GovernancePolicy& policy = state::run_rules(context).policy();
  const bool flag = static_frontend_only_flag(context);
  return scan_files_for_violations(real_source_files(context.project_root), context.project_root, policy, flag);
}

void governance_catch_up(const AgentRunner& runner, state::Phase phase, std::stop_token stop) {
  // A base whose writes are governed as they happen needs no catch-up.
  if (!runner.runtime || runner.runtime->capabilities().realtime_governance) return;

  const governance::GovernancePolicy& policy = state::run_rules(runner).policy();
  const bool flag = write_governance_context(runner);
  const auto found = scan_files_for_violations(real_source_files(runner.project_root), runner.project_root, policy, flag);
  if (found.empty() || stop.stop_requested()) return;

  runner.say(i18n::t_args("governance.catchup_found", {std::to_string(found.size())}));
  std::string system =
      "以下真实代码文件有治理违规(emoji 当图标 / 硬编码颜色 / AI-slop)。**只修这些违规**:用设计 token 替换硬编码颜色、"
      "用图标库(Lucide/Heroicons/Tabler)替换 emoji、去掉 AI 味套话,不要改其它正常代码。\n\n违规:\n- " +
      joined_violations(found);
  std::string user = "修复 " + runner.requirement + " 的治理违规。";
  // The reply is not inspected: the second scan decides what is left.
  (void)run_phase_worker(std::move(system), std::move(user), runner, *runner.runtime, phase, stop);
  if (stop.stop_requested()) return;

  const auto left = scan_files_for_violations(real_source_files(runner.project_root), runner.project_root, policy, flag);
  if (left.empty()) {
    runner.say(std::string(i18n::t("governance.catchup_fixed")));
  } else {
    runner.say(i18n::t_args("governance.catchup_left", {std::to_string(left.size())}));
  }
}

}  // namespace tolvar::agent::pipeline
