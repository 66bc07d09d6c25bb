/*
 * Writes the files of the research, docs, spec and frontend phases and answers questions about the
 * knowledge files and core documents. A scaffold function resolves the slug, creates its
 * directories, settles the text of its files, writes them, then appends audit rows and returns the
 * outcome with the gate, if the phase has one. The text is chosen among the base's reply, the file
 * already on disk and a filled template, mostly by size. Directories must exist before the writes,
 * and auditing comes last.
 */
#include "agent/phases/writers.hpp"

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "agent/learning/knowledge_files.hpp"
#include "agent/phases/file_io.hpp"
#include "agent/phases/offline_templates.hpp"
#include "agent/phases/template_fill.hpp"
#include "agent/quality/phase_audit.hpp"
#include "agent/quality/phase_chain.hpp"
#include "agent/quality/slug.hpp"
#include "agent/state/words.hpp"
#include "agent/team/knowledge_section.hpp"
#include "core/atomic_write.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "i18n/catalog.hpp"
#include "i18n/lang.hpp"

namespace tolvar::agent::phases {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kListedFiles = 40;

std::size_t trimmed_size(std::string_view text) { return text::trim(text).size(); }

bool is_blank(const std::optional<std::string>& text) { return !text || text::trim(*text).empty(); }

// Does nothing when the services carry no audit function.
void audit(const WriterServices& services, const fs::path& root, std::string_view actor, const fs::path& file,
           std::string_view clause, std::string_view reason) {
  if (!services.audit) return;
  try {
    services.audit(root, actor, file, clause, reason);
  } catch (...) {
    // Audit rows only inform; a failed append never fails the phase.
  }
}

// Keeps only the digits: 2024-05-06T07:08:09Z becomes 20240506070809.
std::string utc_stamp_compact(std::chrono::system_clock::time_point when) {
  // "%Y%m%d%H%M%S" from the record form "%Y-%m-%dT%H:%M:%SZ".
  std::string stamp;
  for (char c : timefmt::utc_timestamp(when))
    if (c >= '0' && c <= '9') stamp.push_back(c);
  return stamp;
}

}  // namespace

// The clock is not set here because the member's default initializer already reads the system
// clock.
WriterServices default_writer_services() {
  WriterServices services;
  services.audit = quality::record_phase_audit;
  return services;
}

// A short new text does not replace a long document: 150 new bytes lose to 500 existing ones but
// win over 300. From 200 bytes on, the new text wins whatever is on disk.
std::string pick_fuller_text(std::string_view new_text, std::string_view existing) {
  if (trimmed_size(new_text) > 199) return std::string(new_text);
  if (trimmed_size(existing) > 400) return std::string(existing);
  return std::string(new_text);
}

KnowledgeListing knowledge_listing(const fs::path& project_root) {
  const fs::path dir = learning::knowledge_root(project_root);
  std::error_code ec;
  // A missing directory is an ordinary case: the placeholder text stands in and counts as one
  // line. The error code overload keeps a failed check from throwing.
  if (!fs::is_directory(dir, ec)) return {std::string(i18n::t("pipeline.listing_no_dir")), 1};
  std::vector<std::string> files;
  learning::collect_knowledge_files(dir, files, 0);
  if (files.empty()) return {std::string(i18n::t("pipeline.listing_empty")), 1};
  KnowledgeListing listing;
  const std::size_t shown = std::min(files.size(), kListedFiles);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) listing.text.push_back('\n');
    listing.text.append("- `").append(files[i]).append("`");
  }
  listing.lines = shown;
  // The extra line gives the number of names left out and counts as a line itself: 45 files give
  // 40 names, a remainder of 5 and 41 lines.
  if (files.size() > kListedFiles) {
    listing.text.append("\n").append(i18n::t_args("pipeline.listing_more", {std::to_string(files.size() - kListedFiles)}));
    ++listing.lines;
  }
  return listing;
}

PhaseOutcome scaffold_research(const state::RunContext& runner, const std::optional<std::string>& reply,
                               const WriterServices& services) {
  const fs::path& root = runner.project_root;
  const std::string slug = quality::resolve_slug(runner);
  const fs::path output = root / "output";
  const fs::path cache = output / "knowledge-cache";
  create_dirs(output);
  create_dirs(cache);
  const auto now = services.now();

  const KnowledgeListing listing = knowledge_listing(root);
  const fs::path notes = output / (slug + "-research.md");
  const std::string current = read_or_empty(notes);
  std::string content;
  // A reply competes with the notes on disk by size. Without one, notes of 201 bytes or more stay
  // as they are, and shorter or absent ones are filled from the template, so running the phase
  // again without a reply keeps earlier work.
  if (!is_blank(reply))
    content = pick_fuller_text(*reply, current);
  else if (current.size() < 201)
    content = fill_template(templates::templates_in(i18n::current_lang()).research,
                            {{'S', slug}, {'R', runner.requirement}, {'K', listing.text}});
  else
    content = current;
  write_plain(notes, content);

  // The ordered type writes the keys in the order they are set here.
  nlohmann::ordered_json bundle;
  bundle["generated_at"] = timefmt::utc_timestamp(now);
  // This is the line count of the listing, so a remainder line or a placeholder counts too.
  bundle["knowledge_files_scanned"] = listing.lines;
  bundle["requirement"] = runner.requirement;
  bundle["research_summary"] = "Stub research bundle for: " + runner.requirement;
  bundle["slug"] = slug;
  const fs::path bundle_path = cache / (slug + "-knowledge-bundle.json");
  // With the replace handler, invalid UTF-8 in the requirement becomes a replacement character;
  // the default handler would throw and fail the phase after the notes were written.
  write_atomic(bundle_path, bundle.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));

  audit(services, root, "tolvar/agent.research", notes, "QK-ART-001", "research artifact written");
  return PhaseOutcome{{notes, bundle_path}, false, std::nullopt, state::Phase::Research};
}

PhaseOutcome scaffold_core_docs(const state::RunContext& runner, const CoreDrafts& drafts,
                                const WriterServices& services) {
  const fs::path& root = runner.project_root;
  const std::string slug = quality::resolve_slug(runner);
  const fs::path output = root / "output";
  create_dirs(output);
  const templates::TemplateSet set = templates::templates_in(i18n::current_lang());
  // Templates, suffixes and drafts are matched by index, so all three must keep the order PRD,
  // architecture, UI/UX.
  const std::array<std::string_view, 3> tpl{set.prd, set.architecture, set.uiux};
  const std::array<std::string_view, 3> suffix{"-prd.md", "-architecture.md", "-uiux.md"};
  PhaseOutcome outcome{{}, false, state::Gate::DocsConfirm, state::Phase::Docs};
  for (std::size_t i = 0; i < 3; ++i) {
    const fs::path path = output / (slug + std::string(suffix[i]));
    const std::string current = read_or_empty(path);
    const std::string fresh = is_blank(drafts[i])
                                  ? fill_template(tpl[i], {{'S', slug}, {'R', runner.requirement}})
                                  : *drafts[i];
    // A filled template goes through the same size choice as a draft from the base.
    write_plain(path, pick_fuller_text(fresh, current));
    outcome.artifacts.push_back(path);
  }
  for (const auto& path : outcome.artifacts)
    audit(services, root, "tolvar/agent.docs", path, "QK-ART-002", "core doc written");
  return outcome;
}

PhaseOutcome scaffold_execution_plan(const state::RunContext& runner, const WriterServices& services) {
  const fs::path& root = runner.project_root;
  const std::string slug = quality::resolve_slug(runner);
  const fs::path output = root / "output";
  create_dirs(output);
  // The stamp resolves to one second, so two calls for the same slug within a second get the same
  // directory.
  const fs::path change_dir = root / ".tolvar" / "changes" / (slug + "-" + utc_stamp_compact(services.now()));
  create_dirs(change_dir);

  const fs::path plan = output / (slug + "-execution-plan.md");
  const std::string current = read_or_empty(plan);
  // The plan on disk survives only if it lacks the skeleton marker and has more than 200 bytes
  // trimmed; otherwise the template is filled again. An absent plan reads as empty and fails the
  // size test.
  const bool keep = current.find("Skeleton execution plan") == std::string::npos && trimmed_size(current) > 200;
  write_atomic(plan, keep ? current
                          : fill_template(templates::templates_in(i18n::current_lang()).execution_plan,
                                          {{'S', slug}, {'R', runner.requirement}}));
  const fs::path tasks = change_dir / "tasks.md";
  write_plain(tasks, fill_template(templates::templates_in(i18n::current_lang()).task_list, {{'S', slug}}));

  audit(services, root, "tolvar/agent.spec", plan, "QK-ART-003", "execution plan written");
  audit(services, root, "tolvar/agent.spec", tasks, "QK-ART-003", "task list written");
  return PhaseOutcome{{plan, tasks}, false, std::nullopt, state::Phase::Spec};
}

PhaseOutcome scaffold_frontend_notes(const state::RunContext& runner, team::TaskKind kind,
                                     const WriterServices& services) {
  const fs::path& root = runner.project_root;
  const std::string slug = quality::resolve_slug(runner);
  const fs::path output = root / "output";
  create_dirs(output);
  const fs::path notes = output / (slug + "-frontend-notes.md");
  // There is no size choice here: the notes are filled afresh on each call and replace what was
  // there.
  write_plain(notes, fill_template(templates::templates_in(i18n::current_lang()).frontend_notes,
                                   {{'S', slug}, {'U', "http://localhost:5173"}}));
  audit(services, root, "tolvar/agent.frontend", notes, "QK-CODE-001", "frontend notes recorded");
  std::optional<state::Gate> gate;
  // The preview gate is set only for task kinds whose phase chain has that step, so other kinds go
  // on without waiting for a confirmation that never comes.
  if (quality::phase_chain_includes(kind, state::Phase::PreviewConfirm)) gate = state::Gate::PreviewConfirm;
  return PhaseOutcome{{notes}, false, gate, state::Phase::Frontend};
}

RankedKnowledge rank_knowledge_files(const state::RunContext& runner) {
  const fs::path dir = learning::knowledge_root(runner.project_root);
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return {};
  std::vector<std::string> files;
  learning::collect_knowledge_files(dir, files, 0);
  if (files.empty()) return {};
  // The count must be taken before the list is moved into the ranking below.
  RankedKnowledge ranked{{}, files.size()};
  ranked.files = team::choose_digest_entries(dir, std::move(files), runner.requirement);
  return ranked;
}

std::string core_doc_relative_path(std::string_view slug, CoreDocKind kind) {
  static constexpr std::array<std::string_view, 4> kSuffix{"-prd.md", "-architecture.md", "-uiux.md",
                                                           "-execution-plan.md"};
  std::string path = "output/";
  // The enum value is the index into the table, so a new kind needs its suffix at the same
  // position. Slug "shop" with Uiux gives "output/shop-uiux.md".
  path.append(slug).append(kSuffix[static_cast<std::size_t>(kind)]);
  return path;
}

std::vector<std::string> missing_core_docs(std::string_view slug, const fs::path& root,
                                           const std::vector<CoreDocKind>& kinds) {
  std::vector<std::string> missing;
  for (CoreDocKind kind : kinds) {
    std::string rel = core_doc_relative_path(slug, kind);
    std::error_code ec;
    // The status follows symbolic links, so a dangling link counts as missing. Errors land in `ec`
    // and also make the document missing instead of throwing.
    const auto status = fs::status(root / rel, ec);
    if (!ec && fs::exists(status) && !fs::is_directory(status)) continue;
    missing.push_back(std::move(rel));
  }
  return missing;
}

std::vector<std::string> next_line_without_terms(const std::vector<std::string>& items,
                                                 const std::vector<std::string>& texts) {
  // Words are compared whole and case-sensitively: "api" is not found in "the api, then", where
  // the word is "api,". An item that itself contains a space matches no word and is therefore
  // kept.
  auto occurs_as_word = [&](const std::string& item) {
    for (const std::string& text : texts)
      for (std::string_view word : state::split_ws(text))
        if (word == item) return true;
    return false;
  };
  std::vector<std::string> kept;
  for (const auto& item : items)
    if (!occurs_as_word(item)) kept.push_back(item);
  return kept;
}

}  // namespace tolvar::agent::phases
