#include "agent/plan/evidence_notes.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "core/overload.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"

namespace tolvar::agent::plan {

namespace fs = std::filesystem;

namespace {

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

bool floor_failed(const std::optional<FloorResult>& floor) { return floor && floor->ran && !floor->passed; }

std::string describe_contract(const EvidenceContract& contract) {
  return std::visit(
      Overload{
          [](const SourcePresent&) -> std::string { return "real source files exist on disk"; },
          [](const BuildClean&) -> std::string { return "the build/test is clean"; },
          [](const ContractMatches&) -> std::string { return "the frontend\u2194backend API contract holds"; },
          [](const FileExists& e) { return fmt::format("`{}` exists", e.path); },
          [](const FileContains& e) { return fmt::format("`{}` contains \"{}\"", e.path, e.needle); },
          [](const TestPasses& e) -> std::string {
            if (!e.name) return "the test suite passes";
            return fmt::format("test \"{}\" is present and passing", *e.name);
          },
          [](const RouteResponds& e) {
            if (e.status) return fmt::format("{} {} responds {}", e.method, e.path, *e.status);
            return fmt::format("{} {} responds OK", e.method, e.path);
          },
          [](const Malformed& e) {
            return fmt::format("a required evidence contract is under-specified ({})", e.detail);
          },
      },
      contract);
}

std::string_view describe_acceptance(AcceptanceSpec acceptance) {
  switch (acceptance) {
    case AcceptanceSpec::SourcePresent: return "real source files exist on disk";
    case AcceptanceSpec::BuildTest: return "the project's build/test passes";
    case AcceptanceSpec::Contract: return "the frontend\u2194backend API contract holds";
    case AcceptanceSpec::DesignTokensPresent: return "the design-tokens.{json,css} design system exists on disk";
    case AcceptanceSpec::ReviewClean: return "the review team raises no blocking issue";
    case AcceptanceSpec::TurnSettled: return "the work turn completes";
  }
  return "the work turn completes";
}

// `inner` lies at or below `outer` (both already resolved).
bool lies_within(const fs::path& outer, const fs::path& inner) {
  auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  (void)i;
  return o == outer.end();
}

// Where a path the base declared really is, when that is inside the project
// root: links and ".." are resolved against the existing tree, so neither
// "../x", "/etc/passwd" nor a link pointing out of the project reaches
// anything outside it. None when it does not exist or lies outside.
std::optional<fs::path> resolve_inside_root(const fs::path& root, std::string_view declared) {
  if (declared.empty() || declared.find('\0') != std::string_view::npos) return std::nullopt;
  std::error_code ec;
  const fs::path real_root = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  const fs::path real = fs::canonical(real_root / fs::path(declared), ec);
  if (ec || !lies_within(real_root, real)) return std::nullopt;
  return real;
}

}  // namespace

std::string describe_evidence(const PlanStep& step) {
  if (step.evidence.empty()) return std::string(describe_acceptance(step.acceptance));
  std::vector<std::string> parts;
  parts.reserve(step.evidence.size());
  for (const EvidenceContract& contract : step.evidence) parts.push_back(describe_contract(contract));
  return join(parts, ", ");
}

CheckOutcome build_clean_gap_note(const std::optional<FloorResult>& floor) {
  if (!floor || !floor->ran) return CheckSkip{};
  if (floor->passed) return CheckPass{};
  std::string detail;
  if (!floor->failures.empty()) detail = ": " + join(floor->failures, "; ");
  return CheckGap{fmt::format("declared build-clean but the build/test failed{}", detail)};
}

std::optional<std::string> build_test_failure_note(const FloorResult& floor) {
  if (!floor.ran || floor.passed) return std::nullopt;
  std::string detail;
  if (!floor.failures.empty()) detail = " \u2014 " + join(floor.failures, "; ");
  return fmt::format("verify build-test: FAILED{}", detail);
}

CheckOutcome file_exists_gap_note(const fs::path& root, std::string_view declared_path) {
  const std::string_view trimmed = text::trim(declared_path);
  if (!trimmed.empty() && resolve_inside_root(root, trimmed)) return CheckPass{};
  return CheckGap{fmt::format("declared file-exists `{}` but that path is absent on disk", declared_path)};
}

CheckOutcome file_contains_gap_note(const fs::path& root, std::string_view declared_path, std::string_view needle) {
  std::optional<std::string> content;
  if (const auto real = resolve_inside_root(root, declared_path)) {
    files::RegularFileRead read = files::read_regular_file(*real, files::LinkPolicy::Refuse);
    if (read.outcome == files::ReadOutcome::Read && text::is_valid_utf8(read.bytes)) content = std::move(read.bytes);
  }
  if (!content)
    return CheckGap{
        fmt::format("declared `{}` contains \"{}\" but the file is absent/unreadable", declared_path, needle)};
  if (text::to_lower_ascii(*content).find(text::to_lower_ascii(needle)) != std::string::npos) return CheckPass{};
  return CheckGap{fmt::format("declared `{}` contains \"{}\" but the file does not contain it", declared_path, needle)};
}

CheckOutcome test_passes_gap_note(const fs::path& root, const std::optional<std::string>& name,
                                  const std::optional<FloorResult>& floor, const SourceLister& list_sources) {
  if (!name) {
    if (!floor || !floor->ran) return CheckSkip{};
    if (floor->passed) return CheckPass{};
    return CheckGap{"declared the test suite passes but the test floor is failing"};
  }
  const std::string_view trimmed = text::trim(*name);
  if (trimmed.size() > 2) {
    bool present = false;
    if (list_sources) {
      for (const fs::path& file : list_sources(root)) {
        const files::RegularFileRead read = files::read_regular_file(file, files::LinkPolicy::Refuse);
        if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) continue;
        if (read.bytes.find(trimmed) != std::string::npos) {
          present = true;
          break;
        }
      }
    }
    if (!present)
      return CheckGap{
          fmt::format("declared test \"{}\" passes but no test by that name is present in the codebase", *name)};
  }
  if (floor_failed(floor))
    return CheckGap{fmt::format("declared test \"{}\" passes but the test floor is failing", *name)};
  return CheckPass{};
}

std::string normalize_route_path(std::string_view path) {
  std::string_view p = text::trim(path);
  if (p.starts_with('/')) p.remove_prefix(1);
  while (p.ends_with('/')) p.remove_suffix(1);
  return "/" + std::string(p);
}

CheckOutcome route_responds_gap_note(const std::optional<RuntimeProofView>& proof, std::string_view method,
                                     std::string_view path, std::optional<std::uint16_t> status) {
  if (!proof || !proof->verified) return CheckSkip{};
  const std::string wanted = normalize_route_path(path);
  const auto route = std::find_if(proof->routes.begin(), proof->routes.end(),
                                  [&](const ProbedRoute& r) { return normalize_route_path(r.path) == wanted; });
  if (route == proof->routes.end())
    return CheckGap{fmt::format("declared {} {} responds but that route was not among the probed routes", method, path)};
  if (status) {
    if (route->status != *status)
      return CheckGap{
          fmt::format("declared {} {} responds {} but it returned status {}", method, path, *status, route->status)};
    return CheckPass{};
  }
  if (!route->ok)
    return CheckGap{fmt::format("declared {} {} responds OK but it returned status {}", method, path, route->status)};
  return CheckPass{};
}

void first_pass_signal_line(const fs::path& root, const events::EventSink& sink, std::string_view request_class,
                            Seat seat, bool first_pass, const FirstPassStats& stats) {
  const std::string keys[] = {fmt::format("seat:{}", seat_id(seat)), fmt::format("class:{}", request_class)};
  for (const std::string& key : keys) {
    std::optional<double> rate;
    try {
      if (stats.record) stats.record(root, key, first_pass);
      if (stats.rate) rate = stats.rate(root, key);
    } catch (const std::exception&) {
      // The statistics only inform; a broken file means no line for this key.
      continue;
    }
    if (!rate) continue;
    // fmt rounds an exact half to the even neighbour, as the line promises.
    sink.emit(events::Log{fmt::format("signal \u00b7 first-pass acceptance {}: {:.0f}% (advisory; the floor still governs)",
                                      key, *rate * 100.0)});
  }
}

std::string plan_progress_recitation(const std::vector<PlanStep>& steps, std::string_view current_id) {
  if (steps.size() < 2) return "";
  const auto done = std::count_if(steps.begin(), steps.end(),
                                  [](const PlanStep& s) { return s.status == StepStatus::Done; });
  std::vector<std::string> ahead;
  const auto current =
      std::find_if(steps.begin(), steps.end(), [&](const PlanStep& s) { return s.id == current_id; });
  if (current != steps.end()) {
    for (auto it = std::next(current); it != steps.end() && ahead.size() < 2; ++it) {
      if (it->status != StepStatus::Pending && it->status != StepStatus::Active) continue;
      constexpr std::size_t kTitleChars = 60;
      if (text::char_count(it->title) > kTitleChars)
        ahead.push_back(std::string(text::truncate_chars(it->title, kTitleChars - 1)) + "\u2026");
      else
        ahead.push_back(it->title);
    }
  }
  const std::string tail = ahead.empty()
                               ? std::string("this is the final step \u2014 finishing it completes the plan.")
                               : fmt::format("still ahead after this step: {}.", join(ahead, "; "));
  return fmt::format("## Plan progress (keep the whole plan in view)\n{} of {} plan steps complete; {}", done,
                     steps.size(), tail);
}

}  // namespace tolvar::agent::plan
