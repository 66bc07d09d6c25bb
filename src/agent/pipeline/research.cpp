/*
 * Drafts the research brief, checks its structure and hands it to the writer that puts it on disk.
 * A phase run first honours the skip list, then announces the ranked knowledge files, and on a
 * live run builds a prompt from the requirement, the retrieved knowledge and expert material. That
 * prompt goes through the shared review loop under a time budget, with the structural check here
 * supplying the defects to repair. An empty brief is a normal result: the writer still runs, and a
 * live phase is then marked degraded. A stop request instead leaves by exception, before an
 * outcome is recorded.
 */
#include "agent/pipeline/research.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <utility>

#include <fmt/format.h>

#include "agent/phases/budgets.hpp"
#include "agent/phases/diagnosis.hpp"
#include "agent/phases/personas.hpp"
#include "agent/pipeline/blocks.hpp"
#include "agent/pipeline/expert_knowledge.hpp"
#include "agent/pipeline/wait.hpp"
#include "agent/quality/slug.hpp"
#include "agent/team/knowledge_section.hpp"
#include "core/text.hpp"
#include "runtime/errors.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::pipeline {

namespace {

constexpr std::string_view kResearch = "research";
constexpr std::size_t kNamedKnowledgeFiles = 3;

// These headings are searched for in lower-cased text, so they must stay lower case; a capital
// letter here would never match.
constexpr std::string_view kDiscovery = "## discovery";
constexpr std::string_view kSimilarProducts = "## similar products";
constexpr std::string_view kDomainRisks = "## domain risks";
constexpr std::array<std::string_view, 2> kDesignHeadings{"## design system recommendation",
                                                          "## design recommendation"};

// Where `heading` starts in the lower-cased brief, and whether its section holds content.
struct Section {
  bool present = false;
  bool has_content = false;
};

// Finds the first occurrence as a plain substring, so "### Discovery" also counts, because "##
// discovery" sits inside it. A missing heading yields both flags false, which is why callers test
// `present` before they report an empty section.
Section find_section(std::string_view lowered, std::string_view heading) {
  const auto at = lowered.find(heading);
  if (at == std::string_view::npos) return {};
  return {true, phases::section_has_content(lowered, at, heading.size())};
}

std::string empty_section(std::string_view heading) {
  return fmt::format("Section '{}' is present but empty", heading);
}

// Whether the similar-products section names its comparables as a list: a
// bullet or a Markdown table row between its heading and the next "## " heading.
bool similar_products_listed(std::string_view lowered) {
  const auto start = lowered.find(kSimilarProducts);
  if (start == std::string_view::npos) return false;
  // The search starts at the heading itself, past the newline before it, so the section cannot end
  // at its own heading. A "### " subheading does not match "\n## " and stays inside the section.
  auto end = lowered.find("\n## ", start);
  if (end == std::string_view::npos) end = lowered.size();
  std::string_view section = lowered.substr(start, end - start);
  while (!section.empty()) {
    const auto feed = section.find('\n');
    std::string_view line = section.substr(0, feed);
    // A last line without a newline leaves an empty view, which ends the loop.
    section = feed == std::string_view::npos ? std::string_view() : section.substr(feed + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string_view item = text::trim(line);
    // The marker needs its trailing space: "- Acme" and "| Acme | paid |" count, while "|---|---|"
    // and "1. Acme" do not.
    if (item.starts_with("- ") || item.starts_with("* ") || item.starts_with("| ")) return true;
  }
  return false;
}

[[noreturn]] void stopped() { throw runtime::RuntimeError::cancelled("the run was stopped"); }

}  // namespace

// Each defect becomes a line of the fix prompt, so the texts name the section concerned. Missing
// and empty are separate defects, and a section yields at most one: for an empty similar-products
// section the list check is skipped.
std::vector<std::string> research_defects(std::string_view document) {
  const std::string lowered = text::to_lower_ascii(document);
  std::vector<std::string> defects;

  const Section discovery = find_section(lowered, kDiscovery);
  if (discovery.present && !discovery.has_content) defects.emplace_back(empty_section(kDiscovery));
  // A brief without the heading still passes if "target audience" appears anywhere in it; a
  // heading that is present but empty is reported regardless.
  if (!discovery.present && lowered.find("target audience") == std::string::npos)
    defects.emplace_back("Missing ## Discovery section (audience/tone/direction)");

  const Section similar = find_section(lowered, kSimilarProducts);
  if (similar.present && !similar.has_content) defects.emplace_back(empty_section(kSimilarProducts));
  if (!similar.present) defects.emplace_back(fmt::format("Missing {} section", "## Similar products"));

  const Section risks = find_section(lowered, kDomainRisks);
  if (risks.present && !risks.has_content) defects.emplace_back(empty_section(kDomainRisks));
  if (!risks.present) defects.emplace_back(fmt::format("Missing {} section", "## Domain risks"));

  if (similar.present && similar.has_content && !similar_products_listed(lowered))
    defects.emplace_back("## similar products section has no list items (name the comparables)");

  // Either heading is accepted, tried in array order. If both occur, only the longer one's section
  // is checked for content.
  const auto design = std::find_if(kDesignHeadings.begin(), kDesignHeadings.end(), [&](std::string_view heading) {
    return lowered.find(heading) != std::string::npos;
  });
  if (design == kDesignHeadings.end()) {
    defects.emplace_back("Missing ## Design system recommendation section");
  } else if (!find_section(lowered, *design).has_content) {
    defects.emplace_back(empty_section(*design));
  }
  return defects;
}

// The clamp comes before the signed cast, since a huge unsigned value could otherwise turn
// negative. The cap is 30 * 365 * 86,400 seconds, about 9.5e17 in nanoseconds and so below the
// signed 64-bit limit of about 9.2e18.
std::chrono::seconds budget_span(std::uint64_t secs) {
  constexpr std::uint64_t kThirtyYears = 946'080'000;
  return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(std::min(secs, kThirtyYears)));
}

// The configured maximum acts as an on/off switch here: 0 gives 0, while 1 and 5 both give 1.
std::uint64_t review_rounds(std::uint64_t max_review_rounds) { return max_review_rounds >= 1 ? 1 : 0; }

// With five ranked files the line names the first three and passes "2" to the "more" text; with
// three or fewer that part is an empty string. `found` is reported beside the number of files
// chosen.
std::optional<std::string> knowledge_line(const phases::RankedKnowledge& ranked) {
  if (ranked.files.empty()) return std::nullopt;
  const std::size_t named = std::min(ranked.files.size(), kNamedKnowledgeFiles);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < named; ++i) names.push_back(fmt::format("`{}`", ranked.files[i]));
  const std::string more = ranked.files.size() > kNamedKnowledgeFiles
                               ? i18n::t_args("pipeline.knowledge_more", {std::to_string(ranked.files.size() - kNamedKnowledgeFiles)})
                               : std::string();
  return i18n::t_args("pipeline.knowledge_picked", {std::to_string(ranked.found), std::to_string(ranked.files.size()),
                                                     fmt::format("{}", fmt::join(names, ", ")), more});
}

namespace {

// The knowledge section of the research prompt: the retrieval for the
// requirement, fused with the query vector and the hypothetical answer when
// the run computed them.
std::string knowledge_section(const AgentRunner& runner, const KnowledgeQuery& query) {
  return team::render_knowledge_section(runner, query.vector, query.hyde);
}

// The base's brief, reviewed and repaired once; none when the base gave
// nothing or the phase budget ran out (then with the budget warning).
std::optional<std::string> draft_brief(const AgentRunner& runner, const ResearchInputs& inputs, std::stop_token stop) {
  const std::string local_knowledge = knowledge_section(runner, inputs.knowledge);
  const std::string slug = quality::resolve_slug(runner);
  phases::PromptPair prompt = phases::research_prompt(slug, inputs.requirement, local_knowledge);
  prompt = load_expert_knowledge(runner, std::move(prompt), {"product-manager"});

  const std::uint64_t budget = phases::phase_budget_secs();
  const ReviewLoop loop{std::string(kResearch), state::Phase::Research,
                        review_rounds(inputs.config.pipeline.max_review_rounds),
                        [](std::string_view draft) { return research_defects(draft); }};
  // The lambda refers to locals of this frame, so the work must not outlive the call. It receives
  // its own stop token, which it passes on to the review loop in place of the outer `stop`.
  const std::function<std::optional<std::string>(std::stop_token)> work = [&](std::stop_token own) {
    return generate_with_review(runner, *runner.runtime, prompt, loop, own);
  };
  // Two optionals are nested: an empty outer one means the budget ran out, an empty inner one
  // means the worker gave no document.
  auto brief = with_budget<std::optional<std::string>>(budget_span(budget), work, stop);
  // Tested before the result is looked at, because the review loop also returns nothing when
  // stopped; otherwise a stop could be reported as a spent budget or a missing brief.
  if (stop.stop_requested()) stopped();
  if (!brief) {
    runner.say(budget_warning(kResearch, budget));
    return std::nullopt;
  }
  return std::move(*brief);
}

}  // namespace

bool research_skipped(const std::vector<std::string>& skip) {
  return std::find(skip.begin(), skip.end(), kResearch) != skip.end();
}

// The skip test comes first, so a skipped phase is neither begun, timed nor added to `outcomes`.
// Callers therefore can't assume an entry for research exists.
std::optional<std::string> run_research_phase(const AgentRunner& runner, const ResearchInputs& inputs,
                                              std::vector<PhaseOutcome>& outcomes, std::stop_token stop) {
  if (research_skipped(inputs.skip)) {
    runner.say(i18n::t_args("plan.research_skipped", {team::task_kind_name(inputs.kind)}));
    return std::nullopt;
  }

  const auto start = std::chrono::steady_clock::now();
  begin_phase(runner, state::Phase::Research);
  if (auto line = knowledge_line(phases::rank_knowledge_files(runner))) runner.say(std::move(*line));

  std::optional<std::string> brief;
  if (inputs.live && runner.runtime) brief = draft_brief(runner, inputs, stop);

  // The writer runs with or without a brief, so an offline run also gets its research outcome.
  PhaseOutcome outcome = phases::scaffold_research(runner, brief, phases::default_writer_services());
  // Only a live run can be degraded; offline, having no brief is expected. A live run without a
  // runtime counts as degraded too.
  const bool degraded = inputs.live && !brief;
  outcomes.push_back(mark_phase_degraded(runner, state::Phase::Research, std::move(outcome), degraded));
  append_phase_timing(runner, state::Phase::Research, start);
  return brief;
}

}  // namespace tolvar::agent::pipeline
