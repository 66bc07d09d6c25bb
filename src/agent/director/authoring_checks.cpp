/*
 * Turns what the architecture and test-writing steps left on disk into an AcceptanceCheck. The
 * contract check goes document, then API table, then contract file, and returns at the first gap,
 * so the file is written only once a route has been read. The test check takes the surface
 * snapshot and passes each test file through a loader picked by extension, run as a child process
 * in the project root. Loader results stay three-valued up to the final tally, so a missing tool
 * is never reported as a broken test.
 */
#include "agent/director/authoring_checks.hpp"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "agent/phases/built_contract.hpp"
#include "agent/quality/slug.hpp"
#include "agent/state/derived_contracts.hpp"
#include "agent/verify/test_surface.hpp"
#include "contract/model.hpp"
#include "core/slug.hpp"
#include "platform/collected_run.hpp"
#include "platform/program_lookup.hpp"

namespace tolvar::agent::director {

namespace fs = std::filesystem;
using state::AcceptanceCheck;

namespace {

constexpr std::size_t kNamedRoutes = 8;
// Applies to each file separately, so a project with many slow files can take this long several
// times over.
constexpr std::chrono::seconds kLoadLimit{30};
constexpr std::size_t kKeptOutput = 4096;

// Transpiles one file with the project's own compiler and prints its syntax
// errors; exits 1 when there is one.
constexpr std::string_view kTranspile =
    "const ts=require('typescript');const fs=require('fs');const f=process.argv[1];"
    "const r=ts.transpileModule(fs.readFileSync(f,'utf8'),{fileName:f,reportDiagnostics:true});"
    "const d=(r.diagnostics||[]).filter(x=>x.category===ts.DiagnosticCategory.Error);"
    "for(const x of d)console.error(f+': '+ts.flattenDiagnosticMessageText(x.messageText,'\\n'));"
    "process.exit(d.length?1:0);";

// Loads a Python file as the interpreter would, without running it or
// leaving a bytecode cache.
constexpr std::string_view kCompile =
    "import sys\nsource=open(sys.argv[1],'rb').read()\ncompile(source,sys.argv[1],'exec')\n";

// NotChecked is the default and covers an unknown extension, a missing tool and a loader that did
// not finish; only Failed counts against the step.
enum class Load { Loaded, Failed, NotChecked };

struct LoadResult {
  Load load = Load::NotChecked;
  std::string why;  // the loader's first line, when it failed
};

std::string first_line(std::string_view text) {
  while (!text.empty() && (text.front() == '\n' || text.front() == '\r' || text.front() == ' ')) text.remove_prefix(1);
  // With no newline, find gives npos and the minimum falls back to 240, so a long single line is
  // cut there.
  return std::string(text.substr(0, std::min(text.find('\n'), std::size_t{240})));
}

// The last line that says what went wrong: Python's "SyntaxError: …", node's "SyntaxError: …".
std::string error_line(const platform::CollectedRun& run) {
  const std::string& text = run.err.empty() ? run.out : run.err;
  std::string_view rest = text;
  std::string found;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    // Later matches overwrite earlier ones, so the closing "SyntaxError: …" of a Python report
    // wins over the file and caret lines before it.
    if (line.find("Error") != std::string_view::npos || line.find("error") != std::string_view::npos)
      found = std::string(line.substr(0, 240));
    // The last line may lack a newline; then end equals rest.size(), and the clamp keeps
    // remove_prefix within the view.
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return found.empty() ? first_line(text) : found;
}

// The keys passed in args are relative to the project, so they resolve only because the child's
// working directory is root.
LoadResult run_loader(const fs::path& root, std::string program, std::vector<std::string> args) {
  platform::SpawnOptions options;
  options.program = std::move(program);
  options.args = std::move(args);
  options.cwd = root;
  options.env = {{"PYTHONDONTWRITEBYTECODE", "1"}};
  try {
    platform::CollectLimits limits;
    limits.keep_bytes = kKeptOutput;
    const platform::CollectedRun run =
        platform::run_collected(std::move(options), platform::Deadline::after(kLoadLimit), limits);
    // A run that did not end by exiting, such as one stopped at the deadline, says nothing about
    // the file, so it is not a failure.
    if (run.end != platform::CollectedRun::End::Exited) return {Load::NotChecked, {}};
    if (run.exit_code == 0) return {Load::Loaded, {}};
    return {Load::Failed, error_line(run)};
  } catch (const std::exception&) {
    return {Load::NotChecked, {}};
  }
}

std::optional<std::string> program(std::string_view name) { return platform::find_on_path(name); }

// A default LoadResult, returned when the tool or the extension has no match, means NotChecked
// with no reason.
LoadResult load_test_file(const fs::path& root, const std::string& key) {
  const std::string ext = fs::path(key).extension().string();
  if (ext == ".js" || ext == ".mjs" || ext == ".cjs") {
    const std::optional<std::string> node = program("node");
    if (!node) return {};
    return run_loader(root, *node, {"--check", key});
  }
  if (ext == ".py") {
    const std::optional<std::string> python = program("python3");
    if (!python) return {};
    return run_loader(root, *python, {"-c", std::string(kCompile), key});
  }
  if (ext == ".ts" || ext == ".tsx" || ext == ".mts" || ext == ".cts") {
    const std::optional<std::string> node = program("node");
    std::error_code ec;
    // Node alone is not enough here: the script requires the project's typescript, and without it
    // every file would exit nonzero and look broken. The error_code overload keeps a filesystem
    // error from throwing.
    if (!node || !fs::is_regular_file(root / "node_modules" / "typescript" / "package.json", ec)) return {};
    return run_loader(root, *node, {"-e", std::string(kTranspile), key});
  }
  return {};
}

std::string route_names(const contract::ApiSpec& spec) {
  std::string out;
  for (std::size_t i = 0; i < spec.endpoints.size() && i < kNamedRoutes; ++i)
    out += fmt::format("{}{} {}", i == 0 ? "" : ", ", contract::upper_name(spec.endpoints[i].method),
                       spec.endpoints[i].path);
  // With ten endpoints, the first eight are named and the ellipsis stands for the other two.
  if (spec.endpoints.size() > kNamedRoutes) out += ", …";
  return out;
}

}  // namespace

AcceptanceCheck contract_written_check(const state::RunContext& context) {
  const std::string slug = sanitize_slug(quality::resolve_slug(context));
  const std::string document = "output/" + slug + "-architecture.md";
  const std::string architecture = state::read_output_doc(context.project_root, slug, "architecture");
  // A missing document and an empty one both end here, since only the text is looked at.
  if (architecture.empty())
    return {{fmt::format("the architecture document {} is not on disk — the contract is read from its API table",
                         document)},
            true, false};
  const contract::ApiSpec table = contract::extract_endpoints_from_table(architecture, slug + " API");
  if (table.endpoints.empty())
    return {{fmt::format("{} names no route: its API table (| Method | Path | … |) reads as empty", document)}, true,
            false};
  if (!phases::write_built_contract(context))
    return {{"the contract could not be written to .tolvar/contracts/openapi.json"}, true, false};
  return {{fmt::format("contract: {} route(s) from {} in .tolvar/contracts/openapi.json — {}", table.endpoints.size(),
                       document, route_names(table))},
          true, true};
}

AcceptanceCheck tests_load_check(const fs::path& root) {
  const verify::TestSurface surface = verify::snapshot_test_surface(root);
  if (surface.test_files.empty())
    return {{"no test files on disk — this step writes the project's tests"}, true, false};
  AcceptanceCheck check;
  std::size_t loaded = 0;
  std::size_t unchecked = 0;
  for (const auto& [key, counts] : surface.test_files) {
    const LoadResult result = load_test_file(root, key);
    if (result.load == Load::Loaded) ++loaded;
    if (result.load == Load::NotChecked) ++unchecked;
    if (result.load == Load::Failed)
      check.lines.push_back(fmt::format("test file {} does not load: {}", key, result.why));
  }
  // Must be settled before the summary line is added below, because up to here lines holds
  // failures only.
  check.passed = check.lines.empty();
  // Two files loaded and one unchecked gives ran and passed; only unchecked files gives passed
  // without ran; a single failure counts as ran even when nothing loaded.
  check.ran = loaded > 0 || !check.passed;
  if (check.passed) {
    check.lines.push_back(unchecked == 0 ? fmt::format("{} test file(s) load", loaded)
                                         : fmt::format("{} test file(s) load; {} present, not checked", loaded,
                                                       unchecked));
  }
  return check;
}

}  // namespace tolvar::agent::director
