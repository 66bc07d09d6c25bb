/*
 * Loads and saves the plan as JSON under the project root. Loading answers none for an absent,
 * unreadable or ill-formed file, while a failed save throws. load_plan decodes through
 * parse_plan_text, and save_plan writes exactly what render_plan returns.
 */
#include "agent/plan/plan_file.hpp"

#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "core/atomic_write.hpp"
#include "core/error.hpp"
#include "core/json/writer.hpp"
#include "core/text.hpp"

namespace tolvar::agent::plan {

namespace {

// One save at a time in this process: a save renders, writes and renames as a
// unit, so two threads never interleave their writes of the same file.
std::mutex& save_mutex() {
  static std::mutex m;
  return m;
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // The extra parentheses keep this from being parsed as a function declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

std::filesystem::path plan_file_path(const std::filesystem::path& root) { return root / ".tolvar" / "plan.json"; }

std::optional<Plan> parse_plan_text(std::string_view text) {
  if (!text::is_valid_utf8(text)) return std::nullopt;
  try {
    return json::read_document<Plan>(text);
  } catch (const json::JsonError&) {
    return std::nullopt;
  }
}

std::optional<Plan> load_plan(const std::filesystem::path& root) {
  const std::filesystem::path path = plan_file_path(root);
  std::error_code ec;
  // The error_code overload does not throw on a failed lookup; a directory of that name also gives
  // none.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  const std::optional<std::string> bytes = read_file(path);
  if (!bytes) return std::nullopt;
  return parse_plan_text(*bytes);
}

std::string render_plan(const Plan& plan) { return json::write_pretty(plan); }

std::filesystem::path save_plan(const std::filesystem::path& root, const Plan& plan) {
  const std::filesystem::path dir = root / ".tolvar";
  const std::filesystem::path path = dir / "plan.json";
  // Rendered before the lock is taken, so other savers wait only for the directory and file work.
  const std::string bytes = render_plan(plan);
  std::lock_guard lock(save_mutex());
  std::error_code ec;
  // A directory that already exists is not an error here.
  std::filesystem::create_directories(dir, ec);
  if (ec) throw Error(fmt::format("failed to create {}", dir.string()), {ec.message()});
  write_atomic(path, bytes);
  return path;
}

}  // namespace tolvar::agent::plan
