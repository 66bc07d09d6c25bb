/*
 * Loads `.tolvar/rules.toml` from a temporary project root and checks the resulting policy
 * together with the warning text. Tests write the raw file with write_rules and then read it back
 * with load, which captures the warnings in a string. Three outcomes are told apart: the lists as
 * written, a silent default policy, and a default policy with a warning.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "governance/policy_file.hpp"
#include "governance/rules.hpp"

namespace tolvar::governance {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so no rules file carries over from one test to
// the next.
class PolicyFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart, and the test name does the
    // same for tests within one process.
    root_ = fs::temp_directory_path() / ("tolvar-policy-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An aborted run may have left a directory under the same name, and its rules file would spoil
    // the test that expects none.
    fs::remove_all(root_);
    // Creates the folder because an output stream cannot, but not the file: the missing-file test
    // relies on its absence.
    fs::create_directories(root_ / ".tolvar");
  }
  void TearDown() override { fs::remove_all(root_); }

  void write_rules(std::string_view text) {
    // Binary mode keeps line feeds and invalid bytes as given. Opening truncates, so a second call
    // replaces the file, and leaving the function closes it before load reads it.
    std::ofstream out(root_ / ".tolvar" / "rules.toml", std::ios::binary);
    out << text;
  }

  GovernancePolicy load(std::string& warnings) {
    std::ostringstream err;
    GovernancePolicy policy = load_governance_policy(root_, err);
    // Overwrites the caller's string, so warnings of an earlier load never mix with these.
    warnings = err.str();
    return policy;
  }

  fs::path root_;
};

TEST_F(PolicyFile, MissingFileIsTheDefaultPolicySilently) {
  std::string warnings;
  const GovernancePolicy policy = load(warnings);
  EXPECT_TRUE(policy.disabled_clauses.empty());
  EXPECT_TRUE(policy.excluded_paths.empty());
  EXPECT_TRUE(policy.extra_blocked_domains.empty());
  EXPECT_EQ(warnings, "");
}

TEST_F(PolicyFile, TemplateUnchangedIsEmptyAndEndsWithALineFeed) {
  const std::string_view tpl = rules_toml_template();
  EXPECT_TRUE(tpl.starts_with("# Tolvar governance policy \xE2\x80\x94 .tolvar/rules.toml\n#\n"));
  EXPECT_TRUE(tpl.ends_with("[extra]\nblocked_domains = []\n"));
  // Adding or removing a template line means changing this count. As the text ends with a line
  // feed, 22 is also its number of lines.
  EXPECT_EQ(std::count(tpl.begin(), tpl.end(), '\n'), 22);
  write_rules(tpl);
  std::string warnings;
  const GovernancePolicy policy = load(warnings);
  EXPECT_TRUE(policy.disabled_clauses.empty() && policy.excluded_paths.empty() &&
              policy.extra_blocked_domains.empty());
  EXPECT_EQ(warnings, "");
}

TEST_F(PolicyFile, ListsAreKeptAsWrittenAndUnknownKeysIgnored) {
  // Unknown names appear at all three levels: a top-level key, a whole table, and a key inside a
  // known table.
  write_rules(
      "note = 'top-level text is ignored'\n"
      "[rules]\nanything = 1\n"
      "[disabled]\nclauses = [\" qk-arch-002\", \"QK-ARCH-002\", \"QK-ARCH-002\"]\nnote = \"ignored\"\n"
      "[exclusions]\npaths = [\"src/legacy/**\", \"**/*.test.ts\"]\n"
      "[extra]\nblocked_domains = [\"bad.example\"]\n");
  std::string warnings;
  const GovernancePolicy policy = load(warnings);
  // Loading neither trims, folds case nor drops duplicates: three entries go in and three come
  // out, leading blank included.
  EXPECT_EQ(policy.disabled_clauses, (std::vector<std::string>{" qk-arch-002", "QK-ARCH-002", "QK-ARCH-002"}));
  EXPECT_EQ(policy.excluded_paths, (std::vector<std::string>{"src/legacy/**", "**/*.test.ts"}));
  EXPECT_EQ(policy.extra_blocked_domains, (std::vector<std::string>{"bad.example"}));
  EXPECT_EQ(warnings, "");
}

TEST_F(PolicyFile, InlineTablesAndByteOrderMarkParseLikeThePlainFile) {
  // The literal is split after the byte order mark because `d` is a hex digit and would otherwise
  // be read as part of the last escape.
  write_rules("\xEF\xBB\xBF" "disabled = { clauses = [\"qk-arch-002\"] }\n");
  std::string warnings;
  EXPECT_EQ(load(warnings).disabled_clauses, (std::vector<std::string>{"qk-arch-002"}));
  EXPECT_EQ(warnings, "");
}

TEST_F(PolicyFile, LowerCaseClauseDisablesTheFindingInTheDriver) {
  write_rules("[disabled]\nclauses = [\"qk-sec-003\"]\n");
  std::string warnings;
  const GovernancePolicy policy = load(warnings);
  const std::string content = "const key = \"sk-proj-Zx81mQ2vLr7Tn4bKc9Wd3Yf6Hs0Jp5Ag\";\n";
  // Shows that the content does fire under the default policy; otherwise the check below could
  // pass without the policy having any effect.
  EXPECT_TRUE(scan_content_with_policy("src/a.ts", content, GovernancePolicy{}, false).fired);
  const Decision with_policy = scan_content_with_policy("src/a.ts", content, policy, false);
  // Another clause may still fire on this line; only the disabled one must be gone, although the
  // file spells it in lower case.
  EXPECT_FALSE(with_policy.fired && with_policy.clause == "QK-SEC-003");
}

// Each of these makes the whole file unusable: nothing of it applies, and the
// warning names the file and the problem.
TEST_F(PolicyFile, UnfittingFilesAreIgnoredWholeWithTheWarning) {
  // The first two rows put a valid clause beside the mistake, so a loader that kept the readable
  // part would fail the empty check.
  const std::vector<std::string> broken = {
      "[disabled]\nclauses = [\"QK-ARCH-002\"]\n[extra]\nblocked_domains = [1]\n",  // a number in the list
      "[disabled]\nclauses = [\"QK-ARCH-002\"]\n[exclusions]\npaths = \"src/**\"\n",  // not an array
      "disabled = 5\n",                                                               // a table given as a value
      "[disabled]\nclauses = []\nclauses = []\n",                                     // a key given twice
      "[disabled]\nclauses = [\"QK-ARCH-002\"\n",                                     // bad TOML
  };
  for (const std::string& text : broken) {
    SCOPED_TRACE(text);
    write_rules(text);
    std::string warnings;
    const GovernancePolicy policy = load(warnings);
    EXPECT_TRUE(policy.disabled_clauses.empty());
    EXPECT_TRUE(policy.excluded_paths.empty());
    const std::string prefix =
        "Tolvar governance: could not parse " + (root_ / ".tolvar" / "rules.toml").string() + " (";
    EXPECT_TRUE(warnings.starts_with(prefix)) << warnings;
    EXPECT_TRUE(warnings.ends_with(
        "); IGNORING your rules.toml overrides and enforcing ALL default rules. Any disabled clauses / path "
        "exclusions are OFF until you fix the TOML.\n"))
        << warnings;
    EXPECT_GT(warnings.size(), prefix.size() + 120);  // the parser's description is in between
  }
}

TEST_F(PolicyFile, NonUtf8FileIsTheDefaultPolicySilently) {
  // The bytes FF and FE occur in no valid UTF-8. Such a file is treated like an absent one,
  // without the warning that malformed TOML gets.
  write_rules("[disabled]\nclauses = [\"\xFF\xFE\"]\n");
  std::string warnings;
  EXPECT_TRUE(load(warnings).disabled_clauses.empty());
  EXPECT_EQ(warnings, "");
}

}  // namespace
}  // namespace tolvar::governance
