#pragma once

// A symbol of the repository map, spelled as one call in expectation tables.

#include <cstdint>
#include <string>
#include <utility>

#include "knowledge/repo_map.hpp"

namespace tolvar::test_support {

inline knowledge::RepoSymbol sym(std::string name, std::string signature, std::uint64_t line, bool exported,
                                 knowledge::SymbolKind kind) {
  return knowledge::RepoSymbol{std::move(name), std::move(signature), line, exported, kind};
}

}  // namespace tolvar::test_support
