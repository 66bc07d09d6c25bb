#include <string_view>

#include "app/knowledge/bundle.hpp"

// The archive of the repository's `knowledge/` folder, linked in by the build.
extern "C" const char tolvar_knowledge_tar_begin[];
extern "C" const char tolvar_knowledge_tar_end[];

namespace tolvar::app::knowledge {

const BundleDir& embedded_knowledge_tree() {
  static const BundleDir tree = tree_from_tar(std::string_view(
      tolvar_knowledge_tar_begin, static_cast<std::size_t>(tolvar_knowledge_tar_end - tolvar_knowledge_tar_begin)));
  return tree;
}

}  // namespace tolvar::app::knowledge
