/*
 * Runs the adopt scan and later refreshes the contract it derived. One AdoptReport travels through
 * the steps of adopt_project, and each adds its findings, its written files or a note on why it
 * was skipped. The brief and the record are made from that report, so they come after the steps
 * that fill it. refresh_adopted_contract repeats only the contract part, and first checks that the
 * stored contract is absent or carries the adopted title.
 */
#include "agent/adopt/scan.hpp"

#include <algorithm>
#include <limits>

#include "agent/adopt/adopted_contract.hpp"
#include "agent/adopt/brief.hpp"
#include "agent/adopt/detect.hpp"
#include "agent/adopt/dev_server.hpp"
#include "agent/adopt/safe_write.hpp"
#include "agent/adopt/source_index.hpp"
#include "agent/adopt/source_walk.hpp"
#include "contract/backend_routes.hpp"
#include "contract/frontend_calls.hpp"
#include "contract/openapi.hpp"
#include "core/json/reader.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "knowledge/chunking.hpp"
#include "knowledge/index_records.hpp"

namespace tolvar::agent::adopt {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoManifestNote =
    "no recognised manifest (Cargo.toml / package.json / pyproject.toml / go.mod / deno.json) — stack detection "
    "skipped; commands will be empty";
constexpr std::string_view kNoSourceNote = "no indexable source files found — project-source index skipped";
constexpr std::string_view kNoRoutesNote =
    "no served backend routes found in source — adopted contract baseline is empty";
constexpr std::string_view kSourceIndexArtifact = ".tolvar/project-source-index/source.bin";
constexpr std::string_view kContractDir = ".tolvar/contracts";

// Saturates instead of wrapping: 4294967296 becomes 4294967295, where a plain cast would give 0.
std::uint32_t clamp_u32(std::size_t n) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

// `path` relative to `root` with "/" separators; the whole path when it
// does not lie under the root.
std::string project_relative(const fs::path& root, const fs::path& path) {
  const std::string& root_text = root.native();
  const std::string& text = path.native();
  std::string rel = text;
  if (!root_text.empty() && text.starts_with(root_text)) {
    // With root "/w/app" the path "/w/app/src/a.ts" leaves "/src/a.ts", and the loop below then
    // drops the slash to give "src/a.ts". A root written with a trailing slash ends in the same
    // result.
    rel = text.substr(root_text.size());
    while (rel.starts_with('/')) rel.erase(0, 1);
  }
  std::replace(rel.begin(), rel.end(), '\\', '/');
  return rel;
}

// The dev server is looked for whatever the stack turns out to be, so a report can name a server
// and still carry the note that no manifest was found.
void detect_project(const fs::path& root, AdoptReport& report) {
  const ProjectStack stack = detect_stack(root);
  report.stack = std::string(stack_word(stack));
  if (const auto commands = detect_commands(stack, root))
    for (const ProjectCommand& c : *commands) report.commands.push_back(DetectedCommand{c.name, command_line(c)});
  if (const std::optional<DevServer> server = detect_frontend_dir(root)) report.dev_server = server->label;
  if (stack == ProjectStack::None) report.notes.emplace_back(kNoManifestNote);
}

// The text of one candidate file; none when it is too large, unreadable,
// not UTF-8 or blank.
std::optional<std::string> read_source_text(const fs::path& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  // Keeps a huge file from being loaded at all. On error file_size returns the largest possible
  // number, so `ec` is tested first; a file whose size is unknown is left for the read to judge.
  // Exactly 524288 bytes still passes.
  if (!ec && size > kMaxSourceFileBytes) return std::nullopt;
  // The walk lists no links, but a file may have been swapped for one since, so the read refuses
  // them again.
  files::RegularFileRead read = files::read_regular_file(path, files::LinkPolicy::Refuse);
  // The size may have grown since it was looked up.
  if (read.outcome != files::ReadOutcome::Read || read.bytes.size() > kMaxSourceFileBytes) return std::nullopt;
  if (!text::is_valid_utf8(read.bytes) || text::trim(read.bytes).empty()) return std::nullopt;
  return std::move(read.bytes);
}

void index_sources(const fs::path& root, const AdoptScanOptions& options, AdoptReport& report) {
  std::vector<fs::path> candidates;
  collect_source_files(root, candidates, 0, adopt_file_limit());
  // The limit was applied during the walk, so files dropped here have already used up places: 4000
  // collected with 30 dropped leaves 3970, and no others are fetched to fill the gap.
  if (options.not_project_source) {
    std::erase_if(candidates,
                  [&](const fs::path& path) { return options.not_project_source(project_relative(root, path)); });
  }

  std::vector<knowledge::Chunk> chunks;
  std::size_t indexed_files = 0;
  for (const fs::path& path : candidates) {
    const std::optional<std::string> text = read_source_text(path);
    if (!text) continue;
    std::vector<knowledge::Chunk> cut = knowledge::chunk_knowledge_file(project_relative(root, path), *text);
    // A file that yields no chunk is not counted, so the reported number is of files that are
    // really in the index.
    if (cut.empty()) continue;
    ++indexed_files;
    std::move(cut.begin(), cut.end(), std::back_inserter(chunks));
  }
  if (chunks.empty()) {
    report.notes.emplace_back(kNoSourceNote);
    return;
  }
  // Taken now because the next line moves the chunks away.
  const std::size_t chunk_count = chunks.size();
  const knowledge::Bm25Index index = knowledge::build_index_from_chunks(std::move(chunks));
  if (const std::optional<std::string> error = save_source_index(root, index)) {
    report.notes.push_back("source indexing skipped: " + *error);
    return;
  }
  // Artifact and counts are set only once the index is on disk; after a failed save the report has
  // the note alone.
  report.artifacts.emplace_back(kSourceIndexArtifact);
  report.indexed_files = clamp_u32(indexed_files);
  report.indexed_chunks = clamp_u32(chunk_count);
}

// A failed contract write is left out of the artifacts without a note.
void write_contract_file(const fs::path& root, std::string_view name, const std::string& text, AdoptReport& report) {
  const fs::path relative = fs::path(kContractDir) / name;
  // An empty error code means success, hence the negation.
  if (!write_file_below(root, relative, text)) report.artifacts.push_back(relative.generic_string());
}

void derive_contract(const fs::path& root, AdoptReport& report) {
  const std::vector<contract::BackendRoute> routes = contract::extract_backend_routes(root);
  // Filled before the early return below, so the frontend's unanswered calls are reported even
  // when the backend serves no route at all.
  report.api_gaps = unserved_calls(contract::extract_frontend_calls(root), routes);
  const contract::ApiSpec spec = adopted_contract(routes);
  if (spec.endpoints.empty()) {
    report.notes.emplace_back(kNoRoutesNote);
    return;
  }
  report.api_endpoints = clamp_u32(spec.endpoints.size());
  (void)create_dirs_below(root, fs::path(kContractDir));
  // The write does not create its directory. If the step above could not make it, both writes fail
  // and neither file joins the artifacts, while the endpoint count stays in the report.
  write_contract_file(root, "openapi.json", contract::render_openapi_json(spec), report);
  write_contract_file(root, "openapi.yaml", contract::render_openapi_yaml(spec), report);
}

void write_brief(const fs::path& root, AdoptReport& report) {
  const BriefWrite brief = render_brownfield_brief(root, report);
  // `text` has two meanings: the artifact's name when the brief was written, the reason when it
  // was not.
  if (brief.written) report.artifacts.push_back(brief.text);
  else report.notes.push_back("boundary doc skipped: " + brief.text);
}

// Whether the stored contract is missing or is the one adoption derived.
bool contract_is_adopted(const fs::path& root) {
  const fs::path stored = root / kContractDir / "openapi.json";
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling link counts as present. The read below
  // then refuses it and the answer is false, which leaves the link alone.
  if (!fs::exists(fs::symlink_status(stored, ec))) return true;
  const files::RegularFileRead read = files::read_regular_file(stored, files::LinkPolicy::Refuse);
  // From here on, doubt means false: a contract that cannot be read or parsed is not known to be
  // adoption's, so it must not be replaced.
  if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) return false;
  const std::optional<json::Value> parsed = json::parse_value(read.bytes);
  if (!parsed || !parsed->is_object()) return false;
  const auto info = parsed->find("info");
  if (info == parsed->end() || !info->is_object()) return false;
  const auto title = info->find("title");
  // The title is the only mark of origin. Changing kAdoptedContractTitle would make contracts
  // stored under the old title look like the project's own, and they would no longer be refreshed.
  return title != info->end() && title->is_string() && title->get<std::string>() == kAdoptedContractTitle;
}

}  // namespace

// openapi.json alone decides whether the contract may be replaced; openapi.yaml is then rewritten
// along with it.
std::optional<std::size_t> refresh_adopted_contract(const fs::path& root) {
  if (!is_adopted(root) || !contract_is_adopted(root)) return std::nullopt;
  const contract::ApiSpec spec = adopted_contract(contract::extract_backend_routes(root));
  // When no route is found the stored contract stays as it is rather than being emptied.
  if (spec.endpoints.empty()) return std::nullopt;
  (void)create_dirs_below(root, fs::path(kContractDir));
  // A throwaway report: write_contract_file tells of success only through the artifacts, so they
  // are collected here and just checked for emptiness.
  AdoptReport written;
  write_contract_file(root, "openapi.json", contract::render_openapi_json(spec), written);
  write_contract_file(root, "openapi.yaml", contract::render_openapi_yaml(spec), written);
  // One written file is enough for a count; none is returned when both writes failed.
  if (written.artifacts.empty()) return std::nullopt;
  return spec.endpoints.size();
}

AdoptReport adopt_project(const fs::path& root, const AdoptScanOptions& options) {
  AdoptReport report;
  detect_project(root, report);
  index_sources(root, options, report);
  derive_contract(root, report);
  report.mode = "brownfield";
  // Mode and time are set before the brief is rendered from the report. The record is saved last
  // so that it also holds the brief's artifact or note.
  report.adopted_at = timefmt::utc_now();
  write_brief(root, report);
  save_adopt_report(root, report);
  return report;
}

}  // namespace tolvar::agent::adopt
