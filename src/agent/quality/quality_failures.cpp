/*
 * Turns quality checks that ended in a warning or a failure into stored lessons with a domain, a
 * remedy and a root cause. The recording entry point takes the time once, has the list builder
 * filter the checks, and appends the result to the lesson store. Each lesson is composed from the
 * check's own fields, while its domain and remedy come from word tables searched by the
 * lower-cased check name. Those tables are ordered, so the place of a row decides which answer a
 * name with several matching words gets.
 */
#include "agent/quality/quality_failures.hpp"

#include <fmt/format.h>

#include <array>
#include <initializer_list>

#include "agent/state/words.hpp"
#include "core/text.hpp"
#include "core/time.hpp"

namespace tolvar::agent::quality {

namespace {

// One row of a word table: the first row with a word contained in the
// lower-cased check name gives the value.
struct WordRow {
  // Does not own its words: the rows are written inside the argument of a first_match call and end
  // with that expression, so a row must not be kept for later.
  std::initializer_list<std::string_view> words;
  std::string_view value;
};

std::string_view first_match(std::string_view lowered, std::initializer_list<WordRow> rows,
                             std::string_view fallback) {
  // Rows are tried from the top and the search stops at the first hit, so a narrow row has to
  // stand above a broader one that shares its names.
  for (const WordRow& row : rows)
    if (state::contains_any(lowered, row.words)) return row.value;
  return fallback;
}

// Expects a name already in lower case, since the table words are. "prd↔architecture alignment"
// holds words of two rows and gets "architecture", because that row stands above the one with
// "prd".
std::string_view check_domain(std::string_view lowered) {
  return first_match(lowered,
                     {
                         {{"api", "contract", "openapi"}, "api"},
                         {{"color", "emoji", "design", "dark", "uiux", "ui/"}, "frontend"},
                         {{"placeholder", "slop"}, "governance"},
                         {{"ops", "docker", "ci"}, "devops"},
                         {{"architecture", "alignment"}, "architecture"},
                         {{"acceptance", "prd"}, "product"},
                     },
                     "general");
}

// Takes both spellings of the name: `lowered` for the search, `name` as stored for the generic
// sentence. "Frontend↔contract conformance" gets the "conformance" remedy although "contract"
// matches the next row too.
std::string check_fix(std::string_view lowered, std::string_view name) {
  const std::string_view fix = first_match(
      lowered,
      {
          {{"placeholder"},
           "Replace EVERY TODO/placeholder marker with real content. Use --backend claude-code so the worker fills "
           "in actual requirements and API details."},
          {{"conformance"},
           "Ensure every frontend fetch/axios call hits a declared OpenAPI endpoint with the correct method. Run the "
           "contract validator before submitting."},
          {{"openapi", "contract"},
           "Generate .tolvar/contracts/openapi.yaml from the architecture API table. Verify frontend calls map to "
           "declared endpoints (method + path templates)."},
          {{"consistency", "alignment"},
           "Cross-check three artifacts: PRD routes, OpenAPI paths, and frontend calls must all reference the same "
           "entities (e.g. /api/articles)."},
          {{"color"},
           "Replace hardcoded hex/rgb/hsl with CSS custom properties (design tokens). Define --color-primary in "
           ":root. Only #fff/#000 allowed."},
          {{"emoji"},
           "Replace emoji-as-icons with a declared icon library (Lucide, Heroicons). Emoji in JSX text is blocked."},
          {{"slop"}, "Remove Lorem ipsum and generic 'Welcome to App' titles. Write real, requirement-specific copy."},
          {{"acceptance"},
           "Write 3+ Given/When/Then criteria per entity: GET returns list, POST creates with id, DELETE removes."},
          {{"discovery"},
           "Add a ## Discovery section: target audience, similar products, design direction. This grounds the PRD."},
          {{"uiux", "ui/ux", "design system"},
           "Complete the UIUX doc: color tokens, typography, icon set, interactive states (hover/focus/disabled)."},
          {{"dark"}, "Add @media (prefers-color-scheme: dark) overrides for all color tokens. Test both themes."},
          {{"ops"},
           "Generate: Dockerfile (multi-stage, non-root), docker-compose (app+postgres), CI workflow "
           "(lint+test+quality gate), migrations, .env.example."},
          {{"audit"},
           "Ensure audit JSONL logs are populated. frontend-api-calls.jsonl records every fetch(). tool-calls.jsonl "
           "records governance decisions."},
          {{"research"}, "Enrich research doc: domain risks, similar products, discovery (audience + design direction)."},
          {{"prd"},
           "Complete PRD: Goal (what+why+metric), personas, Scope, functional requirements table, acceptance "
           "criteria."},
          {{"architecture"},
           "Complete architecture: API surface table, data model (entity field tables), auth method, tech-stack "
           "rationale."},
      },
      {});
  // The table's fallback is an empty view, so a non-empty result means that a row matched. "Build
  // & test results" matches none and gets the sentence below with its name filled in.
  if (!fix.empty()) return std::string(fix);
  return fmt::format("Address the '{}' check — see details in quality-gate.json and fix the specific issue.", name);
}

// The bounds belong to the upper band: 39 is substantially incomplete, 40 partially complete, 70
// mostly complete. Scores outside 0 to 100 are not rejected and fall into the first or last band.
std::string_view assessment(std::int32_t score) {
  if (score < 40) return "the artifact is substantially incomplete";
  if (score < 70) return "the artifact is partially complete";
  return "the artifact is mostly complete but needs polish";
}

learning::Lesson failure_lesson(const QualityCheck& check, std::string_view slug, std::string_view requirement,
                                const std::string& first_seen) {
  // Lowered once here because both word tables search this form; the texts of the lesson keep the
  // name as stored.
  const std::string lowered = text::to_lower_ascii(check.name);
  // Every status but Failed reads as "quality"; as the caller lets through Warning and Failed
  // alone, that word stands for a warning.
  const std::string_view severity = check.status == CheckStatus::Failed ? "blocking" : "quality";
  const std::string_view status = check_status_name(check.status);
  learning::Lesson lesson = learning::make_lesson(learning::LessonKind::Failure);
  lesson.domain = std::string(check_domain(lowered));
  lesson.title = fmt::format("Quality gate: {} ({})", check.name, status);
  lesson.body = fmt::format(
      "During the {} run, the quality check \"{}\" scored {}/100 with status {}.\n\nDetails: {}\n\nRequirement: {}",
      slug, check.name, check.score, status, check.details, requirement);
  lesson.fix = check_fix(lowered, check.name);
  lesson.root_cause = fmt::format("The {} check scored {}/100 (status: {}). This is a {} issue — {}", check.name,
                                  check.score, status, severity, assessment(check.score));
  lesson.keywords = learning::keyword_tokens(check.name, check.details, requirement);
  lesson.source_requirement = std::string(requirement);
  lesson.first_seen = first_seen;
  return lesson;
}

}  // namespace

std::vector<learning::Lesson> quality_failure_lessons(const std::vector<QualityCheck>& checks, std::string_view slug,
                                                      std::string_view requirement, const std::string& first_seen) {
  std::vector<learning::Lesson> lessons;
  // Checks set aside as not applicable yield no lesson, so the checks must have been marked before
  // they get here. Two checks with the same name give two lessons.
  for (const QualityCheck& check : checks)
    if (check.status == CheckStatus::Warning || check.status == CheckStatus::Failed)
      lessons.push_back(failure_lesson(check, slug, requirement, first_seen));
  return lessons;
}

void record_quality_failure_lessons(const std::filesystem::path& root, const std::vector<QualityCheck>& checks,
                                    std::string_view slug, std::string_view requirement) {
  // The clock is read once for the whole batch, so lessons of one gate run share the same
  // `first_seen`.
  const auto lessons = quality_failure_lessons(checks, slug, requirement, timefmt::utc_now());
  learning::append_lessons(root, learning::kQualityFailuresStore, lessons);
}

}  // namespace tolvar::agent::quality
