#include "agent/quality/gate_details.hpp"

#include <optional>
#include <vector>

#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::quality {

namespace {

// How the filled-in parts of a detail are shown.
enum class DetailArgs {
  Kept,      // numbers, paths, names: as stored
  Detail,    // each part is itself a detail (a set-aside check's own details)
  Listed,    // the last part is a list of details joined by the entry's separator
  LastDetail,  // the last part is a detail, the ones before it are kept
};

struct DetailEntry {
  std::string_view key;
  DetailArgs args = DetailArgs::Kept;
  std::string_view separator = {};
  bool any_language = false;  // also stored in the run's language by former versions
};

// Entries without a placeholder come first: they match exactly and are the
// parts the listed entries are made of.
constexpr DetailEntry kGateDetails[] = {
    {"quality.no_real_source", DetailArgs::Kept, {}, true},
    {"quality.no_real_source_short", DetailArgs::Kept, {}, true},
    {"gate_detail.empty_doc"},
    {"gate_detail.sections_ok"},
    {"gate_detail.miss_requirement"},
    {"gate_detail.miss_similar"},
    {"gate_detail.miss_risks"},
    {"gate_detail.miss_goal"},
    {"gate_detail.miss_scope"},
    {"gate_detail.miss_checkboxes"},
    {"gate_detail.miss_api"},
    {"gate_detail.miss_data_model"},
    {"gate_detail.miss_route_table"},
    {"gate_detail.miss_color"},
    {"gate_detail.miss_font"},
    {"gate_detail.miss_icon"},
    {"gate_detail.miss_states"},
    {"gate_detail.discovery_found"},
    {"gate_detail.discovery_missing"},
    {"gate_detail.no_code_lane"},
    {"gate_detail.slop_none"},
    {"gate_detail.design_no_ui"},
    {"gate_detail.typo_no_contract"},
    {"gate_detail.typo_no_fonts"},
    {"gate_detail.typo_no_code_fonts"},
    {"gate_detail.typo_ok"},
    {"gate_detail.api_no_paths"},
    {"gate_detail.api_no_calls"},
    {"gate_detail.align_empty"},
    {"gate_detail.align_no_routes"},
    {"gate_detail.uiux_missing"},
    {"gate_detail.dark_ok"},
    {"gate_detail.dark_missing"},
    {"gate_detail.openapi_adopted_none"},
    {"gate_detail.openapi_none"},
    {"gate_detail.conform_ok"},
    {"gate_detail.prd_routes_ok"},
    {"gate_detail.no_mutations"},
    {"gate_detail.auth_none"},
    {"gate_detail.no_lists"},
    {"gate_detail.errors_ok"},
    {"gate_detail.errors_missing"},
    {"gate_detail.secrets_no_files"},
    {"gate_detail.build_not_checked"},
    {"gate_detail.build_no_code"},
    {"gate_detail.ops_none_asked"},
    {"gate_detail.sections_missing", DetailArgs::Listed, "; "},
    {"gate_detail.acceptance_count"},
    {"gate_detail.plan_missing"},
    {"gate_detail.plan_structured"},
    {"gate_detail.plan_unstructured"},
    {"gate_detail.source_files"},
    {"gate_detail.degraded_code"},
    {"gate_detail.no_server_code"},
    {"gate_detail.tests_not_verified"},
    {"gate_detail.log_rows"},
    {"gate_detail.log_empty"},
    {"gate_detail.block_events"},
    {"gate_detail.steps_passed_unchecked"},
    {"gate_detail.steps_passed"},
    {"gate_detail.slop_found"},
    {"gate_detail.design_clean"},
    {"gate_detail.design_tells", DetailArgs::Listed, " · "},
    {"gate_detail.typo_undeclared"},
    {"gate_detail.api_all"},
    {"gate_detail.api_missing"},
    {"gate_detail.api_calls_ok"},
    {"gate_detail.api_calls_unknown"},
    {"gate_detail.align_ratio"},
    {"gate_detail.design_score"},
    {"gate_detail.openapi_adopted"},
    {"gate_detail.openapi_count"},
    {"gate_detail.conform_violations", DetailArgs::Listed, "; "},
    {"gate_detail.prd_routes_missing"},
    {"gate_detail.validation_adopted"},
    {"gate_detail.validation_ratio"},
    {"gate_detail.auth_all"},
    {"gate_detail.auth_adopted_unknown"},
    {"gate_detail.auth_undeclared"},
    {"gate_detail.auth_column_open"},
    {"gate_detail.auth_missing"},
    {"gate_detail.pagination_ok"},
    {"gate_detail.pagination_missing"},
    {"gate_detail.secrets_leak"},
    {"gate_detail.secrets_clean"},
    {"gate_detail.secret_found", DetailArgs::Detail},
    {"gate_detail.scan_none"},
    {"gate_detail.scan_clean_unchecked"},
    {"gate_detail.scan_findings_unchecked"},
    {"gate_detail.scan_clean"},
    {"gate_detail.scan_findings"},
    {"gate_detail.scan_no_auth"},
    {"gate_detail.scan_set_aside", DetailArgs::Detail},
    {"gate_detail.ops_all"},
    {"gate_detail.ops_partial", DetailArgs::Listed, ", "},
    {"gate_detail.ops_file_missing"},
    {"gate_detail.ops_file_stub"},
    {"gate_detail.na_static", DetailArgs::Detail},
    {"gate_detail.na_lean", DetailArgs::Detail},
    {"gate_detail.na_not_asked", DetailArgs::Detail},
    {"gate_detail.na_no_auth", DetailArgs::Detail},
    {"gate_detail.na_no_frontend_calls", DetailArgs::Detail},
    // The findings other modules hand to the checks and to the review report,
    // in the English their modules write (the contract's mismatches, the
    // CI-integrity signals, the design tells' notes and their heads). They
    // come last: the more general patterns among them must not take a text an
    // entry above describes exactly.
    {"finding.test_command_removed"},
    {"finding.tell_gradient_text"},
    {"finding.tell_bounce"},
    {"finding.contract_undeclared"},
    {"finding.contract_method"},
    {"finding.contract_route"},
    {"finding.ci_skip"},
    {"finding.ci_directive"},
    {"finding.ci_step_commented"},
    {"finding.ci_step_removed"},
    {"finding.test_code_commented"},
    {"finding.test_file_deleted"},
    {"finding.lost_cases"},
    {"finding.lost_assertions"},
    {"finding.trivial_assertions"},
    {"finding.skip_only_markers"},
    {"finding.copied_output"},
    {"finding.harness_deleted"},
    {"finding.harness_modified"},
    {"finding.test_command_changed"},
    {"finding.tell_purple"},
    {"finding.tell_font"},
    {"finding.tell_buzzwords"},
    {"finding.tell_metric"},
    {"finding.tell_cream"},
    {"finding.tell_placeholder"},
    {"finding.tell_pure_surface"},
    {"finding.tell_display_weight"},
    {"finding.tell_em_dashes"},
    {"finding.design_note", DetailArgs::LastDetail},
};

// The parts of `stored` that fill the "{}" of `pattern`, each non-empty; none
// when `stored` is not the pattern filled. A part ends at the first place the
// text after its placeholder follows; the last part runs to the pattern's end.
std::optional<std::vector<std::string_view>> detail_parts(std::string_view pattern, std::string_view stored) {
  std::vector<std::string_view> pieces;
  for (std::size_t from = 0;;) {
    const std::size_t at = pattern.find("{}", from);
    if (at == std::string_view::npos) {
      pieces.push_back(pattern.substr(from));
      break;
    }
    pieces.push_back(pattern.substr(from, at - from));
    from = at + 2;
  }
  if (!stored.starts_with(pieces.front())) return std::nullopt;
  if (pieces.size() == 1) {
    if (stored.size() != pieces.front().size()) return std::nullopt;
    return std::vector<std::string_view>{};
  }
  std::vector<std::string_view> parts;
  std::size_t pos = pieces.front().size();
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const std::string_view next = pieces[i];
    if (i + 1 == pieces.size()) {
      if (stored.size() < pos + next.size() + 1 || !stored.ends_with(next)) return std::nullopt;
      parts.push_back(stored.substr(pos, stored.size() - next.size() - pos));
      break;
    }
    if (next.empty()) return std::nullopt;  // two placeholders in a row cannot be told apart
    const std::size_t at = stored.find(next, pos + 1);
    if (at == std::string_view::npos) return std::nullopt;
    parts.push_back(stored.substr(pos, at - pos));
    pos = at + next.size();
  }
  return parts;
}

// The reader's pattern that joins two items of a stored list, for the
// separators a sentence carries ("; " and ", "); others join as they are.
std::string_view shown_join(std::string_view separator) {
  if (separator == "; ") return i18n::t("quality.join_semicolon");
  if (separator == ", ") return i18n::t("quality.join_comma");
  return {};
}

std::string shown_detail_list(std::string_view list, std::string_view separator) {
  std::string out;
  const std::string_view join = shown_join(separator);
  for (std::size_t from = 0;;) {
    const std::size_t at = list.find(separator, from);
    const std::string_view item = list.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
    const std::string shown = shown_gate_detail(item);
    if (from == 0) out = shown;
    else if (join.empty()) out.append(separator).append(shown);
    else {
      const std::string_view both[] = {out, shown};
      out = i18n::fill_placeholders(join, both);
    }
    if (at == std::string_view::npos) break;
    from = at + separator.size();
  }
  return out;
}

std::optional<std::string> shown_entry(const DetailEntry& entry, i18n::Lang stored_lang, std::string_view stored) {
  const std::string_view pattern = i18n::t_in(stored_lang, entry.key);
  if (pattern == entry.key) return std::nullopt;  // no such text
  const auto parts = detail_parts(pattern, stored);
  if (!parts) return std::nullopt;
  std::vector<std::string> shown;
  shown.reserve(parts->size());
  for (std::size_t i = 0; i < parts->size(); ++i) {
    const std::string_view part = (*parts)[i];
    const bool last = i + 1 == parts->size();
    if (entry.args == DetailArgs::Detail || (entry.args == DetailArgs::LastDetail && last))
      shown.push_back(shown_gate_detail(part));
    // Only the last part of a listed entry is the list; a count before it is kept.
    else if (entry.args == DetailArgs::Listed && last) shown.push_back(shown_detail_list(part, entry.separator));
    else shown.emplace_back(part);
  }
  const std::vector<std::string_view> args(shown.begin(), shown.end());
  return i18n::t_args(entry.key, args);
}

}  // namespace

std::string gate_detail(std::string_view key, std::initializer_list<std::string_view> args) {
  return i18n::t_args_in(i18n::Lang::En, key, args);
}

std::string shown_gate_detail(std::string_view stored) {
  const std::string_view trimmed = text::trim(stored);
  for (const DetailEntry& entry : kGateDetails) {
    if (auto shown = shown_entry(entry, i18n::Lang::En, trimmed)) return std::move(*shown);
    if (!entry.any_language) continue;
    for (i18n::Lang lang : {i18n::Lang::ZhCn, i18n::Lang::ZhTw})
      if (auto shown = shown_entry(entry, lang, trimmed)) return std::move(*shown);
  }
  return std::string(stored);
}

}  // namespace tolvar::agent::quality
