// A corpus index built ahead of time stands in for the first build over the
// files it was built from, and only over those.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "knowledge/bm25.hpp"
#include "knowledge/corpus_walk.hpp"
#include "knowledge/index_binary.hpp"
#include "knowledge/index_build.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::knowledge {
namespace {

namespace fs = std::filesystem;
namespace support = test_support;

// Queries whose rankings a prebuilt index must answer as a fresh build does.
const std::vector<std::string> kQueries = {"retry backoff errors", "install setup", "cursor paging tokens",
                                           "deploy container", "接口错误"};

// One result list per query, in the order of kQueries, so two indexes can be compared with a
// single equality.
std::vector<std::vector<ScoredChunk>> rankings(const SearchIndex& searchable) {
  std::vector<std::vector<ScoredChunk>> out;
  for (const std::string& query : kQueries) out.push_back(score_query(searchable.index, searchable.lookup, query, 5));
  return out;
}

// Looks under the given home for index files. A home where nothing was stored has no such
// directory, and iterating a missing one would throw, hence the early empty result. The iteration
// order is unspecified, so callers check that there is one entry before they take the front.
std::vector<fs::path> stored_indexes(const fs::path& home) {
  std::vector<fs::path> found;
  const fs::path dir = home / ".tolvar" / "kb-index";
  if (!fs::is_directory(dir)) return found;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir))
    if (entry.path().extension() == ".bin") found.push_back(entry.path());
  return found;
}

// A corpus of a few documents outside an empty project, a user's home, and
// whatever this process was offered withdrawn afterwards.
class PrebuiltIndex : public ::testing::Test {
 protected:
  // Members are initialised in declaration order: dir_ comes first because home() builds its path
  // from it. HOME already points into the temporary directory before the body clears the process's
  // indexes.
  PrebuiltIndex() : no_cap_(kMaxFilesVariable, nullptr), home_env_("HOME", home().c_str()) {
    support::write_file(kb() / "guides" / "setup.md", "# Setup\n\n## Install\nRun the installer, then the setup check.\n");
    support::write_file(kb() / "api" / "errors.md",
               "# Errors\n\n## Retries\nRetry with exponential backoff on errors.\n\n## 接口\n接口错误处理。\n");
    support::write_file(kb() / "api" / "paging.md", "# Paging\n\n## Cursors\nCursor paging hands out opaque tokens.\n");
    support::write_file(kb() / "ops" / "deploy.md", "# Deploy\n\n## Containers\nDeploy each container with its health check.\n");
    fs::create_directories(project());
    fs::create_directories(home());
    forget_process_indexes();
  }
  // The body runs before the members are destroyed, so the offer and the process's indexes are
  // dropped while HOME still points at the temporary home.
  ~PrebuiltIndex() override {
    offer_prebuilt_corpus_index({});
    forget_process_indexes();
  }

  fs::path home() const { return dir_.path() / "home"; }
  fs::path project() const { return dir_.path() / "project"; }
  fs::path kb() const { return dir_.path() / "kb"; }

  // The corpus part as a first retrieval of a new process meets it.
  std::shared_ptr<const SearchIndex> first_retrieval() const {
    // Without this, an index still held by the process could answer, and the origin would say
    // nothing about the offered or stored one.
    forget_process_indexes();
    return shared_bm25_index(project(), {kb()});
  }

  // The rankings of an index built from the documents as they are now, with
  // nothing offered and nothing stored, in a home of its own.
  std::vector<std::vector<ScoredChunk>> fresh_rankings() const {
    const fs::path other_home = dir_.path() / "fresh-home";
    // Starting from an empty home keeps an index stored by an earlier call from being read in
    // place of a build.
    fs::remove_all(other_home);
    fs::create_directories(other_home);
    const support::ScopedEnv home_env("HOME", other_home.c_str());
    // The offer stays withdrawn after this returns, unlike HOME, which the scope restores. A later
    // retrieval in the same test can therefore take its index from the test's own home but not
    // from the offer.
    offer_prebuilt_corpus_index({});
    const std::shared_ptr<const SearchIndex> fresh = first_retrieval();
    // Guards the comparison itself: rankings taken from a stored or prebuilt index would not be an
    // independent reference.
    EXPECT_EQ(fresh->corpus.origin, PartOrigin::Built);
    return rankings(*fresh);
  }

 private:
  support::TempDir dir_;
  support::ScopedEnv no_cap_;
  support::ScopedEnv home_env_;
};

TEST_F(PrebuiltIndex, AnUnchangedCorpusTakesItInsteadOfBuildingAndRanksAsABuildWould) {
  const std::optional<BuiltCorpusPart> prebuilt = build_corpus_part(kb());
  ASSERT_TRUE(prebuilt);
  offer_prebuilt_corpus_index({prebuilt->signature, prebuilt->bytes});

  const std::shared_ptr<const SearchIndex> taken = first_retrieval();
  EXPECT_EQ(taken->corpus.origin, PartOrigin::Prebuilt);
  EXPECT_EQ(taken->corpus.signature, prebuilt->signature);
  // Stored as it came, for the next process to read.
  const std::vector<fs::path> stored = stored_indexes(home());
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(support::read_file(stored.front()), prebuilt->bytes);
  // replace_extension changes the path in place, so it works on a copy and leaves the list of
  // stored files as it was.
  fs::path signature_file = stored.front();
  EXPECT_EQ(support::read_file(signature_file.replace_extension(".sig")), prebuilt->signature);

  const std::vector<std::vector<ScoredChunk>> ranked = rankings(*taken);
  // Two sets of empty rankings would also compare equal, so each query must find something first.
  for (const std::vector<ScoredChunk>& one : ranked) EXPECT_FALSE(one.empty());
  EXPECT_EQ(ranked, fresh_rankings());

  // The next process reads the stored copy.
  EXPECT_EQ(first_retrieval()->corpus.origin, PartOrigin::Stored);
}

// What the user did to the staged corpus: the document written, a word only
// it holds, and where the word must be found.
struct UserEdit {
  const char* name;
  const char* document;
  const char* text;
  const char* word;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the readable name with a
// failing parameter.
void PrintTo(const UserEdit& edit, std::ostream* out) { *out << edit.name; }

class EditedCorpus : public PrebuiltIndex, public ::testing::WithParamInterface<UserEdit> {};

// The offer carries the signature of the corpus before the edit, and the edit is written before
// the first retrieval. The signatures then differ, which must lead to a build over the edited
// files.
TEST_P(EditedCorpus, IsIndexedAgainAndTheEditFound) {
  const std::optional<BuiltCorpusPart> prebuilt = build_corpus_part(kb());
  ASSERT_TRUE(prebuilt);
  offer_prebuilt_corpus_index({prebuilt->signature, prebuilt->bytes});
  const UserEdit& edit = GetParam();
  support::write_file(kb() / edit.document, edit.text);

  const std::shared_ptr<const SearchIndex> built = first_retrieval();
  EXPECT_EQ(built->corpus.origin, PartOrigin::Built);
  EXPECT_NE(built->corpus.signature, prebuilt->signature);
  const std::vector<ScoredChunk> hits = score_query(built->index, built->lookup, edit.word, 3);
  ASSERT_FALSE(hits.empty());
  // A hit names its chunk by position in index.chunks; the path found there must be the edited
  // document, relative to the corpus root.
  EXPECT_EQ(built->index.chunks[hits.front().chunk].meta.path, edit.document);
  EXPECT_EQ(rankings(*built), fresh_rankings());
}

// One case changes a file that was already indexed, the other adds a path. Test names may hold
// only letters, digits and underscores, so the suffix is the case number, as in "Case0", and not
// the description.
INSTANTIATE_TEST_SUITE_P(
    Edits, EditedCorpus,
    ::testing::Values(UserEdit{"a shipped document rewritten", "api/paging.md",
                               "# Paging\n\n## Cursors\nKeyset pagination with a zephyrine marker.\n", "zephyrine"},
                      UserEdit{"a document added", "ops/zz-rollback.md",
                               "# Rollback\n\n## Steps\nA quillwort rollback plan.\n", "quillwort"}),
    [](const ::testing::TestParamInfo<UserEdit>& info) { return "Case" + std::to_string(info.index); });

struct Damage {
  const char* name;
  // A plain function pointer is enough because the lambdas below capture nothing. The bytes are
  // passed by value, so the prebuilt original stays intact for later comparison.
  std::string (*apply)(std::string bytes);
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

class DamagedPrebuiltIndex : public PrebuiltIndex, public ::testing::WithParamInterface<Damage> {};

// The signature offered is the right one for the corpus, so only the condition of the bytes can
// cause the refusal.
TEST_P(DamagedPrebuiltIndex, IsRefusedAndTheCorpusBuilt) {
  const std::optional<BuiltCorpusPart> prebuilt = build_corpus_part(kb());
  ASSERT_TRUE(prebuilt);
  const std::string damaged = GetParam().apply(prebuilt->bytes);
  // Makes sure the damage took effect; setting a byte to the value it already had would leave a
  // valid index.
  ASSERT_NE(damaged, prebuilt->bytes);
  offer_prebuilt_corpus_index({prebuilt->signature, damaged});

  const std::shared_ptr<const SearchIndex> built = first_retrieval();
  EXPECT_EQ(built->corpus.origin, PartOrigin::Built);
  const std::vector<fs::path> stored = stored_indexes(home());
  ASSERT_EQ(stored.size(), 1u);
  // This equality also needs the build to be repeatable: two builds over the same files must give
  // identical bytes.
  EXPECT_EQ(support::read_file(stored.front()), prebuilt->bytes);  // the build's own, not the damaged one
  EXPECT_EQ(rankings(*built), fresh_rankings());
}

// Two cases keep the length and change one byte, two shorten the data and one lengthens it, so a
// check of length alone or of the opening bytes alone would not pass them all.
INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedPrebuiltIndex,
    ::testing::Values(Damage{"a byte of the postings flipped",
                             [](std::string b) {
                               // The exclusive or flips a single bit, so the byte changes whatever
                               // its value was. The operation promotes to int, hence the cast
                               // back.
                               b[b.size() - 3] = static_cast<char>(b[b.size() - 3] ^ 0x40);
                               return b;
                             }},
                      Damage{"cut short", [](std::string b) { return b.substr(0, b.size() / 2); }},
                      Damage{"one byte missing", [](std::string b) { return b.substr(0, b.size() - 1); }},
                      Damage{"another magic",
                             [](std::string b) {
                               b[0] = 'X';
                               return b;
                             }},
                      Damage{"a byte too many", [](std::string b) { return b + '\0'; }}),
    [](const ::testing::TestParamInfo<Damage>& info) { return "Case" + std::to_string(info.index); });

}  // namespace
}  // namespace tolvar::knowledge
