/*
 * Sets up a workspace: writes the manifest, copies in design documents, creates the starter files
 * that are absent, scans the project and puts the findings into a marked block of CLAUDE.md.
 * run_init drives it in a fixed order: the manifest goes first because its failure throws and
 * stops the run, and CLAUDE.md must be in place before the scan's block is spliced into it.
 * Documents come through a CorpusLookup, by default one that walks the embedded knowledge tree.
 * kDesignDocuments is shared by the copying step and by the filter that keeps those copies out of
 * the scan. Apart from the manifest and that block, what exists already is left as it is.
 */
#include "app/commands/init.hpp"

#include <algorithm>
#include <array>
#include <ostream>

#include <fmt/format.h>
#include <sys/stat.h>

#include "agent/state/manifest.hpp"
#include "agent/state/next_step.hpp"
#include "agent/state/workflow_state.hpp"
#include "app/commands/command_helpers.hpp"
#include "app/knowledge/bundle.hpp"
#include "core/error.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "core/version.hpp"
#include "governance/policy_file.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::app::commands {
namespace fs = std::filesystem;

namespace {

// Each row is used twice as it stands: as the key asked of the corpus and as the path below
// knowledge/ in the workspace. The size must change along with the rows: too many fail to compile,
// too few leave empty paths at the end.
constexpr std::array<std::string_view, 68> kDesignDocuments = {
    "design-systems/modern-minimal.md",
    "design-systems/editorial-clean.md",
    "design-systems/tech-utility.md",
    "design-systems/soft-warm.md",
    "design-systems/bold-geometric.md",
    "design-systems/00-craft-rules.md",
    "design-systems/anti-ai-slop.md",
    "design-systems/brutalist-bold.md",
    "design-systems/glass-aurora.md",
    "design-systems/premium-luxury.md",
    "design-systems/product-type-design-map.md",
    "design-systems/aesthetic-families.md",
    "design-systems/design-system-deep-dive.md",
    "seed-templates/saas-landing.md",
    "seed-templates/dashboard.md",
    "seed-templates/blog-content.md",
    "seed-templates/e-commerce.md",
    "seed-templates/auth-system.md",
    "seed-templates/settings-page.md",
    "seed-templates/docs-site.md",
    "experts/product-manager/methodology.md",
    "experts/architect/api-design.md",
    "experts/architect/security.md",
    "experts/frontend-lead/methodology.md",
    "experts/backend-lead/methodology.md",
    "experts/qa-lead/test-strategy.md",
    "experts/uiux-designer/methodology.md",
    "experts/devops/methodology.md",
    "backend/01-standards/application-layering-and-packaging.md",
    "frontend/01-standards/frontend-architecture-and-layering.md",
    "backend/01-standards/api-and-error-conventions.md",
    "backend/01-standards/data-modeling-and-persistence.md",
    "backend/01-standards/config-and-observability.md",
    "security/01-standards/secure-coding-baseline.md",
    "testing/01-standards/test-strategy-and-layering.md",
    "cicd/01-standards/deployment-and-delivery-standard.md",
    "performance/01-standards/performance-and-scalability.md",
    "backend/01-standards/auth-implementation.md",
    "frontend/01-standards/forms-and-validation.md",
    "backend/01-standards/payment-integration.md",
    "backend/01-standards/file-upload-and-storage.md",
    "backend/01-standards/background-jobs-and-async.md",
    "backend/01-standards/email-and-notifications.md",
    "backend/01-standards/search-and-filtering.md",
    "backend/01-standards/realtime-and-websocket.md",
    "frontend/01-standards/i18n-and-localization.md",
    "frontend/01-standards/accessibility-standard.md",
    "frontend/01-standards/design-tokens-complete.md",
    "frontend/01-standards/accessibility-complete.md",
    "cross-platform/01-standards/platform-selection-and-architecture.md",
    "cross-platform/01-standards/cross-platform-frameworks.md",
    "mobile/01-standards/mobile-app-standard.md",
    "harmony/01-standards/harmonyos-arkts-standard.md",
    "miniprogram/01-standards/miniprogram-standard.md",
    "desktop/01-standards/desktop-app-standard.md",
    "mobile/01-standards/ios-design-hig.md",
    "mobile/01-standards/android-material-design.md",
    "harmony/01-standards/harmonyos-design.md",
    "miniprogram/01-standards/miniprogram-design.md",
    "desktop/01-standards/desktop-design.md",
    "frontend/01-standards/web-framework-best-practices.md",
    "backend/01-standards/llm-application-standard.md",
    "frontend/01-standards/seo-and-web-vitals.md",
    "cicd/01-standards/release-and-store-submission.md",
    "backend/01-standards/analytics-and-growth.md",
    "backend/01-standards/backend-framework-idioms.md",
    "backend/01-standards/microservices-and-distributed.md",
    "frontend/01-standards/admin-dashboard-and-crud.md",
};

// Anything at all under the name, a dangling link included.
bool entry_exists(const fs::path& path) {
  // The word struct is needed here, since stat is also the name of a function.
  struct stat info {};
  // lstat looks at the link itself, which is why a dangling one counts. Any lstat error reads as
  // absent, not just a missing name.
  return ::lstat(path.c_str(), &info) == 0;
}

// A regular file under the name, links followed.
bool regular_file_exists(const fs::path& path) {
  struct stat info {};
  // stat follows links, so a link to a regular file passes, while a directory or a dangling link
  // does not.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// An empty slug counts as not given, so both cases fall back to the one derived from the root.
std::string resolve_init_slug(const std::optional<std::string>& given, const fs::path& root) {
  if (given && !given->empty()) return *given;
  return default_slug(root);
}

// Returns the path write_manifest reports. Whether an existing manifest may be replaced is left to
// that call through force; a symbolic link under the name is refused here whatever force says.
fs::path write_init_manifest(const fs::path& root, const std::string& slug, bool force) {
  const fs::path path = root / "tolvar.yaml";
  agent::state::SpecManifest manifest;
  manifest.slug = slug;
  struct stat info {};
  try {
    // This must be lstat: stat would report on the link's target, and S_ISLNK could never be true.
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
      throw Error(std::string(i18n::t("cmd_error.symlink_refused")));
    return agent::state::write_manifest(root, manifest, force);
  } catch (...) {
    // Both the refusal above and a failure inside write_manifest arrive here, so either one
    // reaches the caller with the manifest path as context.
    rethrow_with_context(i18n::t_args("init.write_context", {path.string()}));
  }
}

// Copies the documents the corpus carries and nothing exists for yet; a row
// the corpus lacks is skipped (never a placeholder in its place).
std::size_t scaffold_design_documents(const fs::path& root, const CorpusLookup& corpus) {
  std::size_t written = 0;
  for (std::string_view relative : kDesignDocuments) {
    const fs::path target = fs::path("knowledge") / fs::path(relative);
    // Tested before the corpus is asked, so a document the user has edited survives a second init
    // and is not counted as written.
    if (entry_exists(root / target)) continue;
    const std::optional<std::string_view> text = corpus(relative);
    if (!text) continue;
    // write_file_below gives a result that tests false on success, so only documents really
    // written are counted; a failed one is passed over and the loop goes on.
    if (!write_file_below(root, target, *text)) ++written;
  }
  return written;
}

// Runs the scan for its facts; only the `adopt` command turns a workspace
// into an adopted one, so what the scan marked is taken back unless the
// workspace was adopted before.
AdoptReport analyse_project(const fs::path& root) {
  // Both facts must be taken before the scan, because adopt_project may create the very files they
  // ask about.
  const bool was_adopted = is_adopted(root);
  const bool had_brief = entry_exists(root / "TOLVAR.md");
  // The design documents init copies in and the files it manages are
  // tolvar's, not the project's source.
  agent::adopt::AdoptScanOptions options;
  // Without this filter a fresh workspace would have the copied documents counted as its own
  // source.
  options.not_project_source = is_init_scaffold_file;
  AdoptReport report = adopt_project(root, options);
  // In a workspace not adopted before, adopt.json goes again, but TOLVAR.md goes only if nothing
  // had that name before the scan. With a brief already there and no adoption, the brief stays and
  // only adopt.json is removed.
  if (!was_adopted) {
    (void)remove_file_below(root, fs::path(".tolvar") / "adopt.json");
    if (!had_brief) (void)remove_file_below(root, fs::path("TOLVAR.md"));
  }
  return report;
}

// Reads CLAUDE.md, splices the report's section into it and writes it back. True means the write
// succeeded; an absent file counts as empty text and ends up holding the block alone.
bool refresh_project_block(const fs::path& root, const AdoptReport& report) {
  const auto read = files::read_regular_file(root / "CLAUDE.md", files::LinkPolicy::Refuse);
  const std::string old_text = read.outcome == files::ReadOutcome::Read ? read.bytes : std::string();
  const std::string new_text = splice_project_block(old_text, project_analysis_section(report));
  return !write_file_below(root, fs::path("CLAUDE.md"), new_text);
}

void print_next_steps(std::ostream& out) {
  out << "\n" << i18n::t("init.next_steps") << "\n";
}

// Finds a file of the embedded tree by its relative path.
const knowledge::BundleFile* find_bundle_file(const knowledge::BundleDir& dir, std::string_view relative) {
  const knowledge::BundleDir* current = &dir;
  std::string_view rest = relative;
  while (true) {
    const std::size_t slash = rest.find('/');
    const std::string_view head = rest.substr(0, slash);
    // Entries carry their full path from the top of the tree, not just their own name, so the
    // parent's path is put in front; the top has an empty path and must add no slash.
    std::string wanted = current->path.empty() ? std::string(head) : current->path + "/" + std::string(head);
    const knowledge::BundleDir* next = nullptr;
    for (const auto& entry : current->entries) {
      // No slash left means this is the last segment, which only a file can match; before that
      // only a directory can, so a directory's path by itself finds nothing.
      if (slash == std::string_view::npos) {
        if (const auto* file = std::get_if<knowledge::BundleFile>(&entry); file && file->path == wanted) return file;
      } else if (const auto* sub = std::get_if<knowledge::BundleDir>(&entry); sub && sub->path == wanted) {
        next = sub;
        break;
      }
    }
    // Also the way out when the last segment matched no file. The substr below therefore runs only
    // with a real slash position; with npos, slash + 1 would wrap to 0 and rest would never get
    // shorter.
    if (!next) return nullptr;
    current = next;
    rest = rest.substr(slash + 1);
  }
}

}  // namespace

std::span<const std::string_view> design_document_paths() { return kDesignDocuments; }

// Takes paths relative to the workspace root and compares them exactly:
// "knowledge/seed-templates/dashboard.md" matches, while "knowledge/notes.md" does not and still
// counts as the project's own.
bool is_init_scaffold_file(std::string_view relative) {
  if (relative == "tolvar.yaml" || relative == "CLAUDE.md") return true;
  if (!relative.starts_with("knowledge/")) return false;
  const std::string_view inside = relative.substr(std::string_view("knowledge/").size());
  return std::find(kDesignDocuments.begin(), kDesignDocuments.end(), inside) != kDesignDocuments.end();
}

CorpusLookup embedded_corpus_lookup() {
  return [](std::string_view relative) -> std::optional<std::string_view> {
    const knowledge::BundleFile* file = find_bundle_file(knowledge::embedded_knowledge_tree(), relative);
    // A miss becomes nullopt, which the copying step takes as a reason to skip the row.
    if (!file) return std::nullopt;
    return file->contents;
  };
}

// Builds the text that goes between the block markers. Facts that are zero or blank get no line,
// except the stack, which then shows a text for unknown. Every line ends in a newline, so the end
// marker starts on a line of its own.
std::string project_analysis_section(const AdoptReport& report) {
  std::string out = std::string(i18n::t("init.pb_heading")) + "\n\n";
  // The arguments are views, some of them into temporary strings. Those last until the end of the
  // calling statement, so the text has to be built within the call and no view may be kept.
  const auto line = [&out](std::string_view key, std::initializer_list<std::string_view> args) {
    out += i18n::t_args(key, args) + "\n";
  };
  const std::string_view stack = text::trim(report.stack);
  line("init.pb_stack", {stack.empty() ? std::string(i18n::t("init.pb_stack_unknown")) : shown_stack(stack)});
  if (const std::string_view dev = text::trim(report.dev_server); !dev.empty()) line("init.pb_dev_server", {dev});
  if (report.indexed_files != 0)
    line("init.pb_indexed", {std::to_string(report.indexed_files), std::to_string(report.indexed_chunks)});
  if (report.api_endpoints != 0) line("init.pb_api", {std::to_string(report.api_endpoints)});
  if (!report.commands.empty()) {
    out += "\n" + std::string(i18n::t("init.pb_commands")) + "\n\n";
    for (const DetectedCommand& c : report.commands) line("init.pb_command", {c.name, c.command});
  }
  if (const std::string_view at = text::trim(report.adopted_at); !at.empty()) {
    out += "\n";
    line("init.pb_last", {at});
  }
  return out;
}

// Replaces the text from the begin marker through the end marker, or appends a block when there is
// no such pair. The section should end in a newline, or the end marker would share its last line.
std::string splice_project_block(std::string_view claude_md, std::string_view section) {
  std::string block;
  block.append(kProjectBlockBegin).append("\n").append(section).append(kProjectBlockEnd).append("\n");
  const std::size_t begin = claude_md.find(kProjectBlockBegin);
  const std::size_t end = claude_md.find(kProjectBlockEnd);
  // Both searches give the first occurrence. A missing marker, or an end marker ahead of the begin
  // marker, encloses no block, so the text is kept and a new block goes at the end.
  if (begin != std::string_view::npos && end != std::string_view::npos && end >= begin) {
    std::string out(claude_md.substr(0, begin));
    out += block;
    out.append(claude_md.substr(end + kProjectBlockEnd.size()));
    return out;
  }
  // Only trailing white space goes; what the user wrote before it stays.
  const std::string_view trimmed = text::trim(claude_md);
  // Measures up to the last character that is not white space, counting from the start of the text
  // so that leading space is kept: for "  # A\n\n" the offset 2 plus the length 3 keeps 5
  // characters. All-blank text keeps nothing.
  const std::size_t keep = trimmed.empty() ? 0 : static_cast<std::size_t>(trimmed.data() - claude_md.data()) + trimmed.size();
  std::string out(claude_md.substr(0, keep));
  // Puts one blank line between the user's text and the block; a file without text starts with the
  // block directly.
  if (!out.empty()) out += "\n\n";
  out += block;
  return out;
}

namespace {

// Where a comment beside a value starts, so the comments of a table line up.
constexpr std::size_t kCommentColumn = 25;

// Each line of a catalog text as a comment line of its own.
std::string comment_block(std::string_view key) {
  std::string out;
  // Every line gets its own mark, because a translation that runs over several lines would
  // otherwise leave bare text in the file, read as a setting or an ignore pattern.
  for (const std::string_view line : text::split_lines(i18n::t(key))) out.append("# ").append(line).append("\n");
  return out;
}

// `assignment` with its comment beside it; the comment's further lines stay
// in its column.
std::string commented(std::string_view assignment, std::string_view key) {
  std::string out(assignment);
  // "threshold = 90" has 14 characters and gets 11 spaces to reach column 25. An assignment of 25
  // or more gets a single space, which also keeps the unsigned subtraction from wrapping.
  out.append(out.size() < kCommentColumn ? kCommentColumn - out.size() : 1, ' ');
  bool first = true;
  for (const std::string_view line : text::split_lines(i18n::t(key))) {
    if (!first) out.append(kCommentColumn, ' ');
    // This newline also ends the assignment's line, so the catalog text must yield at least one
    // line, or the next assignment would run on behind this one.
    out.append("# ").append(line).append("\n");
    first = false;
  }
  return out;
}

}  // namespace

// A setting belongs to the section header above it, so moving one of these pieces past a header
// changes which section it is read from.
std::string starter_tolvarrc() {
  return comment_block("init.rc_header") + "\n[quality]\n" + commented("threshold = 90", "init.rc_threshold") +
         commented("skip_checks = []", "init.rc_skip_checks") + "\n[pipeline]\n" +
         commented("skip_phases = []", "init.rc_skip_phases") +
         commented("max_review_rounds = 3", "init.rc_review_rounds") +
         commented("auto_approve_gates = true", "init.rc_auto_approve") + "\n[knowledge]\n" +
         commented("enabled = true", "init.rc_knowledge") + commented("engine = \"bm25\"", "init.rc_engine") +
         commented("top_k = 6", "init.rc_top_k") + "\n[codex]\n" + comment_block("init.rc_codex") +
         "sandbox_mode = \"workspace-write\"\n";
}

std::string starter_claude_md() {
  return i18n::t_args("init.claude_md", {kVersion, agent::state::shell_command(agent::state::NextStep::Continue)});
}

std::string starter_rules_toml() { return std::string(governance::rules_toml_template()); }

// The comments stand on lines of their own because .gitignore knows # as a comment mark only at
// the start of a line; behind a pattern it would become part of it.
std::string starter_gitignore() {
  return comment_block("init.gi_state") + ".tolvar/\noutput/\n" + comment_block("init.gi_opencode") + "opencode.json\n";
}

void run_init(const InitOptions& options, std::ostream& out) { run_init(options, out, embedded_corpus_lookup()); }

// Apart from the manifest step, which may throw, the results of the writes here only decide what
// is printed. The force option reaches the manifest alone; an existing starter file is not
// rewritten because of it.
void run_init(const InitOptions& options, std::ostream& out, const CorpusLookup& corpus) {
  const fs::path root = workspace_root(options.project_root);
  const std::string slug = resolve_init_slug(options.slug, root);
  const fs::path manifest_path = write_init_manifest(root, slug, options.force);

  const std::size_t documents = scaffold_design_documents(root, corpus);

  if (!regular_file_exists(root / ".tolvarrc")) {
    (void)write_file_below(root, fs::path(".tolvarrc"), starter_tolvarrc());
    out << i18n::t_args("init.label_config", {(root / ".tolvarrc").string()}) << "\n";
  }
  // Has to come before the project block is refreshed, so that a new file holds the starter text
  // with the block after it. A CLAUDE.md the user already has keeps its text and gets only the
  // block.
  if (!regular_file_exists(root / "CLAUDE.md")) {
    (void)write_file_below(root, fs::path("CLAUDE.md"), starter_claude_md());
    out << i18n::t_args("init.label_claude", {(root / "CLAUDE.md").string()}) << "\n";
  }

  const AdoptReport report = analyse_project(root);
  // The summary is printed only when the block was really written.
  if (refresh_project_block(root, report)) {
    out << i18n::t_args("init.cli_project", {shown_stack(report.stack), std::to_string(report.indexed_files),
                                             std::to_string(report.commands.size())})
        << "\n";
  }

  const fs::path rules = fs::path(".tolvar") / "rules.toml";
  // An existing entry ends the test before anything is written, so rules the user has changed
  // stay. The label names the file whether it was found or just created, and is left out when the
  // write fails.
  if (entry_exists(root / rules) || !write_file_below(root, rules, starter_rules_toml()))
    out << i18n::t_args("init.label_rules", {(root / rules).string()}) << "\n";

  if (!regular_file_exists(root / ".gitignore")) {
    (void)write_file_below(root, fs::path(".gitignore"), starter_gitignore());
    out << i18n::t_args("init.label_gitignore", {(root / ".gitignore").string()}) << "\n";
  }

  out << i18n::t("init.cli_done") << "\n"
      << i18n::t_args("init.label_manifest", {manifest_path.string()}) << "\n"
      << i18n::t_args("init.spec_line", {agent::state::kSpecVersion, slug}) << "\n";
  // A repeated init that finds every document in place has written none and says nothing about
  // them.
  if (documents > 0) out << i18n::t_args("init.cli_design", {std::to_string(documents)}) << "\n";
  print_next_steps(out);
}

}  // namespace tolvar::app::commands
