#pragma once

// The signature outline of a project's source files, ranked. The repository
// scanner comes with the knowledge subsystem; until then the map is empty.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace tolvar::knowledge {

struct RepoSymbol {
  std::string kind;  // fn, class, enum, interface, type, const, def
  std::string signature;
  std::size_t line = 0;
};

struct RepoFile {
  std::string path;
  std::vector<RepoSymbol> symbols;
};

std::vector<RepoFile> build_repo_map(const std::filesystem::path& root);

}  // namespace tolvar::knowledge
