/*
 * Builds the JSON answers of three project tools: plan progress, the match between frontend calls
 * and the architecture document's endpoints, and recorded lessons. Each tool resolves the project
 * root from its arguments, loads what it needs from there afresh, and shapes the result into an
 * object. Missing data is a normal answer, with a has_ flag set to false and a message, so a
 * client should look at that flag before reading other members. Nothing is kept between calls.
 */
#include "app/mcp/project_tools.hpp"

#include "core/paths.hpp"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <set>
#include <utility>
#include <vector>

#include "agent/learning/pitfalls.hpp"
#include "agent/learning/stack_fingerprint.hpp"
#include "agent/plan/plan_file.hpp"
#include "agent/quality/dir_entries.hpp"
#include "contract/frontend_calls.hpp"
#include "contract/model.hpp"
#include "contract/validate.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"

namespace tolvar::app::mcp {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kArchitectureSuffix = "-architecture.md";
constexpr std::string_view kNoPlan = "No plan found (.tolvar/plan.json is absent or unreadable).";
constexpr std::string_view kNoContract =
    "No architecture contract found (output/<slug>-architecture.md is absent or empty).";
constexpr std::string_view kNoLessons = "No lessons recorded yet for this project.";

// --- plan_status ------------------------------------------------------------------

Json step_object(const agent::plan::PlanStep& step) {
  // Any kind other than Review is reported as "build", so a new StepKind would need its own case
  // here.
  return Json{
      {"acceptance", json::enum_name(step.acceptance)},
      {"depends_on", step.depends_on},
      {"id", step.id},
      {"kind", step.kind == agent::plan::StepKind::Review ? "review" : "build"},
      {"seat", json::enum_name(step.seat)},
      {"status", json::enum_name(step.status)},
      {"title", step.title},
  };
}

// --- contract_check ---------------------------------------------------------------

struct ArchitectureDoc {
  std::string slug;
  std::string text;
};

// The file's text when it is a regular file of UTF-8 text that is not blank.
std::optional<std::string> read_document(const fs::path& path) {
  std::optional<std::string> content = files::read_regular_text(path);
  if (!content || text::trim(*content).empty()) return std::nullopt;
  return content;
}

std::optional<ArchitectureDoc> named_architecture_doc(const fs::path& output, std::string slug) {
  // The slug comes from the caller and is about to become part of a file name, so it has to pass
  // as a single plain component before the path is built. A rejected slug gives the same answer as
  // a document that does not exist.
  if (!paths::is_plain_component(slug)) return std::nullopt;
  std::optional<std::string> doc = read_document(output / (slug + std::string(kArchitectureSuffix)));
  if (!doc) return std::nullopt;
  return ArchitectureDoc{.slug = std::move(slug), .text = std::move(*doc)};
}

// The first qualifying document in byte order of names, so every machine picks the same one.
std::optional<ArchitectureDoc> first_architecture_doc(const fs::path& output) {
  for (const agent::quality::DirEntry& entry : agent::quality::sorted_entries(output)) {
    // The decoded name serves for matching and for the slug, which must be valid text in the
    // reply; the file itself is opened through entry.path, which keeps the real name.
    const std::string name = text::decode_utf8_lossy(entry.name);
    // The suffix is 16 bytes long, so "shop-architecture.md" (20 bytes) yields the slug "shop". A
    // file named exactly like the suffix would have an empty slug and is passed over.
    if (name.size() <= kArchitectureSuffix.size() || !name.ends_with(kArchitectureSuffix)) continue;
    std::optional<std::string> doc = read_document(entry.path);
    // A blank or unreadable candidate does not end the search; the next name in order is tried.
    if (!doc) continue;
    return ArchitectureDoc{.slug = name.substr(0, name.size() - kArchitectureSuffix.size()), .text = std::move(*doc)};
  }
  return std::nullopt;
}

// --- lessons_recall ---------------------------------------------------------------

// The query's alphanumeric words of at least two bytes (a lone CJK character counts).
std::vector<std::string> query_terms(std::string_view lowered_query) {
  // Example: "fix a db" gives "fix" and "db", while "a" is dropped because a single letter would
  // match nearly every pitfall.
  std::vector<std::string> terms;
  for (std::string_view word : contract::alphanumeric_words(lowered_query))
    if (word.size() >= 2) terms.emplace_back(word);
  return terms;
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ' ';
    out += items[i];
  }
  return out;
}

// Matches substrings, not whole words: the term "port" also finds "import". The terms must already
// be lower case, since only the pitfall's text is lowered here. The spaces between the fields keep
// a term, which holds none itself, from matching across the end of one field and the start of the
// next.
bool mentions_any(const agent::learning::PitfallView& pitfall, const std::vector<std::string>& terms) {
  if (terms.empty()) return false;
  const std::string haystack =
      text::to_lower_ascii(pitfall.title + ' ' + pitfall.signature + ' ' + pitfall.fix + ' ' + joined(pitfall.context));
  return std::any_of(terms.begin(), terms.end(),
                     [&](const std::string& term) { return haystack.find(term) != std::string::npos; });
}

// Compares whole entries, unlike mentions_any. Only the pitfall's side is lowered, so a stack name
// has to be in lower case to match.
bool on_stack(const agent::learning::PitfallView& pitfall, const std::set<std::string>& stack) {
  return std::any_of(pitfall.context.begin(), pitfall.context.end(),
                     [&](const std::string& entry) { return stack.contains(text::to_lower_ascii(entry)); });
}

Json pitfall_object(const agent::learning::PitfallView& pitfall) {
  return Json{
      {"context", pitfall.context},
      {"failed_fixes", pitfall.failed_fixes},
      {"fix", pitfall.fix},
      {"hits", pitfall.hits},
      {"signature", pitfall.signature},
      {"status", agent::learning::pitfall_status_name(pitfall.status)},
      {"title", pitfall.title},
  };
}

}  // namespace

Json plan_status(const json::Value& args, const ToolContext& context) {
  const std::optional<agent::plan::Plan> plan = agent::plan::load_plan(tool_project_root(args, context));
  if (!plan) return Json{{"has_plan", false}, {"message", kNoPlan}};

  Json steps = Json::array();
  std::size_t done = 0;
  // Progress counts only steps whose status is Done; with three steps of which one is done, the
  // reply says done 1, total 3.
  for (const agent::plan::PlanStep& step : plan->steps) {
    steps.push_back(step_object(step));
    if (step.status == agent::plan::StepStatus::Done) ++done;
  }
  return Json{
      {"has_plan", true},
      {"open_questions", plan->open_questions},
      {"progress", Json{{"done", done}, {"total", plan->steps.size()}}},
      {"risks", plan->risks},
      {"steps", std::move(steps)},
  };
}

Json contract_check(const json::Value& args, const ToolContext& context) {
  const fs::path root = tool_project_root(args, context);
  const fs::path output = root / "output";
  // Trimming makes a slug of spaces count as not given, so it selects the first document.
  const std::string slug(text::trim(text_argument_or_empty(args, "slug")));
  // A slug given selects its document or nothing: no falling back to another one.
  const std::optional<ArchitectureDoc> doc =
      slug.empty() ? first_architecture_doc(output) : named_architecture_doc(output, slug);
  // This reply has an empty violations list but no "aligned" member: no violations here means that
  // nothing was compared.
  if (!doc) return Json{{"has_contract", false}, {"message", kNoContract}, {"violations", Json::array()}};

  const contract::ApiSpec spec = contract::extract_endpoints_from_table(doc->text, doc->slug);
  const std::vector<contract::FrontendCall> calls = contract::extract_frontend_calls(root);
  Json violations = Json::array();
  for (const contract::ContractIssue& issue : contract::validate_frontend_vs_contract(calls, spec.endpoints)) {
    violations.push_back(Json{{"detail", issue.detail}, {"kind", contract::wire_name(issue.kind)}});
  }
  // The order matters: braced initialisers are evaluated left to right, so "aligned" looks at the
  // violations before the last member moves them away.
  return Json{
      {"aligned", violations.empty()},
      {"endpoints", spec.endpoints.size()},
      {"frontend_calls", calls.size()},
      {"has_contract", true},
      {"slug", doc->slug},
      {"violations", std::move(violations)},
  };
}

Json lessons_recall(const json::Value& args, const ToolContext& context) {
  const fs::path root = tool_project_root(args, context);
  // Lowered once here, because mentions_any expects lower-case terms.
  const std::string query = text::to_lower_ascii(text_argument_or_empty(args, "query"));
  const agent::learning::LessonsOverview overview = agent::learning::load_lessons_overview(root);
  // Both lists must be empty for this answer; a project with only validated patterns still gets
  // the full reply, with an empty pitfalls list.
  if (overview.pitfalls.empty() && overview.validated_patterns.empty()) {
    return Json{{"has_lessons", false},
                {"message", kNoLessons},
                {"pitfalls", Json::array()},
                {"validated_patterns", Json::array()}};
  }

  const std::vector<std::string> terms = query_terms(query);
  const std::vector<std::string> fingerprint = agent::learning::stack_fingerprint(root);
  const std::set<std::string> stack(fingerprint.begin(), fingerprint.end());
  // The two filters widen each other: with the query "timeout" and a stack holding "react", a
  // pitfall is kept if it mentions timeout or lists React in its context. Without a query the
  // stack alone selects, and with neither every pitfall is returned. Filters that match nothing
  // leave the list empty while has_lessons stays true.
  const bool filtered = !terms.empty() || !stack.empty();

  Json pitfalls = Json::array();
  for (const agent::learning::PitfallView& pitfall : overview.pitfalls) {
    if (!filtered || mentions_any(pitfall, terms) || on_stack(pitfall, stack))
      pitfalls.push_back(pitfall_object(pitfall));
  }
  // Patterns are not filtered by query or stack.
  Json patterns = Json::array();
  for (const agent::learning::ValidatedPatternView& pattern : overview.validated_patterns) {
    patterns.push_back(Json{{"summary", pattern.summary}, {"title", pattern.title}});
  }
  // These counts come from the loaded overview, not from the filtered list, so the total can
  // exceed the number of pitfalls returned.
  const agent::learning::PitfallCounts& counts = overview.efficacy;
  return Json{
      {"efficacy", Json{{"active", counts.active},
                        {"recurring", counts.recurring},
                        {"total", counts.total},
                        {"validated", counts.validated}}},
      {"has_lessons", true},
      {"pitfalls", std::move(pitfalls)},
      {"validated_patterns", std::move(patterns)},
  };
}

}  // namespace tolvar::app::mcp
