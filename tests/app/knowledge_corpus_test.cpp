// The carried knowledge corpus against the program's own rules: the secret
// detector of the governance floor finds nothing in any document, and
// `tolvar init` copies the documents it names byte for byte.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands/init.hpp"
#include "governance/secrets.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_lang.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::app::commands {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;

const fs::path& corpus_root() {
  static const fs::path root = fs::path(TOLVAR_SOURCE_DIR) / "knowledge";
  return root;
}

// The corpus files the build carries (dotted names are left out), relative to its root.
std::vector<std::string> carried_files() {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(corpus_root())) {
    const std::string rel = fs::relative(entry.path(), corpus_root()).generic_string();
    const bool dotted = rel.front() == '.' || rel.find("/.") != std::string::npos;
    if (entry.is_regular_file() && !dotted) files.push_back(rel);
  }
  return files;
}

TEST(KnowledgeCorpus, TheSecretDetectorFindsNothingInAnyDocument) {
  const std::vector<std::string> files = carried_files();
  ASSERT_FALSE(files.empty());
  for (const std::string& rel : files) {
    const std::string text = read_file(corpus_root() / rel);
    const governance::Decision finding = governance::detect_secrets("knowledge/" + rel, text);
    EXPECT_FALSE(finding.fired) << rel << ": " << finding.clause << " " << finding.message;
  }
}

// The detector this relies on does fire on a document that holds a key.
TEST(KnowledgeCorpus, TheSecretDetectorWouldFireOnACorpusDocument) {
  const std::string leaked = "# Payments\r\n\r\n```js\r\nconst stripe = new Stripe(\"sk_live_" + std::string("4eC39HqLyjWDarjtT1zdp7dc") +
                             "\");\r\n```\r\n";
  EXPECT_TRUE(governance::detect_secrets("knowledge/backend/01-standards/payment-integration.md", leaked).fired);
}

TEST(KnowledgeCorpus, InitInAnEmptyDirectoryCopiesTheNamedDocumentsByteForByte) {
  test_support::ScopedLang lang{i18n::Lang::En};
  TempDir dir;
  test_support::ScopedEnv home{"HOME", (dir.path() / "home").c_str()};
  const fs::path root = dir.path() / "empty-project";
  InitOptions options;
  options.project_root = root;
  std::ostringstream out;
  run_init(options, out);

  const std::vector<std::string> files = carried_files();
  const std::set<std::string> carried(files.begin(), files.end());
  std::size_t copied = 0;
  for (const std::string_view rel : design_document_paths()) {
    const fs::path written = root / "knowledge" / fs::path(rel);
    if (!carried.contains(std::string(rel))) {
      EXPECT_FALSE(fs::exists(written)) << rel;
      continue;
    }
    ASSERT_TRUE(fs::is_regular_file(written)) << rel;
    EXPECT_EQ(read_file(written), read_file(corpus_root() / fs::path(rel))) << rel;
    ++copied;
  }
  if (copied > 0) {
    EXPECT_NE(out.str().find("  design: " + std::to_string(copied) + " files scaffolded"), std::string::npos);
  }
}

}  // namespace
}  // namespace tolvar::app::commands
