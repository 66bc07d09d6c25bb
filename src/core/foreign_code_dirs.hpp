#pragma once

// The folders that never hold the project's own code: installed
// dependencies and virtual environments, build and tool output, caches and
// version-control stores. Every walk that looks for the project's own code
// (the real-source walk, the security scan, the secret check, the test
// surface, the route and call extractors, adoption and the repository map)
// passes them over, so a checked-in `venv/` or `node_modules/` is never
// counted, scanned or blamed as the project's work. A walk may pass over
// more; it never enters fewer.
//
// tolvar's own outputs are never the project's code either: its state
// (`.tolvar/`), its run documents (`output/`) and its release bundle
// (`release/`, which holds rendered pages and the proof pack). Counting them
// would let a re-check of an empty project find "source" in what tolvar
// wrote about it.

#include <array>
#include <filesystem>
#include <string_view>

namespace tolvar::files {

// Exact, case-sensitive folder names.
inline constexpr std::array<std::string_view, 40> kForeignCodeDirNames = {
    // installed dependencies and environments
    "node_modules", "bower_components", "jspm_packages", "vendor", "venv", ".venv", "virtualenv", "site-packages",
    "dist-packages", "__pypackages__", ".tox", ".nox", ".eggs", "Pods", ".bundle", ".pnpm-store", ".yarn",
    // build and tool output
    "build", "dist", "out", "target", "coverage", ".next", ".nuxt", ".svelte-kit", ".output", ".vercel", ".astro",
    ".turbo", ".nyc_output",
    // caches
    "__pycache__", ".mypy_cache", ".pytest_cache", ".ruff_cache", ".parcel-cache", ".gradle", ".cache",
    // version control
    ".git", ".hg", ".svn",
};

// The folders tolvar writes into a project, exact and case-sensitive.
inline constexpr std::array<std::string_view, 3> kOwnOutputDirNames = {".tolvar", "output", "release"};

// Whether a folder of this name is one of tolvar's own outputs.
bool is_own_output_dir_name(std::string_view name);

// Whether a folder of this name is never the project's own code: a foreign
// code folder or one of tolvar's outputs.
bool is_foreign_code_dir_name(std::string_view name);

// The same, and also a folder that holds a virtual environment under any
// name (it has a `pyvenv.cfg`), e.g. `env/` or `.env3/`. `name` is the last
// component of `dir`, as the walk read it.
bool is_foreign_code_dir(const std::filesystem::path& dir, std::string_view name);

}  // namespace tolvar::files
