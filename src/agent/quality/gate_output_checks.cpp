// Checks 14–18 of the quality gate: is what the run left any good? Template
// filler in the output documents, AI-template tells in the UI code, fonts in
// code that the design contract never declared, frontend calls to API paths
// the architecture does not list, and PRD page routes without a
// counterpart in the architecture. Plain text searches; every scan bounded.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "agent/quality/dir_entries.hpp"
#include "agent/quality/gate_checks.hpp"
#include "agent/quality/gate_details.hpp"
#include "agent/quality/gate_text.hpp"
#include "agent/state/derived_contracts.hpp"
#include "contract/frontend_calls.hpp"
#include "contract/validate.hpp"
#include "core/foreign_code_dirs.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "governance/audit_log.hpp"
#include "governance/ui_lint.hpp"

namespace tolvar::agent::quality {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kUiWalkMaxDepth = 8;
constexpr std::size_t kUiWalkOpenLimit = 800;
constexpr std::size_t kUiFilesRead = 400;

// Our own run output and knowledge store: documents, not the delivered UI.
constexpr std::array<std::string_view, 2> kUiSkippedDirs{"output", "knowledge"};
constexpr std::array<std::string_view, 12> kUiExtensions{"ts",   "js",   "tsx",  "jsx",  "vue",   "css",
                                                         "scss", "sass", "less", "html", "astro", "svelte"};

// Words that make a filler line a prohibition rather than a use.
constexpr std::array<std::string_view, 10> kNegationWords{"no ",    "no\"",   "no'",    "without", "not ",
                                                          "avoid", "never ", "forbid", "ban ",    "prohibit"};

// Families that are generic or come with the system: never a contract breach.
constexpr std::array<std::string_view, 25> kSystemFonts{
    "serif",          "sans-serif",         "monospace",     "cursive",       "fantasy",
    "math",           "emoji",              "inherit",       "initial",       "unset",
    "system-ui",      "ui-serif",           "ui-sans-serif", "ui-monospace",  "ui-rounded",
    "-apple-system",  "blinkmacsystemfont", "segoe ui",      "segoe ui emoji", "apple color emoji",
    "helvetica",      "helvetica neue",     "arial",         "roboto",        "noto sans"};

template <class Range>
bool is_listed(const Range& range, std::string_view value) {
  return std::find(std::begin(range), std::end(range), value) != std::end(range);
}

// The file as UTF-8 text; none when it cannot be read or is not text.
std::optional<std::string> read_text(const fs::path& path, files::LinkPolicy links) {
  auto read = files::read_regular_file(path, links);
  if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) return std::nullopt;
  return std::move(read.bytes);
}

std::uint32_t floored(std::int64_t score, std::int64_t floor) {
  return static_cast<std::uint32_t>(std::max(score, floor));
}

// The text after the last dot; empty when there is none or the dot opens the name.
std::string_view extension_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

// The frontend source and stylesheet files under `dir`, depth first. A
// directory deeper than 8 levels, or any directory once more than 800 files
// are listed, is not read; hidden, build and dependency directories and
// symbolic links are never entered.
void collect_ui_source_files(const fs::path& dir, std::vector<fs::path>& out, std::size_t depth) {
  if (depth > kUiWalkMaxDepth || out.size() > kUiWalkOpenLimit) return;
  for (DirEntry& entry : sorted_entries(dir)) {
    if (entry.kind == EntryKind::Directory) {
      if (entry.name.starts_with('.') || is_listed(kUiSkippedDirs, entry.name) ||
          files::is_foreign_code_dir(entry.path, entry.name))
        continue;
      collect_ui_source_files(entry.path, out, depth + 1);
    } else if (entry.kind == EntryKind::File && is_listed(kUiExtensions, extension_of(entry.name))) {
      out.push_back(std::move(entry.path));
    }
  }
}

std::vector<fs::path> ui_source_files(const fs::path& root) {
  std::vector<fs::path> files;
  collect_ui_source_files(root, files, 0);
  return files;
}

// Calls `visit` with the text of each of the first 400 UI files that read as
// text; an unreadable one still uses up its place.
template <class Visit>
void for_each_ui_text(const std::vector<fs::path>& files, Visit&& visit) {
  const std::size_t n = std::min(files.size(), kUiFilesRead);
  for (std::size_t i = 0; i < n; ++i)
    if (const auto content = read_text(files[i], files::LinkPolicy::Refuse)) visit(files[i], *content);
}

// Whether a lower-cased line uses template filler (and does not forbid it).
bool is_slop_line(std::string_view lowered) {
  const bool slop = lowered.find("lorem ipsum") != std::string_view::npos ||
                    lowered.find("dolor sit amet") != std::string_view::npos ||
                    (lowered.find("welcome to") != std::string_view::npos && lowered.find("# ") != std::string_view::npos);
  if (!slop) return false;
  return std::none_of(kNegationWords.begin(), kNegationWords.end(),
                      [&](std::string_view word) { return lowered.find(word) != std::string_view::npos; });
}

bool file_has_slop(std::string_view content) {
  bool found = false;
  for_each_line(content, [&](std::string_view line) {
    if (!found && is_slop_line(text::to_lower_ascii(line))) found = true;
  });
  return found;
}

QualityCheck anti_slop_check(const fs::path& root) {
  QualityCheck check =
      make_check("Anti-AI-slop check", "quality", "Anti-AI-slop — no AI-template visual patterns in output", 1.5F);
  std::size_t flagged = 0;
  for (const DirEntry& entry : sorted_entries(root / "output")) {
    if (entry.kind == EntryKind::Directory) continue;
    if (extension_of(entry.name) != "md") continue;
    const std::string_view stem = std::string_view(entry.name).substr(0, entry.name.size() - 3);
    // The gate's own reports quote findings; they are never judged.
    if (stem.find("quality-gate") != std::string_view::npos) continue;
    const auto content = read_text(entry.path, files::LinkPolicy::Follow);
    if (content && file_has_slop(*content)) ++flagged;
  }
  if (flagged == 0) judge(check, CheckStatus::Passed, 100, gate_detail("gate_detail.slop_none"));
  else judge(check, CheckStatus::Warning, 60, gate_detail("gate_detail.slop_found", {std::to_string(flagged)}));
  return check;
}

// A finding's short statement: its message up to the first "." or "—", trimmed.
std::string_view finding_head(std::string_view message) {
  std::size_t cut = message.find('.');
  const std::size_t dash = message.find("—");
  if (dash != std::string_view::npos && (cut == std::string_view::npos || dash < cut)) cut = dash;
  return text::trim(message.substr(0, cut));
}

QualityCheck design_quality_check(const std::vector<fs::path>& ui_files) {
  QualityCheck check = make_check("Design quality (code)", "quality",
                                  "No AI-slop design tells in generated UI source (palette/fonts/motion/copy)", 1.5F);
  if (ui_files.empty()) {
    judge(check, CheckStatus::Passed, 100, gate_detail("gate_detail.design_no_ui"));
    return check;
  }
  std::size_t hard = 0;
  std::size_t soft = 0;
  std::vector<std::string> notes;
  for_each_ui_text(ui_files, [&](const fs::path& file, const std::string& content) {
    for (const auto& finding : governance::lint_design_source(file.string(), content)) {
      (finding.severity == governance::DesignSeverity::Hard ? hard : soft) += 1;
      if (notes.size() < 5) {
        const std::string name = file.has_filename() ? file.filename().string() : std::string("?");
        notes.push_back(gate_detail("finding.design_note", {name, finding.rule, finding_head(finding.message)}));
      }
    }
  });
  if (hard == 0 && soft == 0) {
    judge(check, CheckStatus::Passed, 100, gate_detail("gate_detail.design_clean", {std::to_string(ui_files.size())}));
    return check;
  }
  const auto penalty = static_cast<std::int64_t>(15 * hard + 5 * soft);
  judge(check, hard > 0 || soft > 2 ? CheckStatus::Warning : CheckStatus::Passed, floored(100 - penalty, 40),
        gate_detail("gate_detail.design_tells",
                    {std::to_string(hard), std::to_string(soft), fmt::format("{}", fmt::join(notes, " · "))}));
  return check;
}

void add_unique(std::vector<std::string>& list, std::string value) {
  if (!is_listed(list, value)) list.push_back(std::move(value));
}

QualityCheck typography_check(const GateInputs& inputs, const std::vector<fs::path>& ui_files) {
  QualityCheck check = make_check("Typography contract conformance", "code-rule",
                                  "Code font-family values trace to the UIUX typography contract", 1.0F);
  const std::string uiux = state::read_output_doc(inputs.root, inputs.slug, "uiux");
  if (text::trim(uiux).empty()) {
    judge(check, CheckStatus::Passed, 100, gate_detail("gate_detail.typo_no_contract"));
    return check;
  }
  const auto declared = governance::extract_fonts(uiux);
  if (declared.empty()) {
    judge(check, CheckStatus::Passed, 100, gate_detail("gate_detail.typo_no_fonts"));
    return check;
  }
  std::vector<std::string> used;
  for_each_ui_text(ui_files, [&](const fs::path&, const std::string& content) {
    for (auto& family : governance::extract_fonts(content)) add_unique(used, std::move(family));
  });
  if (used.empty()) {
    judge(check, CheckStatus::Passed, 100, gate_detail("gate_detail.typo_no_code_fonts"));
    return check;
  }
  std::vector<std::string> undeclared;
  for (const auto& family : used)
    if (!is_listed(declared, family) && !is_listed(kSystemFonts, family)) undeclared.push_back(family);
  if (undeclared.empty()) {
    judge(check, CheckStatus::Passed, 100, gate_detail("gate_detail.typo_ok"));
    return check;
  }
  judge(check, CheckStatus::Warning, floored(100 - 20 * static_cast<std::int64_t>(undeclared.size()), 40),
        gate_detail("gate_detail.typo_undeclared", {fmt::format("{}", fmt::join(undeclared, ", "))}));
  return check;
}

std::string_view first_word(std::string_view text) {
  const std::size_t end = text.find_first_of(" \t\r\n\v\f");
  return text.substr(0, end);
}

std::string_view strip_backticks(std::string_view cell) {
  while (cell.starts_with('`')) cell.remove_prefix(1);
  while (cell.ends_with('`')) cell.remove_suffix(1);
  return cell;
}

// The API paths in the architecture's table cells, each once, first met first.
std::vector<std::string> architecture_api_paths(std::string_view architecture) {
  std::vector<std::string> paths;
  for_each_line(architecture, [&](std::string_view line) {
    const std::string_view row = text::trim(line);
    if (!row.starts_with('|') || row.find('/') == std::string_view::npos) return;
    std::size_t start = 0;
    while (start <= row.size()) {
      std::size_t end = row.find('|', start);
      if (end == std::string_view::npos) end = row.size();
      const std::string_view cell = text::trim(strip_backticks(text::trim(row.substr(start, end - start))));
      if (cell.size() >= 2 && cell.starts_with('/') && cell.find("---") == std::string_view::npos)
        add_unique(paths, std::string(first_word(cell)));
      start = end + 1;
    }
  });
  return paths;
}

QualityCheck api_url_check(const GateInputs& inputs) {
  QualityCheck check = make_check("API URL consistency", "code-rule",
                                  "QK-CODE-003 — frontend fetch URLs match architecture API surface", 2.0F);
  const auto paths = architecture_api_paths(state::read_output_doc(inputs.root, inputs.slug, "architecture"));
  if (paths.empty()) {
    judge(check, CheckStatus::Warning, 70, gate_detail("gate_detail.api_no_paths"));
    return check;
  }
  const std::vector<std::string> calls = frontend_api_paths(inputs.root);
  if (calls.empty()) {
    judge(check, CheckStatus::Warning, 70, gate_detail("gate_detail.api_no_calls"));
    return check;
  }
  // The frontend's calls are judged against the API; a route the page never
  // calls serves the API's other clients and is no fault of the page.
  std::vector<std::string_view> unknown;
  for (const std::string& call : calls)
    if (std::none_of(paths.begin(), paths.end(), [&](const std::string& path) { return contract::paths_match(path, call); }))
      unknown.push_back(call);
  if (unknown.empty()) {
    judge(check, CheckStatus::Passed, 100,
          gate_detail("gate_detail.api_calls_ok", {std::to_string(calls.size()), std::to_string(paths.size())}));
    return check;
  }
  const std::size_t m = unknown.size();
  unknown.resize(std::min<std::size_t>(m, 5));
  judge(check, CheckStatus::Failed, floored(100 - 15 * static_cast<std::int64_t>(m), 30),
        gate_detail("gate_detail.api_calls_unknown", {std::to_string(m), std::to_string(calls.size()),
                                                      fmt::format("{}", fmt::join(unknown, ", "))}));
  return check;
}

// The route of a PRD page-tree line: after blanks and tree-drawing
// characters, a "/" path whose line does not mention "Home", up to the first blank.
std::optional<std::string_view> page_tree_route(std::string_view line) {
  std::string_view rest = text::trim(line);
  while (true) {
    if (rest.starts_with(' ')) rest.remove_prefix(1);
    else if (rest.starts_with("└") || rest.starts_with("├") || rest.starts_with("─") || rest.starts_with("│"))
      rest.remove_prefix(3);
    else break;
  }
  if (!rest.starts_with('/') || rest.find("Home") != std::string_view::npos) return std::nullopt;
  return first_word(rest);
}

// The first non-empty segment of a route between "/" characters.
std::string_view first_segment(std::string_view route) {
  std::size_t start = 0;
  while (start < route.size()) {
    std::size_t end = route.find('/', start);
    if (end == std::string_view::npos) end = route.size();
    if (end > start) return route.substr(start, end - start);
    start = end + 1;
  }
  return {};
}

QualityCheck alignment_check(const GateInputs& inputs) {
  QualityCheck check = make_check("PRD↔Architecture alignment", "quality",
                                  "PRD page routes have corresponding API endpoints in Architecture", 1.5F);
  const std::string prd = state::read_output_doc(inputs.root, inputs.slug, "prd");
  const std::string architecture = state::read_output_doc(inputs.root, inputs.slug, "architecture");
  if (prd.empty() || architecture.empty()) {
    judge(check, CheckStatus::Warning, 50, gate_detail("gate_detail.align_empty"));
    return check;
  }
  const std::string lowered = text::to_lower_ascii(architecture);
  std::size_t total = 0;
  std::size_t matched = 0;
  for_each_line(prd, [&](std::string_view line) {
    const auto route = page_tree_route(line);
    if (!route || route->find(':') != std::string_view::npos || route->size() < 3) return;
    ++total;
    const std::string_view segment = first_segment(*route);
    if (!segment.empty() && lowered.find(segment) != std::string::npos) ++matched;
  });
  if (total == 0) {
    judge(check, CheckStatus::Passed, 100, gate_detail("gate_detail.align_no_routes"));
    return check;
  }
  const std::size_t pct = matched * 100 / total;
  judge(check, pct >= 70 ? CheckStatus::Passed : CheckStatus::Warning, static_cast<std::uint32_t>(pct),
        gate_detail("gate_detail.align_ratio", {std::to_string(matched), std::to_string(total), std::to_string(pct)}));
  return check;
}

}  // namespace

std::vector<std::string> frontend_api_paths(const fs::path& root) {
  std::vector<std::string> paths;
  for (const auto& call : contract::extract_frontend_calls(root)) add_unique(paths, call.path);
  // The call log the frontend's writes left: each row's `urls`.
  const std::string log = read_or_empty(root / ".tolvar" / "audit" / "frontend-api-calls.jsonl");
  for (const governance::ApiCallRecord& row : governance::read_api_call_records(log))
    for (const std::string& url : row.urls)
      if (url.starts_with('/')) add_unique(paths, url.substr(0, url.find_first_of("?#")));
  return paths;
}

std::vector<QualityCheck> output_surface_checks(const GateInputs& inputs) {
  const auto ui_files = ui_source_files(inputs.root);
  std::vector<QualityCheck> checks;
  checks.push_back(anti_slop_check(inputs.root));
  checks.push_back(design_quality_check(ui_files));
  checks.push_back(typography_check(inputs, ui_files));
  checks.push_back(api_url_check(inputs));
  checks.push_back(alignment_check(inputs));
  return checks;
}

}  // namespace tolvar::agent::quality
