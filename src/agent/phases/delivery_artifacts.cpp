/*
 * Gathers the results of a finished run into files and returns the paths that were really
 * produced. The quality report is read first, since its verdict decides whether a lesson is stored
 * and how skill drafts are marked. The evidence documents follow, each skipped on its own when it
 * cannot be produced, and the proof pack, its manifest and the scorecard come last. Failures
 * around `release/`, the pack and the manifest are thrown to the caller, while a scorecard failure
 * only shortens the list.
 */
#include "agent/phases/delivery_artifacts.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <ctime>
#include <optional>
#include <system_error>
#include <utility>

#include "agent/phases/scorecard.hpp"
#include "agent/phases/writers.hpp"
#include "agent/quality/phase_audit.hpp"
#include "agent/quality/planned_endpoints.hpp"
#include "agent/quality/slug.hpp"
#include "contract/infer.hpp"
#include "contract/model.hpp"
#include "core/error.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "i18n/lang.hpp"
#include "governance/compliance_map.hpp"
#include "governance/proof_pack.hpp"
#include "platform/files_below.hpp"

namespace tolvar::agent::phases {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kActor = "tolvar/agent.delivery";

// The error_code overload turns a failed status query into false instead of an exception. Links
// are followed, so a link to a regular file counts as one.
bool is_regular_path(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// "%Y%m%d%H%M%S" in UTC: the three files under `release/` share it.
std::string release_stamp(std::chrono::system_clock::time_point now) {
  // Whole seconds are the finest unit: 14:07:09 UTC ends the stamp in 140709, and two calls within
  // the same second give the same stamp.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  return fmt::format("{:%Y%m%d%H%M%S}", utc);
}

// Every outcome other than Read becomes empty text, so callers can't tell an absent document from
// an empty one. Bytes that are not valid UTF-8 are decoded lossily and don't fail the read.
std::string read_text_or_empty(const fs::path& path) {
  auto read = files::read_regular_file(path, files::LinkPolicy::Follow);
  return read.outcome == files::ReadOutcome::Read ? text::decode_utf8_lossy(read.bytes) : std::string();
}

// The model's endpoint paths that no missing-endpoint line names as a word:
// a path the backend lacks under one method is not claimed under another.
std::vector<std::string> implemented_paths(const fs::path& root, std::string_view slug, std::string_view requirement) {
  // The model is rebuilt from two sources: the endpoint table in the stored architecture document
  // and the endpoints inferred from the requirement. When the document can't be read, the table
  // part starts from empty text and the inferred part still counts.
  const std::string architecture = read_text_or_empty(root / "output" / (std::string(slug) + "-architecture.md"));
  const contract::ApiSpec table = contract::extract_endpoints_from_table(architecture, fmt::format("{} API", slug));
  const contract::ApiSpec model =
      contract::build_contract_model(table, contract::infer_endpoints_from_requirement(requirement));
  std::vector<std::string> paths;
  paths.reserve(model.endpoints.size());
  for (const contract::ApiEndpoint& endpoint : model.endpoints) paths.push_back(endpoint.path);
  return next_line_without_terms(paths, quality::planned_endpoint_status(root, slug));
}

// Written only for a run that passed its quality gate.
learning::Lesson validated_decision(std::string_view slug, std::string_view requirement,
                                    const std::vector<std::string>& paths, std::string first_seen) {
  // The joined list is used twice, once in the body and once as a source of keywords, so a later
  // search can match on the endpoint paths as well as on the slug and the requirement.
  const std::string joined = fmt::format("{}", fmt::join(paths, ", "));
  constexpr std::string_view gate_sentence =
      "These endpoints were implemented (verified against the delivered source) and the run passed the quality gate.";
  learning::Lesson lesson = learning::make_lesson(learning::LessonKind::ValidatedPattern);
  lesson.domain = "api";
  lesson.title = fmt::format("Implemented API contract for {}", slug);
  lesson.body = fmt::format(
      "The {} run produced an OpenAPI contract with these IMPLEMENTED endpoints:\n{}\n\n{} Reuse this entity "
      "decomposition for similar requirements.\n\nRequirement: {}",
      slug, joined, gate_sentence, requirement);
  lesson.fix = "Reuse this proven entity decomposition for similar projects.";
  lesson.root_cause =
      "This contract was generated from the requirement and the endpoints were implemented in the delivered source.";
  lesson.keywords = learning::keyword_tokens(slug, joined, requirement);
  lesson.source_requirement = std::string(requirement);
  lesson.first_seen = std::move(first_seen);
  return lesson;
}

// Every validated record of the store, older ones included, offered to the
// skill library in file order.
void distill_validated_records(const fs::path& root, bool gate_passed, const DeliveryServices& services) {
  // The store is read back from disk, so a lesson appended earlier in the same run is included.
  // This loop also runs when the gate failed.
  for (const learning::Lesson& record : learning::read_raw_lessons(root, learning::kValidatedDecisionsStore)) {
    if (record.kind != learning::LessonKind::ValidatedPattern) continue;
    SkillDraft draft;
    draft.title = record.title;
    draft.content = text::trim(record.body).empty() ? record.fix : record.body;
    draft.domain = record.domain;
    draft.keywords = record.keywords;
    draft.source_requirement = record.source_requirement;
    // The flag carries the verdict of the current run for each record handed over, including
    // records that earlier runs stored.
    draft.validated = gate_passed;
    services.distill_skills(root, draft);
  }
}

// The worker's recipe is never touched (nor anything planted under its name);
// only a missing one gets the placeholder.
std::optional<fs::path> delivery_notes(const fs::path& root, std::string_view slug) {
  const fs::path notes = delivery_notes_path(root, slug);
  if (!is_regular_path(notes)) {
    // The write takes a path relative to the root, hence the conversion. Its result is dropped on
    // purpose: the check that follows looks at the disk, so a failed write simply ends in nullopt.
    const fs::path relative = notes.lexically_relative(root);
    (void)platform::write_file_below(root, relative, delivery_notes_template(slug),
                                     {.create_parents = true, .exclusive = true});
  }
  if (is_regular_path(notes)) return notes;
  return std::nullopt;
}

// Running the scan and storing its record share one try block. If either throws a standard
// exception, the run loses this one artefact and delivery goes on.
std::optional<fs::path> stored_security_scan(const fs::path& root, const DeliveryServices& services) {
  try {
    return records::write_security_scan(root, services.run_security_scan(root));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<fs::path> written_review_report(const fs::path& root, std::string_view slug,
                                              const DeliveryServices& services) {
  // The report is optional too, so a writer that throws a standard exception leaves it out of the
  // list without stopping the steps after it.
  try {
    return services.write_review_report(root, slug);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Files under `release/` are written without following a link, so nothing
// planted there can redirect them out of the project.
void write_release_file(const fs::path& root, const fs::path& target, std::string_view content) {
  // Parents are not created here, so `release/` has to exist before the first call;
  // write_delivery_artifacts creates it. A failure becomes an Error naming the target, which the
  // manifest write lets through and the scorecard write catches.
  if (const std::error_code ec =
          platform::write_file_below(root, target.lexically_relative(root), content, {.create_parents = false}))
    throw Error(fmt::format("cannot write {}: {}", target.string(), ec.message()));
}

}  // namespace

std::string delivery_notes_template(std::string_view slug) {
  // The headings stay as they are in every language: `/deploy` and doctor
  // look them up by name.
  switch (i18n::current_lang()) {
    case i18n::Lang::ZhCn:
      // These texts are fmt format strings in which the slug fills the single "{}". A literal
      // brace added to one of them has to be doubled, or fmt treats it as another placeholder.
      return fmt::format(
      "# 交付笔记 — {}\n"
      "\n"
      "> 由底座在 delivery 阶段写下的部署方案。各节标题照原样保留英文：`/deploy` 和 doctor 按标题读取它们。\n"
      "\n"
      "## Build status\n"
      "\n"
      "_（前端 + 后端的生产构建 —— 由底座报告通过或失败）_\n"
      "\n"
      "## Deploy target\n"
      "\n"
      "_（推荐的免费平台：Vercel / Netlify / Cloudflare Pages / Render）_\n"
      "\n"
      "## Deploy command\n"
      "\n"
      "_（确切的命令，例如 `npx vercel --prod` —— Tolvar 的 `/deploy` 会读取它）_\n"
      "\n"
      "## Frontend URL\n"
      "\n"
      "_（尚未部署）_\n"
      "\n"
      "## Environment variables\n"
      "\n"
      "_（KEY=<说明>，绝不写真实的密钥）_\n"
      "\n"
      "## Run command\n"
      "\n"
      "_（如何在本地运行生产构建）_",
          slug);
    case i18n::Lang::ZhTw:
      return fmt::format(
      "# 交付筆記 — {}\n"
      "\n"
      "> 由底座在 delivery 階段寫下的部署方案。各節標題照原樣保留英文：`/deploy` 和 doctor 按標題讀取它們。\n"
      "\n"
      "## Build status\n"
      "\n"
      "_（前端 + 後端的生產建置 —— 由底座報告通過或失敗）_\n"
      "\n"
      "## Deploy target\n"
      "\n"
      "_（推薦的免費平臺：Vercel / Netlify / Cloudflare Pages / Render）_\n"
      "\n"
      "## Deploy command\n"
      "\n"
      "_（確切的命令，例如 `npx vercel --prod` —— Tolvar 的 `/deploy` 會讀取它）_\n"
      "\n"
      "## Frontend URL\n"
      "\n"
      "_（尚未部署）_\n"
      "\n"
      "## Environment variables\n"
      "\n"
      "_（KEY=<說明>，絕不寫真實的金鑰）_\n"
      "\n"
      "## Run command\n"
      "\n"
      "_（如何在本地執行生產建置）_",
          slug);
    // English leaves the switch and uses the return after it, which also gives the function a
    // result for any value the cases don't match.
    case i18n::Lang::En:
      break;
  }
  return fmt::format(
      "# Delivery notes — {}\n"
      "\n"
      "> Deployment recipe produced by the worker at the delivery phase.\n"
      "\n"
      "## Build status\n"
      "\n"
      "_(frontend + backend production builds — worker reports pass/fail)_\n"
      "\n"
      "## Deploy target\n"
      "\n"
      "_(recommended free platform: Vercel / Netlify / Cloudflare Pages / Render)_\n"
      "\n"
      "## Deploy command\n"
      "\n"
      "_(exact command, e.g. `npx vercel --prod` — read by Tolvar `/deploy`)_\n"
      "\n"
      "## Frontend URL\n"
      "\n"
      "_(not yet deployed)_\n"
      "\n"
      "## Environment variables\n"
      "\n"
      "_(KEY=<description>, never real secrets)_\n"
      "\n"
      "## Run command\n"
      "\n"
      "_(how to run the production build locally)_",
      slug);
}

fs::path delivery_notes_path(const fs::path& root, std::string_view slug) {
  return root / "output" / (std::string(slug) + "-delivery-notes.md");
}

std::vector<fs::path> write_delivery_artifacts(const state::RunContext& run, const DeliveryServices& services) {
  const fs::path& root = run.project_root;
  const std::string slug = quality::resolve_slug(run);
  const auto report = stored_quality_report(root, slug);
  // A missing report counts the same as a failed gate, so a run without a stored verdict neither
  // adds a lesson nor marks its drafts as validated.
  const bool gate_passed = report && report->passed;

  // Learning: what this run proved, for later runs. Never holds delivery up.
  // A run whose gate did not pass proved nothing: it never feeds the
  // success memory.
  const std::vector<std::string> paths =
      gate_passed ? implemented_paths(root, slug, run.requirement) : std::vector<std::string>();
  // The list is empty when the gate did not pass, and also when it passed but no endpoint remained
  // after the planned-endpoint lines were applied. In both cases nothing is appended or ranked.
  if (!paths.empty()) {
    const std::vector<learning::Lesson> fresh{
        validated_decision(slug, run.requirement, paths, timefmt::utc_timestamp(services.now()))};
    // The append has to come before distill_validated_records, which reads this same store; in the
    // reverse order the new lesson would not be offered until a later run.
    learning::append_lessons(root, learning::kValidatedDecisionsStore, fresh);
    services.rank_lessons(root, fresh);
  }
  // Maintenance and distillation run on every delivery, whether or not this run added a lesson.
  services.recall_lessons(root);
  distill_validated_records(root, gate_passed, services);

  std::vector<fs::path> written;
  // Listed only when this write landed and the file is really there.
  if (auto mapping = governance::write_compliance_map(root, slug);
      mapping && !mapping->write_error && is_regular_path(mapping->path)) {
    // The audit row is written only after the file has been confirmed on disk, so the trail
    // doesn't claim a mapping that is not there.
    quality::record_phase_audit(root, kActor, mapping->path, "QK-EVID-004", "compliance mapping written");
    written.push_back(mapping->path);
  }
  // The notes are listed without an audit row, unlike the mapping, the scan and the review.
  if (auto notes = delivery_notes(root, slug)) written.push_back(*notes);
  if (auto scan = stored_security_scan(root, services)) {
    quality::record_phase_audit(root, kActor, *scan, "QK-SEC-003", "pre-PR security scan written");
    written.push_back(*scan);
  }
  if (auto review = written_review_report(root, slug, services)) {
    quality::record_phase_audit(root, kActor, *review, "QK-EVID-005", "PR review report written");
    written.push_back(*review);
  }

  // The directory comes before any of the files in it, because write_release_file won't create it.
  // From here on an error ends the delivery, though the documents written above remain.
  const fs::path release = root / "release";
  if (const std::error_code ec = platform::create_dirs_below(root, "release"))
    throw Error(fmt::format("cannot create {}: {}", release.string(), ec.message()));

  // The clock is read once for the names, so the pack, manifest and scorecard of one run can be
  // matched by stamp. The scorecard takes a second reading for its own content.
  const std::string stamp = release_stamp(services.now());
  const fs::path zip = release / fmt::format("proof-pack-{}-{}.zip", slug, stamp);
  const fs::path manifest = release / fmt::format("proof-pack-{}-{}.manifest.txt", slug, stamp);
  std::vector<std::string> entries;
  try {
    // The pack is built before the manifest because the manifest is the list of entries this call
    // returns, one per line. An Error gets context added before it travels on; other exception
    // types pass through unchanged.
    entries = governance::build_proof_pack(root, zip, slug);
  } catch (const Error& error) {
    throw error.context("cannot assemble the proof pack");
  }
  write_release_file(root, manifest, fmt::format("{}", fmt::join(entries, "\n")));
  // The row for the pack follows the manifest write, so if that write throws, the zip can be on
  // disk without this row.
  quality::record_phase_audit(root, kActor, zip, "QK-EVID-005", "proof pack assembled");
  written.push_back(zip);
  written.push_back(manifest);

  // The scorecard is rendered last since it is given the path of the finished zip. The path is
  // added only after the write succeeds, and an Error leaves the pack and manifest in the list.
  const fs::path scorecard = release / fmt::format("scorecard-{}-{}.html", slug, stamp);
  try {
    write_release_file(root, scorecard, render_delivery_scorecard(root, slug, stamp, zip, services.now()));
    written.push_back(scorecard);
  } catch (const Error&) {
    // A page that cannot be written is simply not listed.
  }
  return written;
}

}  // namespace tolvar::agent::phases
