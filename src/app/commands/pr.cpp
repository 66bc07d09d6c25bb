/*
 * Gathers a run's evidence into a pull request body, prints how ready the project is, and on
 * request takes the run's files through branch, commit, push and `gh pr create`. One review report
 * feeds both the body and the verdict lines, and one readiness result feeds the branch plan, the
 * checklist and the manual steps. The body is written before the artefacts are collected, because
 * it is one of them and gh later reads it by path. A git or gh step that fails while the request
 * is being opened is reported on the stream and ends in the manual steps.
 */
#include "app/commands/pr.hpp"

#include <algorithm>
#include <chrono>
#include <ostream>
#include <system_error>

#include <fmt/format.h>

#include "agent/phases/git.hpp"
#include "agent/state/next_step.hpp"
#include "agent/state/trust_mode.hpp"
#include "agent/state/workflow_state.hpp"
#include "core/error.hpp"
#include "agent/verify/review_report.hpp"
#include "agent/verify/security_scan.hpp"
#include "app/commands/command_helpers.hpp"
#include "app/confirm.hpp"
#include "core/records/security_scan.hpp"
#include "core/slug.hpp"
#include "core/text.hpp"
#include "governance/audit_log.hpp"
#include "host/project_git.hpp"
#include "i18n/catalog.hpp"
#include "platform/child_io.hpp"
#include "platform/process.hpp"

namespace tolvar::app::commands {
namespace fs = std::filesystem;
using agent::verify::PrBranchPlan;
using agent::verify::PrCheck;
using agent::verify::PrReadiness;

namespace {

constexpr std::string_view kGithubHost = "github.com";
constexpr std::string_view kGhDownloadPage = "https://cli.github.com/";
constexpr std::string_view kAuditClause = "QK-FLOW-008";
// pr_artifact_paths cuts this ending off the body's file name to recover the stem, so it has to
// stay in step with the names that pr_body_path gives.
constexpr std::string_view kBodySuffix = "-pr-body.md";
// `gh pr create` talks to the network; a hung one must not hang the command.
constexpr auto kGhLimit = std::chrono::minutes(5);

// The result of one gh call. A set `start_error` also covers a gh that started but did not finish
// before the deadline; `exit_code` is then still -1 and the texts are empty, so callers test
// `start_error` first.
struct GhRun {
  std::optional<std::string> start_error;  // set when gh could not be started
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs `gh <args>` without a shell, with no input and its output captured.
GhRun run_gh(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd) {
  GhRun run;
  try {
    // gh runs git in the project: on the floor, with the settings that run
    // programs overridden, as tolvar's own git.
    platform::SpawnOptions options = host::project_git_tool(program, args, cwd);
    // With no input to read, a prompt from gh meets end of file instead of waiting for an answer.
    options.stdin_mode = platform::Stdio::Null;
    options.stdout_mode = platform::Stdio::Pipe;
    options.stderr_mode = platform::Stdio::Pipe;
    platform::Child child = platform::Child::spawn(options);
    platform::ChildIo io(child, platform::ChildIoOptions{});
    // One deadline covers both reading the output and waiting for the exit, so the two together
    // cannot take more than kGhLimit.
    const platform::Deadline deadline = platform::Deadline::after(kGhLimit);
    std::string out;
    // Starting at Data makes the loop read at least once; it goes on until the output ends or
    // another wake is returned.
    platform::ChildIo::Wake wake = platform::ChildIo::Wake::Data;
    while (wake == platform::ChildIo::Wake::Data) wake = io.read_stdout(out, deadline);
    // The end of standard output is not the end of the process, which can close its output and run
    // on, so the exit is awaited separately.
    if (wake == platform::ChildIo::Wake::End) wake = io.wait_exit(deadline);
    // Any outcome but an exit with a code is reported as a timeout, and the child is killed and
    // waited for first so that it does not run on behind the command.
    if (wake != platform::ChildIo::Wake::Exited || !child.exit_code()) {
      child.kill_and_wait();
      run.start_error = "did not finish in time";
      return run;
    }
    // What is left in the streams gets a short limit of its own, apart from the main deadline that
    // may be nearly used up.
    io.finish_streams(platform::Deadline::after(std::chrono::seconds(2)));
    run.exit_code = *child.exit_code();
    // Lossy decoding keeps the text printable when gh writes bytes that are not UTF-8.
    run.out = text::decode_utf8_lossy(out);
    run.err = text::decode_utf8_lossy(io.stderr_bytes().bytes());
  } catch (const platform::SpawnError& e) {
    run.start_error = e.message();
  }
  return run;
}

// True only when gh started, finished in time and exited with 0; the callers do not learn which of
// these was missing.
bool gh_runs(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd) {
  const GhRun run = run_gh(program, args, cwd);
  return !run.start_error && run.exit_code == 0;
}

// The hint is kept only for a failed check, so a passed one carries an empty text.
PrCheck make_check(std::string id, std::string label, std::string hint, bool ok) {
  return PrCheck{.id = std::move(id), .label = std::move(label), .hint = ok ? std::string() : std::move(hint),
                 .passed = ok};
}

// A failed git call and one that prints only blanks both give an empty text, which callers treat
// as "no answer".
std::string trimmed_git(const fs::path& root, const std::vector<std::string>& args) {
  const auto out = agent::phases::run_git(root, args);
  return out ? std::string(text::trim(*out)) : std::string();
}

// Tries the remote's own default branch, then the configured one, then "main". For "origin/main"
// the last slash is at 6, so substr(7) gives "main"; without a slash npos + 1 wraps to 0 and the
// whole text is kept.
std::string base_branch(const fs::path& root) {
  const std::string origin_head = trimmed_git(root, {"symbolic-ref", "--short", "refs/remotes/origin/HEAD"});
  if (!origin_head.empty()) return origin_head.substr(origin_head.rfind('/') + 1);
  std::string configured = trimmed_git(root, {"config", "--get", "init.defaultBranch"});
  if (!configured.empty()) return configured;
  return "main";
}

// Case is folded first because host names ignore it: "GitHub.com" in a remote's address matches
// too. A failed git call counts as no remote.
bool has_github_remote(const fs::path& root) {
  const auto out = agent::phases::run_git(root, {"remote", "-v"});
  return out && text::to_lower_ascii(*out).find(kGithubHost) != std::string::npos;
}

// "Newest" here means last in path order: no file time is read, so the result rests on pack names
// that sort by age. A missing or unreadable release/ directory sets `ec` and gives the same note
// as one without packs.
std::string proof_pack_summary(const fs::path& root) {
  std::vector<fs::path> packs;
  std::error_code ec;
  fs::directory_iterator listing(root / "release", ec);
  if (!ec) {
    while (auto pack = agent::verify::find_proof_pack(listing)) packs.push_back(std::move(*pack));
  }
  if (packs.empty()) return std::string(i18n::t("pr_body.no_pack")) + "\n";
  std::sort(packs.begin(), packs.end());
  const fs::path& newest = packs.back();
  std::error_code size_ec;
  // A size that cannot be read is shown as 0 instead of failing the body. The division rounds
  // down, so 2047 bytes count as 1 KiB and 1023 as 0.
  const std::uintmax_t size = fs::file_size(newest, size_ec);
  const std::uintmax_t kib = size_ec ? 0 : size / 1024;
  return i18n::t_args("pr_body.pack", {text::decode_utf8_lossy(newest.filename().string()), std::to_string(kib)}) +
         "\n";
}

// The result is dropped on purpose: an audit entry reported as not written does not stop the pull
// request.
void append_pr_audit(const fs::path& root, std::string_view tool, std::string_view decision, std::string_view reason) {
  (void)governance::append_tool_call_audit(root, tool, "", decision, kAuditClause, reason, "");
}

// Ready leaves the switch for the return below, which gives every path a value. run_pr words
// NotChecked itself, because that message takes two commands as arguments.
std::string_view verdict_key(agent::verify::PrReviewVerdict verdict) {
  switch (verdict) {
    case agent::verify::PrReviewVerdict::Blocked: return "review.blocked";
    case agent::verify::PrReviewVerdict::NotChecked: return "pr.not_checked";
    case agent::verify::PrReviewVerdict::Ready: break;
  }
  return "review.mergeable";
}

// all_of is true for an empty list, so this means something only for a readiness filled by
// check_pr_readiness, which adds five checks on each call.
bool all_passed(const PrReadiness& readiness) {
  return std::all_of(readiness.checks.begin(), readiness.checks.end(), [](const PrCheck& c) { return c.passed; });
}

// Every name in `dir` (under `root`) that starts with one of the prefixes,
// as "<dir>/<name>".
void collect_prefixed(const fs::path& root, std::string_view dir, const std::vector<std::string>& prefixes,
                      std::vector<std::string>& into) {
  // The error code overloads keep a missing directory from throwing: it simply adds nothing. An
  // error while stepping on turns the iterator into the end, and the names found so far stay.
  std::error_code ec;
  fs::directory_iterator listing(root / dir, ec);
  if (ec) return;
  for (; listing != fs::directory_iterator(); listing.increment(ec)) {
    const std::string name = listing->path().filename().string();
    // Names that are not valid UTF-8 are left out, since the paths travel on as text into the
    // question and the git arguments.
    if (text::is_valid_utf8(name) &&
        std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return name.starts_with(p); })) {
      into.push_back(std::string(dir) + "/" + name);
    }
  }
}

}  // namespace

PrServices default_pr_services() {
  PrServices services;
  services.confirm = [](std::string_view question) { return confirm_yes_no(question); };
  return services;
}

// For callers that need only the text; run_pr builds the report itself, because it also prints the
// claims and the verdict from it.
std::string build_pr_body(const fs::path& root, std::string_view sanitized_slug) {
  return pr_body_from(root, agent::verify::build_review_report(root, sanitized_slug));
}

std::string pr_body_from(const fs::path& root, const agent::verify::ReviewReport& review) {
  std::string body = agent::verify::reviewer_checklist(review);
  body += "\n---\n\n";
  body += i18n::t("pr_body.proof_pack");
  body += "\n\n";
  body += proof_pack_summary(root);
  body += "\n";
  body += i18n::t("pr_body.footer");
  body += "\n";
  return body;
}

// Outside a work tree the branches stay unset and `has_changes` is not asked for, so the checks
// that depend on the repository fail along with the first. The checks are added in a fixed order,
// which is also the order run_pr prints them in.
PrReadiness check_pr_readiness(const fs::path& root, const std::string& gh_program) {
  PrReadiness readiness;
  const bool in_repo = trimmed_git(root, {"rev-parse", "--is-inside-work-tree"}) == "true";
  bool github_remote = false;
  if (in_repo) {
    readiness.default_branch = base_branch(root);
    readiness.current_branch = agent::phases::current_branch(root);
    readiness.has_changes = agent::phases::has_user_changes(root);
    github_remote = has_github_remote(root);
  }
  const bool gh_installed = gh_runs(gh_program, {"--version"}, root);
  // The login is asked about only when `gh --version` worked, so a missing gh fails both checks
  // without a second attempt to start it.
  const bool gh_logged_in = gh_installed && gh_runs(gh_program, {"auth", "status"}, root);

  // The ids are stable; the label and hint are for the user, in the process language.
  const auto check = [&](std::string id, std::string_view key, std::string hint, bool ok) {
    readiness.checks.push_back(make_check(std::move(id), std::string(i18n::t(key)), std::move(hint), ok));
  };
  const auto hint = [](std::string_view key) { return std::string(i18n::t(key)); };
  check("git-repo", "pr_check.git_repo", hint("pr_check.git_repo_hint"), in_repo);
  check("has-changes", "pr_check.has_changes", hint("pr_check.has_changes_hint"), readiness.has_changes);
  check("github-remote", "pr_check.github_remote", hint("pr_check.github_remote_hint"), github_remote);
  check("gh-cli", "pr_check.gh_cli", i18n::t_args("pr_check.gh_cli_hint", {kGhDownloadPage}), gh_installed);
  check("gh-auth", "pr_check.gh_auth", hint("pr_check.gh_auth_hint"), gh_logged_in);
  return readiness;
}

// For "output/demo-pr-body.md" the file name has 15 characters and the suffix 11, so the stem is
// "demo" and the prefixes are "demo-" and "proof-pack-demo-". The body file itself matches the
// first one and is staged with the rest.
std::vector<std::string> pr_artifact_paths(const fs::path& root, std::string_view body_path) {
  const std::string body_name = fs::path(body_path).filename().string();
  std::vector<std::string> prefixes;
  if (body_name.ends_with(kBodySuffix)) {
    const std::string stem = body_name.substr(0, body_name.size() - kBodySuffix.size());
    prefixes = {stem + "-", "proof-pack-" + stem + "-"};
  }
  std::vector<std::string> paths;
  // A body name without the expected ending gives no stem to match, and the empty list makes
  // run_pr stop before it touches git.
  if (prefixes.empty()) return paths;
  collect_prefixed(root, "output", prefixes, paths);
  collect_prefixed(root, "release", prefixes, paths);
  std::sort(paths.begin(), paths.end());
  return paths;
}

void print_pr_fallback(std::ostream& out, const PrReadiness& readiness, std::string_view slug,
                       std::string_view body_path, i18n::Lang lang) {
  out << '\n' << i18n::t_in(lang, "pr.fallback") << '\n';
  out << agent::verify::pr_fallback_instructions(readiness, slug, body_path) << '\n' << std::flush;
}

void run_pr(const PrOptions& options, std::ostream& out) { run_pr(options, out, default_pr_services()); }

void run_pr(const PrOptions& options, std::ostream& out, const PrServices& services) {
  const fs::path root = workspace_root(options.project_root);
  // A PR carries a run's evidence; without a recorded run there is none, and
  // nothing (not even the scan or `.tolvar/`) is written into the folder.
  if (!fs::exists(agent::state::workflow_state_path(root)))
    throw Error(i18n::t_args("pr.no_run", {text::decode_utf8_lossy(root.string())}));
  // An empty slug counts as none given and falls back to the default.
  const std::string slug = options.slug && !options.slug->empty() ? *options.slug : default_slug(root);
  const i18n::Lang lang = i18n::current_lang();
  // Each line is flushed at once, so the user sees which step is running before a slow scan, push
  // or gh call.
  const auto say = [&](std::string_view key) { out << i18n::t_in(lang, key) << '\n' << std::flush; };
  const auto say_args = [&](std::string_view key, std::initializer_list<std::string_view> args) {
    out << i18n::t_args_in(lang, key, args) << '\n' << std::flush;
  };

  // The scan runs ahead of the report because its file is evidence for the body.
  say("pr.scanning");
  try {
    (void)records::write_security_scan(root, agent::verify::run_security_scan(root));
  } catch (const std::exception&) {
    // The scan is evidence for the body, not a gate: a write failure only
    // leaves the previous (or no) scan file in place.
  }

  const agent::verify::ReviewReport review = agent::verify::build_review_report(root, sanitize_slug(slug));
  const std::string body = pr_body_from(root, review);
  // The relative path serves the write below the root, the artefact search and the manual steps;
  // the full one is for the message and for gh's --body-file.
  const std::string body_rel = agent::verify::pr_body_path(slug);
  const std::string body_full = (root / body_rel).string();

  // Readiness is taken before the body is written, so on a first run the new body file cannot be
  // the change that makes `has_changes` true.
  const PrReadiness readiness = check_pr_readiness(root, services.gh_program);
  const PrBranchPlan plan = agent::verify::plan_pr_branches(readiness, slug);

  // Written below the root without following a link planted in the tree.
  if (const std::error_code ec = write_file_below(root, body_rel, body)) {
    say_args("pr.body_write_failed", {ec.message()});
  } else {
    say_args("pr.body_written", {body_full});
  }
  // What the review found, with its reasons, before anything is pushed.
  out << agent::verify::review_claim_lines(review);
  // The verdict only picks the line to print; which step comes next depends on the readiness
  // checks and the options.
  const agent::verify::PrReviewVerdict verdict = agent::verify::pr_review_verdict(review);
  if (verdict == agent::verify::PrReviewVerdict::NotChecked)
    say_args("pr.not_checked", {agent::state::shell_command(agent::state::NextStep::Verify),
                                agent::state::shell_command(agent::state::NextStep::Review)});
  else say(verdict_key(verdict));

  out << '\n';
  say("pr.readiness");
  for (const PrCheck& check : readiness.checks) out << "  " << (check.passed ? "[x]" : "[ ]") << ' ' << check.label << '\n';
  say_args("pr.plan",
           {plan.head, plan.base, i18n::t_in(lang, plan.create ? "pr.plan_new_branch" : "pr.plan_reuse_branch")});

  // This comes before the test of `create`, so a plain `tolvar pr` with an unmet prerequisite also
  // prints the manual steps and not the dry-run note.
  if (!all_passed(readiness)) {
    out << '\n' << agent::verify::pr_fallback_instructions(readiness, slug, body_rel) << '\n' << std::flush;
    return;
  }
  if (!options.create) {
    out << '\n' << i18n::t_in(lang, "pr.dry_run") << '\n' << std::flush;
    return;
  }

  // Collected after the body was written, so that output/ already holds it.
  const std::vector<std::string> artifacts = pr_artifact_paths(root, body_rel);
  if (artifacts.empty()) {
    out << i18n::t("pr.nothing_to_stage") << "\n";
    print_pr_fallback(out, readiness, slug, body_rel, lang);
    return;
  }

  // This text is what the approval rule judges and what the audit log records; the push itself
  // passes the same words as separate arguments.
  const std::string push_command = fmt::format("git push -u origin {}", plan.head);
  // `--yes` skips the approval rule along with the question. Otherwise the question is asked only
  // when the rule demands approval for this push.
  if (!options.yes &&
      agent::state::requires_approval(agent::state::TrustMode::Auto, push_command, "", std::optional<fs::path>(root))) {
    std::string joined;
    for (const std::string& path : artifacts) joined += (joined.empty() ? "" : ", ") + path;
    out.flush();
    const std::string question = i18n::t_args("pr.confirm_push", {joined, plan.head});
    // A missing `confirm` counts as a refusal. At this point no branch, commit or push has been
    // made, so declining leaves nothing to undo.
    if (!services.confirm || !services.confirm(question)) {
      out << i18n::t("pr.cancelled") << "\n" << std::flush;
      append_pr_audit(root, "tolvar/cli.pr", "block",
                      fmt::format("user declined irreversible push/PR for branch {}", plan.head));
      return;
    }
  }

  // Without `create` the plan reuses a branch and no switch is made. `git switch -c` fails when
  // the branch already exists, and that too ends in the manual steps.
  if (plan.create) {
    say_args("pr.branching", {plan.head});
    if (!run_pr_git(root, {"switch", "-c", plan.head}, out)) {
      print_pr_fallback(out, readiness, slug, body_rel, lang);
      return;
    }
  }

  say("pr.committing");
  // "--" ends the options, so git reads everything after it as a path. Naming each file keeps the
  // user's other changes out of this add.
  std::vector<std::string> add_args{"add", "--"};
  add_args.insert(add_args.end(), artifacts.begin(), artifacts.end());
  // The commit runs only if the add succeeded, as || stops at the first failure.
  if (!run_pr_git(root, add_args, out) ||
      !run_pr_git(root, {"commit", "-m", fmt::format("{}: Tolvar pipeline output", slug)}, out)) {
    print_pr_fallback(out, readiness, slug, body_rel, lang);
    return;
  }

  say_args("pr.pushing", {plan.head});
  // Recorded before the push, so the log shows the attempt even when the push fails.
  append_pr_audit(root, "tolvar/cli.pr.push", "audit", push_command);
  // The branch has to be on the remote before gh can open a request from it. When the push fails,
  // the new commit stays on the local branch for the manual steps.
  if (!run_pr_git(root, {"push", "-u", "origin", plan.head}, out)) {
    print_pr_fallback(out, readiness, slug, body_rel, lang);
    return;
  }

  say("pr.opening");
  append_pr_audit(root, "tolvar/cli.pr.create", "audit",
                  fmt::format("gh pr create --base {} --head {}", plan.base, plan.head));
  // The body goes by file path, so its length and line breaks never pass through the command line.
  const GhRun created = run_gh(services.gh_program,
                               {"pr", "create", "--base", plan.base, "--head", plan.head, "--title", slug,
                                "--body-file", body_full},
                               root);
  // Tested first, because `exit_code` says nothing about a gh that did not start or finish.
  if (created.start_error) {
    say_args("pr.create_failed", {*created.start_error});
    print_pr_fallback(out, readiness, slug, body_rel, lang);
  } else if (created.exit_code == 0) {
    // On success gh prints the address of the new pull request on standard output, and on failure
    // its reason on standard error; trimming drops the closing line break.
    say_args("pr.opened", {text::trim(created.out)});
    say_args("pr.review_loop", {agent::state::shell_command(agent::state::NextStep::Redo)});
  } else {
    say_args("pr.create_failed", {text::trim(created.err)});
    print_pr_fallback(out, readiness, slug, body_rel, lang);
  }
}

}  // namespace tolvar::app::commands
