#include "agent/team/coach.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "core/atomic_write.hpp"
#include "core/error.hpp"

namespace tolvar::agent::team {

namespace fs = std::filesystem;

std::string render_coach_file(const state::RunContext& runner, state::Phase phase) {
  const std::string_view name = state::phase_name(phase);
  // The phase's role, task, knowledge and tool sections join this text when
  // the team subsystem grows them.
  const std::string text = fmt::format("# Tolvar coach — phase `{}`\n", name);
  const fs::path dir = runner.project_root / ".tolvar" / "coach";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw Error(fmt::format("create {}: {}", dir.string(), ec.message()));
  const std::string file = fmt::format("{}.md", name);
  write_atomic(dir / file, text);
  write_atomic(dir / "CURRENT.md",
               fmt::format("<!-- Symlink-equivalent: the active phase is `{}`. See {}. -->\n{}", name, file, text));
  return text;
}

}  // namespace tolvar::agent::team
