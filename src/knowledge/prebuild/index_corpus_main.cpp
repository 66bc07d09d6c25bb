// Builds the corpus part's keyword index over a knowledge folder ahead of
// time, as a first retrieval over that folder would, and writes its stored
// form and its files' signature:
//
//   tolvar_index_corpus <corpus folder> <index file> <signature file>
//
// A file whose bytes would not change is left untouched, so what is built
// from it is not built again.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "knowledge/index_build.hpp"

namespace {

namespace fs = std::filesystem;

std::optional<std::string> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_if_changed(const fs::path& path, std::string_view bytes) {
  if (read_all(path) == bytes) return true;
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) return false;
  }
  std::error_code ec;
  fs::rename(temporary, path, ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <corpus folder> <index file> <signature file>\n", argc > 0 ? argv[0] : "index");
    return 2;
  }
  const fs::path corpus = argv[1];
  std::error_code ec;
  if (!fs::is_directory(corpus, ec)) {
    std::fprintf(stderr, "%s: not a folder\n", corpus.c_str());
    return 1;
  }
  const std::optional<tolvar::knowledge::BuiltCorpusPart> built = tolvar::knowledge::build_corpus_part(corpus);
  if (!built) {
    std::fprintf(stderr, "%s: the files' signature could not be taken\n", corpus.c_str());
    return 1;
  }
  // The index first: a signature is never left beside an index it does not describe.
  for (const auto& [path, bytes] : {std::pair<fs::path, std::string_view>{argv[2], built->bytes},
                                    std::pair<fs::path, std::string_view>{argv[3], built->signature}}) {
    if (!write_if_changed(path, bytes)) {
      std::fprintf(stderr, "%s: could not be written\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
