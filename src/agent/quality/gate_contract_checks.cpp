// The gate's design-system, contract and compliance checks: whether the UI/UX
// document carries a design system, whether the architecture yields a usable
// API contract that agrees with the frontend, the PRD and basic API hygiene,
// whether delivered sources leak secrets, and what the last pre-PR security
// scan found. Deterministic reads of the workspace only.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "agent/adopt/adopt_record.hpp"
#include "agent/quality/dir_entries.hpp"
#include "agent/quality/gate_checks.hpp"
#include "agent/quality/gate_contract.hpp"
#include "agent/quality/gate_details.hpp"
#include "agent/quality/gate_scope.hpp"
#include "agent/quality/judged_scan.hpp"
#include "agent/quality/leaked_secrets.hpp"
#include "agent/quality/sast_baseline.hpp"
#include "agent/state/derived_contracts.hpp"
#include "agent/state/next_step.hpp"
#include "agent/state/words.hpp"
#include "contract/frontend_calls.hpp"
#include "contract/infer.hpp"
#include "contract/model.hpp"
#include "contract/openapi_read.hpp"
#include "contract/source_walk.hpp"
#include "contract/validate.hpp"
#include "core/foreign_code_dirs.hpp"
#include "core/json/codec.hpp"
#include "core/records/evidence.hpp"
#include "core/records/security_scan.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "governance/scan_util.hpp"
#include "governance/secrets.hpp"

namespace tolvar::agent::quality {

namespace fs = std::filesystem;

namespace {

using contract::ApiEndpoint;
using contract::HttpMethod;

// --- shared helpers ----------------------------------------------------------

struct CheckHead {
  // The heads hold views of string literals, so they can be constexpr and cost nothing until
  // check_row copies them into a row's own strings.
  std::string_view name;
  std::string_view category;
  std::string_view description;
  // Carried into the row as it is. No check here multiplies its score by it, so scores stay on a 0
  // to 100 scale whatever the weight.
  float weight;
};

// One head for each row this part of the gate can emit. The heads hold what is fixed about a
// check, while status, score and details are decided in its function, so every return of one check
// shares the same name and weight.
constexpr CheckHead kDarkMode{"Dark mode support", "quality",
                              "UIUX doc includes dark mode / prefers-color-scheme tokens", 1.0F};
constexpr CheckHead kDesignSystem{"Design system completeness", "quality",
                                  "UIUX doc includes color/typography/spacing/icon/component/a11y sections", 2.0F};
constexpr CheckHead kOpenApi{"OpenAPI contract", "contract", "QK-CODE-003 — typed API contract derived from architecture",
                             2.0F};
constexpr CheckHead kConformance{"Frontend↔contract conformance", "contract",
                                 "QK-CODE-003 — frontend calls match contract paths", 2.0F};
constexpr CheckHead kPrdRoutes{"PRD routes↔contract coverage", "contract", "PRD-described routes appear in the contract",
                               1.5F};
constexpr CheckHead kValidation{"Input validation coverage", "contract",
                                "POST/PATCH/PUT endpoints declare request schemas", 1.5F};
constexpr CheckHead kAuthCoverage{"Auth coverage", "contract",
                                  "Non-public state-changing endpoints declare an auth scheme", 2.0F};
constexpr CheckHead kPagination{"Pagination strategy", "contract", "Architecture addresses pagination for list endpoints",
                                1.0F};
constexpr CheckHead kErrors{"Error handling convention", "contract", "Architecture defines HTTP error codes", 1.0F};
constexpr CheckHead kSecrets{"No leaked secrets", "compliance",
                             "Delivered source embeds no hardcoded API keys / passwords / credentials", 2.5F};
constexpr CheckHead kSecurityScan{"Pre-PR security scan", "compliance",
                                  "QK-SEC-003 — leaked-secret + dependency advisory scan via installed tools", 1.5F};

// Sole builder of rows here. Details made with gate_detail are stored in English, and
// shown_gate_detail later matches them against the patterns of kGateDetails to show them in the
// reader's language. A new detail key therefore needs an entry there too, or its text is shown as
// stored.
QualityCheck check_row(const CheckHead& head, CheckStatus status, std::uint32_t score, std::string details) {
  return QualityCheck{std::string(head.name), std::string(head.category), std::string(head.description),
                      status,                static_cast<std::int32_t>(score), head.weight,
                      std::move(details)};
}

// Resumes each search behind the previous match, so a run of four dashes holds two "--" and a run
// of five also holds two. The needle must not be empty: it would be found at the same place
// forever.
std::size_t count_non_overlapping(std::string_view text, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size()))
    ++count;
  return count;
}

// Items past max_items are dropped without a mark, so callers print the full count beside the
// list: seven leaks joined with a limit of 5 read as "7" and five paths. An empty list gives an
// empty string.
std::string join(const std::vector<std::string>& items, std::size_t max_items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size() && i < max_items; ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

// The methods whose request body validation_check expects a schema for. DELETE is left out here
// and added only in is_state_changing, so it needs an auth scheme but no request schema.
bool is_mutation(HttpMethod method) {
  return method == HttpMethod::Post || method == HttpMethod::Put || method == HttpMethod::Patch;
}

bool is_state_changing(HttpMethod method) { return is_mutation(method) || method == HttpMethod::Delete; }

// --- checks 19 and 20: the UI/UX document ------------------------------------

QualityCheck dark_mode_check(std::string_view uiux) {
  // An absent document is a Warning at 50, below the 70 of a document that merely lacks dark mode.
  // Neither case fails the gate; design_system_check is the one that fails on an empty document.
  if (uiux.empty()) return check_row(kDarkMode, CheckStatus::Warning, 50, gate_detail("gate_detail.uiux_missing"));
  const std::string lowered = text::to_lower_ascii(uiux);
  // Plain substring tests on the lowered text. The last pair accepts "@media" and "dark" anywhere
  // in the document, not necessarily within one rule.
  const bool tokens = state::contains(lowered, "prefers-color-scheme") || state::contains(lowered, "dark mode") ||
                      state::contains(lowered, "dark-mode") ||
                      (state::contains(lowered, "@media") && state::contains(lowered, "dark"));
  if (tokens) return check_row(kDarkMode, CheckStatus::Passed, 100, gate_detail("gate_detail.dark_ok"));
  return check_row(kDarkMode, CheckStatus::Warning, 70,
                   gate_detail("gate_detail.dark_missing"));
}

// Adds up three parts: 10 for each section word found, up to 20 for the number of "--", and up to
// 10 for length. For example, all seven words, 12 "--" and 600 bytes give 70 + 10 + 5 = 85, which
// passes; five words, 25 "--" and 2500 bytes give 50 + 15 + 10 = 75, a warning.
std::uint32_t design_system_score(std::string_view uiux) {
  if (uiux.empty()) return 0;
  const std::string lowered = text::to_lower_ascii(uiux);
  constexpr std::array<std::string_view, 7> kSectionWords = {"color",     "typography",    "spacing", "icon",
                                                             "component", "accessibility", "dark"};
  std::uint32_t score = 0;
  // A word scores once however often it occurs, and any substring counts, so "colors" satisfies
  // "color".
  for (std::string_view word : kSectionWords)
    if (state::contains(lowered, word)) score += 10;
  // Counts every "--" in the text, wherever it stands. The tiers below run from the highest down,
  // so only one of them applies: 50 gives 20 points, 49 gives 15.
  const std::size_t custom_properties = count_non_overlapping(lowered, "--");
  if (custom_properties >= 50) score += 20;
  else if (custom_properties >= 20) score += 15;
  else if (custom_properties >= 10) score += 10;
  // The size is in bytes, not characters, so a UTF-8 document in Chinese reaches these limits with
  // far fewer characters than an English one.
  if (uiux.size() >= 2001) score += 10;
  else if (uiux.size() >= 501) score += 5;
  // The parts reach at most 70 + 20 + 10 = 100 today. The cap keeps the score in range if a
  // section word or a tier is added.
  return std::min<std::uint32_t>(score, 100);
}

QualityCheck design_system_check(std::string_view uiux) {
  const std::uint32_t score = design_system_score(uiux);
  // The bounds are inclusive: 80 passes, 79 and 50 warn, 49 fails. An empty document scores 0 and
  // so fails.
  const CheckStatus status = score >= 80 ? CheckStatus::Passed : score >= 50 ? CheckStatus::Warning : CheckStatus::Failed;
  return check_row(kDesignSystem, status, score, gate_detail("gate_detail.design_score", {std::to_string(score)}));
}

// --- checks 21 to 27: the API contract ---------------------------------------

QualityCheck openapi_check(const GateContract& judged) {
  const std::vector<ApiEndpoint>& endpoints = judged.endpoints;
  // No endpoints is a warning rather than a failure, for either kind of project. Only the wording
  // differs, because an adopted repository's contract does not come from the architecture table
  // alone.
  if (endpoints.empty()) {
    if (judged.adopted)
      return check_row(kOpenApi, CheckStatus::Warning, 50,
                       gate_detail("gate_detail.openapi_adopted_none"));
    return check_row(kOpenApi, CheckStatus::Warning, 50, gate_detail("gate_detail.openapi_none"));
  }
  if (judged.adopted)
    return check_row(kOpenApi, CheckStatus::Passed, 100,
                     gate_detail("gate_detail.openapi_adopted", {std::to_string(endpoints.size())}));
  return check_row(kOpenApi, CheckStatus::Passed, 100, gate_detail("gate_detail.openapi_count", {std::to_string(endpoints.size())}));
}

QualityCheck conformance_check(const fs::path& root, const std::vector<ApiEndpoint>& endpoints) {
  // The calls are read afresh from the sources under root and compared with the same endpoint list
  // the other contract checks judge.
  const auto calls = contract::extract_frontend_calls(root);
  const auto violations = contract::validate_frontend_vs_contract(calls, endpoints);
  if (violations.empty()) return check_row(kConformance, CheckStatus::Passed, 100, gate_detail("gate_detail.conform_ok"));
  // The details carry the full count but only the first three messages. The "; " between them must
  // stay equal to the separator of "gate_detail.conform_violations" in kGateDetails, where
  // shown_detail_list cuts the stored text at it to translate each message alone.
  std::vector<std::string> messages;
  for (const auto& violation : violations) messages.push_back(violation.detail);
  return check_row(kConformance, CheckStatus::Warning, 60,
                   gate_detail("gate_detail.conform_violations", {std::to_string(violations.size()), join(messages, 3, "; ")}));
}

QualityCheck prd_routes_check(std::string_view prd, const std::vector<ApiEndpoint>& endpoints) {
  const auto mentions = contract::extract_doc_route_mentions(prd);
  // Works in one direction: routes the PRD mentions must be in the contract, while contract routes
  // the PRD never mentions are not counted. Only the number of missing routes is reported.
  const auto missing = contract::routes_missing_from_contract(mentions, endpoints);
  if (missing.empty()) return check_row(kPrdRoutes, CheckStatus::Passed, 100, gate_detail("gate_detail.prd_routes_ok"));
  return check_row(kPrdRoutes, CheckStatus::Warning, 70, gate_detail("gate_detail.prd_routes_missing", {std::to_string(missing.size())}));
}

// Scores the share of POST, PUT and PATCH endpoints with a request schema, but takes the status
// from the absolute number without one. Three of five with a schema leave two without: Warning,
// 60. Seven of ten leave three without: Failed, although the score is 70.
QualityCheck validation_check(const GateContract& judged) {
  const std::vector<ApiEndpoint>& endpoints = judged.endpoints;
  std::size_t total = 0;
  std::size_t without_schema = 0;
  for (const auto& endpoint : endpoints) {
    if (!is_mutation(endpoint.method)) continue;
    ++total;
    if (endpoint.request.empty()) ++without_schema;
  }
  // Nothing to validate passes. This return also keeps the total from being zero in the division
  // below.
  if (total == 0) return check_row(kValidation, CheckStatus::Passed, 100, gate_detail("gate_detail.no_mutations"));
  // Routes read from the source say nothing of the bodies they accept: no
  // verdict either way.
  if (judged.adopted && without_schema == total)
    return check_row(kValidation, CheckStatus::NotApplicable, 0,
                     gate_detail("gate_detail.validation_adopted", {std::to_string(total)}));
  // An adopted contract gets here as soon as one of its mutations has a schema, and is then judged
  // like a new project's.
  const std::size_t with_schema = total - without_schema;
  const CheckStatus status = without_schema == 0 ? CheckStatus::Passed : without_schema <= 2 ? CheckStatus::Warning : CheckStatus::Failed;
  return check_row(kValidation, status, static_cast<std::uint32_t>(with_schema * 100 / total),
                   gate_detail("gate_detail.validation_ratio", {std::to_string(with_schema), std::to_string(total)}));
}

// Words of a path or an operation id that mark an endpoint anyone may call.
constexpr std::array<std::string_view, 22> kPublicRouteWords = {
    "login",    "register", "signup",  "sign-up",  "sign_up", "forgot",  "reset-password", "reset_password",
    "oauth",    "sso",      "callback", "webhook", "webhooks", "health", "healthz",        "ping",
    "public",   "contact",  "subscribe", "newsletter", "verify-email", "magic-link"};

// Compares whole pieces between separators, never substrings: "/api/auth/login" matches through
// "login", while "/api/logins" does not. Empty pieces, such as the one before a leading slash,
// match nothing.
bool has_public_piece(std::string_view text, std::string_view separators) {
  const std::string lowered = text::to_lower_ascii(text);
  // A view into the lowered copy, which has to live as long as the loop does. The cut of npos on
  // the last piece makes substr take the rest, so that piece is tested before the loop ends.
  std::string_view rest = lowered;
  while (true) {
    const std::size_t cut = rest.find_first_of(separators);
    const std::string_view piece = rest.substr(0, cut);
    if (std::find(kPublicRouteWords.begin(), kPublicRouteWords.end(), piece) != kPublicRouteWords.end()) return true;
    if (cut == std::string_view::npos) return false;
    rest.remove_prefix(cut + 1);
  }
}

bool is_public_endpoint(const ApiEndpoint& endpoint) {
  // Either source is enough. The path is cut at slashes only, so "sign-up" and "reset_password"
  // stay whole there; an operation id is cut at both "_" and "-", so only the single words of the
  // list can match in it.
  return has_public_piece(endpoint.path, "/") || has_public_piece(endpoint.operation_id, "_-");
}

// Separates a contract that names no auth scheme at all, a warning at 70 with wording for the
// likely cause, from one that names some and misses others, which is scored by its gaps. The order
// of the returns matters: each later case relies on the earlier ones being excluded.
QualityCheck auth_check(const GateContract& judged, std::string_view architecture) {
  const std::vector<ApiEndpoint>& endpoints = judged.endpoints;
  std::size_t protected_count = 0;
  std::vector<std::string> missing;
  for (const auto& endpoint : endpoints) {
    // Reads and public routes are left out of both counts, so they neither raise nor lower the
    // ratio.
    if (!is_state_changing(endpoint.method) || is_public_endpoint(endpoint)) continue;
    ++protected_count;
    if (endpoint.auth == contract::AuthScheme::None)
      missing.push_back(fmt::format("{} {}", contract::lower_name(endpoint.method), endpoint.path));
  }
  if (protected_count == 0)
    return check_row(kAuthCoverage, CheckStatus::Passed, 100, gate_detail("gate_detail.auth_none"));
  if (missing.empty())
    return check_row(kAuthCoverage, CheckStatus::Passed, 100,
                     gate_detail("gate_detail.auth_all", {std::to_string(protected_count)}));
  // Looks at all endpoints, including the reads and public routes skipped above. A single GET with
  // a scheme proves the contract does state auth, so unmarked mutations then count as real gaps.
  const bool declared = std::any_of(endpoints.begin(), endpoints.end(),
                                    [](const ApiEndpoint& e) { return e.auth != contract::AuthScheme::None; });
  if (!declared && judged.adopted)
    return check_row(kAuthCoverage, CheckStatus::Warning, 70,
                     gate_detail("gate_detail.auth_adopted_unknown", {std::to_string(protected_count)}));
  // A table that has the column but marks every route open is a choice to
  // confirm, not a column to add.
  if (!declared && has_auth_column(architecture))
    return check_row(kAuthCoverage, CheckStatus::Warning, 70,
                     gate_detail("gate_detail.auth_column_open", {std::to_string(protected_count)}));
  if (!declared)
    return check_row(kAuthCoverage, CheckStatus::Warning, 70,
                     gate_detail("gate_detail.auth_undeclared", {std::to_string(protected_count)}));
  // More than a quarter missing fails. One of four gives 4 > 4, which is false: Warning, 75. Two
  // of seven gives 8 > 7: Failed, with 5 * 100 / 7 = 71. Multiplying instead of dividing keeps the
  // test exact in integers.
  const std::size_t k = missing.size();
  const CheckStatus status = 4 * k > protected_count ? CheckStatus::Failed : CheckStatus::Warning;
  return check_row(
      kAuthCoverage, status, static_cast<std::uint32_t>((protected_count - k) * 100 / protected_count),
      gate_detail("gate_detail.auth_missing",
                  {std::to_string(k), std::to_string(protected_count), join(missing, 4, ", ")}));
}

// The two terms for pagination count as substrings, but the parameter names must be whole words,
// so "unlimited" does not pass for "limit". Lowering touches ASCII only and leaves the Chinese
// term intact.
bool documents_pagination(std::string_view architecture) {
  const std::string lowered = text::to_lower_ascii(architecture);
  if (state::contains(lowered, "pagination") || state::contains(lowered, "分页")) return true;
  bool found = false;
  // The callback cannot stop the walk, so it only sets a flag that later words never clear.
  governance::detail::for_each_word(lowered, [&](std::string_view word) {
    if (word == "offset" || word == "cursor" || word == "limit") found = true;
  });
  return found;
}

QualityCheck pagination_check(std::string_view architecture, const std::vector<ApiEndpoint>& endpoints) {
  // A GET whose path holds no ":id" is taken for a list: "/orders" counts, "/orders/:id" does not.
  // The architecture text is consulted only when there is at least one.
  const auto lists = std::count_if(endpoints.begin(), endpoints.end(), [](const ApiEndpoint& e) {
    return e.method == HttpMethod::Get && !state::contains(e.path, ":id");
  });
  if (lists == 0) return check_row(kPagination, CheckStatus::Passed, 100, gate_detail("gate_detail.no_lists"));
  if (documents_pagination(architecture))
    return check_row(kPagination, CheckStatus::Passed, 100, gate_detail("gate_detail.pagination_ok", {std::to_string(lists)}));
  return check_row(kPagination, CheckStatus::Warning, 60, gate_detail("gate_detail.pagination_missing", {std::to_string(lists)}));
}

QualityCheck error_convention_check(std::string_view architecture) {
  const std::string lowered = text::to_lower_ascii(architecture);
  // All three signs are required: the word "error", one of the three status codes and the word
  // "response". The codes are sought in the original text because lowering does not change digits.
  const bool present = state::contains(lowered, "error") &&
                       (state::contains(architecture, "404") || state::contains(architecture, "400") ||
                        state::contains(architecture, "500")) &&
                       state::contains(lowered, "response");
  if (present) return check_row(kErrors, CheckStatus::Passed, 100, gate_detail("gate_detail.errors_ok"));
  return check_row(kErrors, CheckStatus::Warning, 60, gate_detail("gate_detail.errors_missing"));
}

// --- check 29: secrets in delivered files ------------------------------------

// Our own run output and knowledge store: documents, not delivered code.
constexpr std::array<std::string_view, 2> kUnscannedDirs = {"output", "knowledge"};
constexpr std::array<std::string_view, 17> kSecretScanExtensions = {
    "js", "ts", "py", "rb", "go", "rs", "kt", "cs", "jsx", "tsx", "vue", "mjs", "cjs", "php", "java", "swift", "svelte"};
// The root is depth 0 and the test is "greater than", so files eight directories below the root
// are still collected and those nine below are not.
constexpr std::size_t kMaxSecretScanDepth = 8;

bool listed_for_secret_scan(std::string_view name) {
  // The extensions are listed without a dot. A file with another extension, or with none, still
  // has a second chance through its name in is_secret_prone_file.
  const auto extension = contract::file_extension(name);
  if (extension && std::find(kSecretScanExtensions.begin(), kSecretScanExtensions.end(), *extension) !=
                       kSecretScanExtensions.end())
    return true;
  return governance::is_secret_prone_file(name);
}

// Source and configuration-like files, depth first, each directory in byte
// order of its names. Links are neither listed nor followed; hidden, build,
// dependency and output directories are not entered.
void collect_secret_scan_files(const fs::path& dir, std::vector<fs::path>& out, std::size_t depth) {
  if (depth > kMaxSecretScanDepth) return;
  for (const DirEntry& entry : sorted_entries(dir)) {
    const std::string& name = entry.name;
    if (entry.kind == EntryKind::Directory) {
      // Only directories are dropped for a leading dot; a hidden file goes on to
      // listed_for_secret_scan. The names in kUnscannedDirs are skipped at every depth, not just
      // directly under the root.
      if (name.starts_with('.') ||
          std::find(kUnscannedDirs.begin(), kUnscannedDirs.end(), name) != kUnscannedDirs.end() ||
          files::is_foreign_code_dir(entry.path, name))
        continue;
      collect_secret_scan_files(entry.path, out, depth + 1);
    } else if (entry.kind == EntryKind::File && text::is_valid_utf8(name) && listed_for_secret_scan(name)) {
      out.push_back(entry.path);
    }
  }
}

// Collects the candidates first, then reads them one at a time. One leaking file is enough for
// Failed with score 0, and the details name files, never the secret found.
QualityCheck secrets_check(const fs::path& root) {
  std::vector<fs::path> files;
  collect_secret_scan_files(root, files, 0);
  std::size_t scanned = 0;
  std::vector<std::string> leaks;
  for (const fs::path& file : files) {
    auto read = files::read_regular_file(file, files::LinkPolicy::Refuse, files::kScanFileLimit);
    // A file that cannot be read under this policy and limit, or is not UTF-8, is passed over and
    // not counted. If that happens to every file, the result is the "no files" detail and not a
    // count of scanned files.
    if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) continue;
    ++scanned;
    std::string shown = contract::relative_source_path(file, root);
    if (governance::check_hardcoded_secret(shown, read.bytes).fired) leaks.push_back(std::move(shown));
  }
  // Sorting makes the five paths shown independent of the walk's order, and unique needs it
  // because it removes only adjacent duplicates.
  std::sort(leaks.begin(), leaks.end());
  leaks.erase(std::unique(leaks.begin(), leaks.end()), leaks.end());
  if (!leaks.empty())
    return check_row(kSecrets, CheckStatus::Failed, 0,
                     gate_detail("gate_detail.secrets_leak", {std::to_string(leaks.size()), join(leaks, 5, ", ")}));
  if (scanned == 0) return check_row(kSecrets, CheckStatus::Passed, 100, gate_detail("gate_detail.secrets_no_files"));
  return check_row(kSecrets, CheckStatus::Passed, 100, gate_detail("gate_detail.secrets_clean", {std::to_string(scanned)}));
}

// --- check 30: the recorded pre-PR security scan -----------------------------

std::optional<QualityCheck> security_scan_check(const fs::path& root, const SetAsideClauses& set_aside) {
  // Without a recorded scan that can be read there is no row at all, as opposed to a warning row;
  // compliance_checks then returns one row instead of two.
  const auto scan = records::read_security_scan(root);
  if (!scan) return std::nullopt;
  // The statuses tested below are those left after the set-aside clauses are applied, so a finding
  // set aside this way need not hold the row at Warning.
  JudgedScan judged = judge_scan(root, scan->results, set_aside);
  const auto any_with = [&](records::ScanStatus status) {
    return std::any_of(judged.results.begin(), judged.results.end(),
                       [&](const records::ScanResult& r) { return r.status == status; });
  };
  // Takes only the summary out of judged; its results stay in place for any_with, which refers to
  // them below.
  std::string details = std::move(judged.summary);
  // A hard-coded secret is no warning, whichever scanner found it.
  if (const quality::LeakedSecrets secrets = quality::leaked_secrets(root, *scan); secrets.any())
    return check_row(kSecurityScan, CheckStatus::Failed, 0,
                     gate_detail("gate_detail.secret_found", {quality::describe_leaked_secrets(secrets), details,
                                                             state::shell_command(state::NextStep::Review)}));
  // Findings are tested before Clean, so one scanner with findings outweighs another that came
  // back clean. When no result has either status, the row is a Warning at 70, since nothing was
  // shown to be clean.
  if (any_with(records::ScanStatus::Findings)) return check_row(kSecurityScan, CheckStatus::Warning, 60, std::move(details));
  if (any_with(records::ScanStatus::Clean)) return check_row(kSecurityScan, CheckStatus::Passed, 100, std::move(details));
  return check_row(kSecurityScan, CheckStatus::Warning, 70, std::move(details));
}

}  // namespace

// Chooses the endpoints every contract check works on. The adopted flag travels with them because
// several checks word or judge an adopted repository differently.
GateContract gate_contract(const GateInputs& inputs, std::string_view architecture) {
  const auto table = contract::extract_endpoints_from_table(architecture, fmt::format("{} API", inputs.slug));
  if (adopt::is_adopted(inputs.root)) {
    // The served routes are the truth; the run's own table may add to them,
    // a guess from the requirement never does.
    const std::optional<contract::ApiSpec> stored = contract::read_stored_contract(inputs.root);
    if (stored) return GateContract{contract::build_contract_model(*stored, table.endpoints).endpoints, true};
    // With no stored contract to read, the table stands alone, yet the flag stays true: the
    // project is still adopted, and nothing is inferred from the requirement to fill the gap.
    return GateContract{table.endpoints, true};
  }
  return GateContract{
      contract::build_contract_model(table, contract::infer_endpoints_from_requirement(inputs.requirement)).endpoints,
      false};
}

// Rows are pushed in the order of their check numbers, 19 to 27, so a new check or a reordering
// shifts what the numbers refer to.
std::vector<QualityCheck> design_contract_checks(const GateInputs& inputs) {
  std::vector<QualityCheck> checks;
  checks.push_back(dark_mode_check(state::read_output_doc(inputs.root, inputs.slug, "uiux")));
  checks.push_back(design_system_check(state::read_output_doc(inputs.root, inputs.slug, "uiux")));

  // Read once and used twice: as the source of the contract's table and as the prose searched by
  // the auth, pagination and error checks.
  const std::string architecture = state::read_output_doc(inputs.root, inputs.slug, "architecture");
  const GateContract judged = gate_contract(inputs, architecture);
  // Refers into judged, which must outlive every call below.
  const std::vector<ApiEndpoint>& endpoints = judged.endpoints;
  checks.push_back(openapi_check(judged));
  checks.push_back(conformance_check(inputs.root, endpoints));
  checks.push_back(prd_routes_check(state::read_output_doc(inputs.root, inputs.slug, "prd"), endpoints));
  checks.push_back(validation_check(judged));
  checks.push_back(auth_check(judged, architecture));
  checks.push_back(pagination_check(architecture, endpoints));
  checks.push_back(error_convention_check(architecture));
  return checks;
}

std::vector<QualityCheck> compliance_checks(const GateInputs& inputs) {
  std::vector<QualityCheck> checks;
  checks.push_back(secrets_check(inputs.root));
  // The scan row is appended only when there is one, so callers cannot rely on a second element.
  if (auto scan = security_scan_check(inputs.root, inputs.set_aside_clauses)) checks.push_back(std::move(*scan));
  return checks;
}

}  // namespace tolvar::agent::quality
