#include <string_view>

#include "app/knowledge/bundle.hpp"

// The archive of the repository's `knowledge/` folder, linked in by the build.
extern "C" const char tolvar_knowledge_tar_begin[];
extern "C" const char tolvar_knowledge_tar_end[];

// The corpus's keyword index and its files' signature, built with the program.
extern "C" const char tolvar_corpus_index_bin_begin[];
extern "C" const char tolvar_corpus_index_bin_end[];
extern "C" const char tolvar_corpus_index_sig_begin[];
extern "C" const char tolvar_corpus_index_sig_end[];

namespace tolvar::app::knowledge {

const BundleDir& embedded_knowledge_tree() {
  static const BundleDir tree = tree_from_tar(std::string_view(
      tolvar_knowledge_tar_begin, static_cast<std::size_t>(tolvar_knowledge_tar_end - tolvar_knowledge_tar_begin)));
  return tree;
}

tolvar::knowledge::PrebuiltCorpusIndex embedded_corpus_index() {
  return {std::string_view(tolvar_corpus_index_sig_begin,
                           static_cast<std::size_t>(tolvar_corpus_index_sig_end - tolvar_corpus_index_sig_begin)),
          std::string_view(tolvar_corpus_index_bin_begin,
                           static_cast<std::size_t>(tolvar_corpus_index_bin_end - tolvar_corpus_index_bin_begin))};
}

}  // namespace tolvar::app::knowledge
