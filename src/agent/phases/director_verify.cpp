/*
 * Turns facts about the project into acceptance checks and decides whether a finished build gets
 * its delivery pack. The checks only report: each returns its lines with a ran and a passed flag.
 * The delivery step goes through its conditions in a fixed order, then calls the writer supplied
 * in the request and converts the returned paths for display. Writer failures that are standard
 * exceptions are reported to the sink and don't reach the caller.
 */
#include "agent/phases/director_verify.hpp"

#include <fmt/ranges.h>
#include <algorithm>
#include <array>
#include <utility>

#include "agent/phases/classifiers.hpp"
#include "agent/phases/writers.hpp"
#include "agent/quality/source_walk.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::phases {
namespace fs = std::filesystem;
namespace {

using plan::Seat;

void say(const events::EventSink& sink, std::string text) { sink.emit(events::Log{std::move(text)}); }

std::size_t real_source_count(const fs::path& root) {
  return quality::project_code_files(root).size();
}

}  // namespace

std::optional<Seat> seat_from_label(std::string_view label) {
  // Table keys must be lower case, since the label is lowered before the comparison. The whole
  // label has to match: " QA " finds the QA seat, "qa lead" finds none.
  const std::string key = text::to_lower_ascii(text::trim(label));
  if (key.empty()) return std::nullopt;
  static const std::array<std::pair<std::string_view, Seat>, 25> kLabels{{
      {"pm", Seat::ProductManager},         {"product", Seat::ProductManager},
      {"product-manager", Seat::ProductManager}, {"architect", Seat::Architect},
      {"tech-lead", Seat::Architect},       {"architecture", Seat::Architect},
      {"ui", Seat::UiuxDesigner},           {"ux", Seat::UiuxDesigner},
      {"uiux", Seat::UiuxDesigner},         {"designer", Seat::UiuxDesigner},
      {"uiux-designer", Seat::UiuxDesigner}, {"fe", Seat::FrontendEngineer},
      {"frontend", Seat::FrontendEngineer}, {"frontend-engineer", Seat::FrontendEngineer},
      {"be", Seat::BackendEngineer},        {"backend", Seat::BackendEngineer},
      {"backend-engineer", Seat::BackendEngineer}, {"qa", Seat::QaEngineer},
      {"qa-engineer", Seat::QaEngineer},    {"security", Seat::SecurityEngineer},
      {"security-engineer", Seat::SecurityEngineer}, {"sre", Seat::DevopsEngineer},
      {"devops", Seat::DevopsEngineer},     {"release", Seat::DevopsEngineer},
      {"devops-engineer", Seat::DevopsEngineer},
  }};
  for (const auto& [text, seat] : kLabels)
    if (text == key) return seat;
  return std::nullopt;
}

AcceptanceCheck floor_findings_lines(std::string_view gap_report) {
  AcceptanceCheck result;
  // The check counts as run even for an empty report, which leaves no lines and therefore passes.
  result.ran = true;
  std::size_t pos = 0;
  // With "<=" an empty report still gets one pass, and a report ending in a line feed gets a last
  // empty line, which is skipped. "- a\n\n- b" gives the lines "a" and "b".
  while (pos <= gap_report.size()) {
    const std::size_t nl = gap_report.find('\n', pos);
    auto line = text::trim(gap_report.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
    // The report is a bullet list after its first line; the marker is not part of the gap.
    if (line.starts_with("- ")) line = text::trim(line.substr(2));
    if (!line.empty()) result.lines.emplace_back(line);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  result.passed = result.lines.empty();
  return result;
}

AcceptanceCheck describe_source_presence(const fs::path& root, std::string_view goal) {
  // The goal is examined only when no source file was found. Zero files pass for a document task;
  // for other goals the line reads "0 source file(s) on disk" and the check fails.
  const std::size_t count = real_source_count(root);
  if (count == 0 && is_document_task(goal))
    return {{"document task — no source code expected (the deliverable is the document)"}, true, true};
  return {{std::to_string(count) + " source file(s) on disk"}, true, count > 0};
}

std::string display_relative(const fs::path& root, const fs::path& path) {
  std::string shown;
  const auto rel = path.lexically_relative(root);
  if (!rel.empty() && *rel.begin() != "..")
    shown = text::decode_utf8_lossy(rel.native());
  else
    shown = text::decode_utf8_lossy(path.native());
  std::replace(shown.begin(), shown.end(), '\\', '/');
  return shown;
}

// Only the list of paths is judged; the token files are not opened, so their content has no
// influence on the result.
AcceptanceCheck check_design_tokens_present(const fs::path& root, const std::vector<fs::path>& token_files) {
  if (token_files.empty())
    return {{"no design-tokens.{json,css} on the blackboard — the designer must write the design system as real "
             "token files (a type scale + color palette + spacing + the component list), not just describe it"},
            true,
            false};
  std::vector<std::string> shown;
  for (const auto& path : token_files) shown.push_back(display_relative(root, path));
  return {{"design tokens on the blackboard: " + fmt::format("{}", fmt::join(shown, ", "))}, true, true};
}

DeliveryOutcome finalize(const DeliveryRequest& request, const events::EventSink& sink) {
  // A missing route, a request that is not a build and a project without source files all return
  // silently, before any progress line.
  if (!request.route || request.route->request_class != RequestClass::Build) return {};
  if (real_source_count(request.root) == 0) return {};
  // This test precedes the depth test, so an unsettled fast build is told that delivery was
  // withheld, not that it is lean.
  if (!request.settled_clean) {
    say(sink, std::string(i18n::t("director_delivery.withheld_unsettled")));
    return {};
  }
  // A fast build returns before the documents are looked up, so its empty missing_docs means they
  // were not checked, not that they exist.
  if (request.route->depth == Depth::Fast) {
    say(sink, std::string(i18n::t("director_delivery.lean")));
    return {};
  }
  DeliveryOutcome outcome;
  // Missing documents are announced but don't stop the pack from being assembled.
  outcome.missing_docs =
      missing_core_docs(request.slug, request.root, {CoreDocKind::Prd, CoreDocKind::Architecture, CoreDocKind::Uiux});
  if (!outcome.missing_docs.empty())
    say(sink, i18n::t_args("director_delivery.docs_missing", {std::to_string(outcome.missing_docs.size()),
                                                               fmt::format("{}", fmt::join(outcome.missing_docs, ", "))}));
  else
    say(sink, std::string(i18n::t("director_delivery.docs_present")));

  std::vector<fs::path> written;
  try {
    // Throwing inside the try sends an unset writer down the same path as a failing one, with a
    // readable reason in the progress line.
    if (!request.write_delivery_artifacts) throw std::runtime_error("no delivery writer");
    written = request.write_delivery_artifacts();
  } catch (const std::exception& failure) {
    say(sink, i18n::t_args("director_delivery.pack_skipped", {failure.what()}));
    // The outcome returned here still carries the missing documents, with assembled left false and
    // no artifacts.
    return outcome;
  }
  for (const auto& path : written) {
    std::string shown = display_relative(request.root, path);
    // Duplicates are compared in their displayed form, and the first occurrence keeps its place in
    // the writer's order.
    if (std::find(outcome.artifacts.begin(), outcome.artifacts.end(), shown) == outcome.artifacts.end())
      outcome.artifacts.push_back(std::move(shown));
  }
  say(sink, i18n::t_args("director_delivery.pack_assembled", {std::to_string(written.size())}));
  outcome.assembled = true;
  return outcome;
}

}  // namespace tolvar::agent::phases
