// Staging the corpus under the home directory.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "app/knowledge/staging.hpp"
#include "tar_image.hpp"
#include "temp_dir.hpp"

namespace tolvar::app::knowledge {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::slurp;
using testing::TempDir;

// A relative path, joined to the staged directory wherever it is used.
const fs::path kMarker(".tolvar-knowledge-version");

// The version is written out, so this expectation changes with each release number. The count is
// just the argument.
TEST(Staging, StampNamesVersionAndFileCount) { EXPECT_EQ(version_stamp(463), "tolvar=1.0.40 files=463"); }

TEST(Staging, FirstStageWritesTreeAndMarkerThenLeavesItAlone) {
  TempDir home;
  // The `.tolvar` directory is not created here, so stage_tree has to make the parents itself.
  const fs::path staged = home.path() / ".tolvar" / "knowledge";
  const BundleDir& tree = embedded_knowledge_tree();
  const std::string stamp = version_stamp(bundle_file_count(tree));

  ASSERT_TRUE(stage_tree(tree, staged, stamp));
  EXPECT_EQ(slurp(staged / kMarker), stamp);
  EXPECT_TRUE(fs::is_regular_file(staged / "high-quality-engineering-playbook.md"));

  // A current marker means no file is touched: a stray file survives and an
  // edited document is not repaired.
  std::ofstream(staged / "stray.md") << "mine";
  // The temporary stream closes at the end of the statement, so the edit is on disk before the
  // next call.
  std::ofstream(staged / "high-quality-engineering-playbook.md") << "edited";
  const auto marker_time = fs::last_write_time(staged / kMarker);
  ASSERT_TRUE(stage_tree(tree, staged, stamp));
  // An unchanged time shows that the marker was not rewritten, even with the same content.
  EXPECT_EQ(fs::last_write_time(staged / kMarker), marker_time);
  EXPECT_EQ(slurp(staged / "stray.md"), "mine");
  EXPECT_EQ(slurp(staged / "high-quality-engineering-playbook.md"), "edited");

  // A marker with surrounding white space still counts as current.
  std::ofstream(staged / kMarker, std::ios::trunc) << "  " << stamp << "\r\n";
  ASSERT_TRUE(stage_tree(tree, staged, stamp));
  // The stray file would be gone if the padded marker had led to a new staging.
  EXPECT_TRUE(fs::exists(staged / "stray.md"));
}

TEST(Staging, ADifferentMarkerRestagesFromScratch) {
  TempDir home;
  const fs::path staged = home.path() / "knowledge";
  const BundleDir& tree = embedded_knowledge_tree();
  const std::string stamp = version_stamp(bundle_file_count(tree));
  // stage_tree writes the stamp it is given without comparing it with the tree, which makes it
  // easy to set up an outdated directory.
  ASSERT_TRUE(stage_tree(tree, staged, "tolvar=0.9.0 files=3"));
  std::ofstream(staged / "stray.md") << "left over from an older corpus";
  std::ofstream(staged / "high-quality-engineering-playbook.md") << "edited";

  ASSERT_TRUE(stage_tree(tree, staged, stamp));
  EXPECT_FALSE(fs::exists(staged / "stray.md"));
  // The edited document is back to the bytes of the source tree, so restaging replaces files as
  // well as removing strays.
  EXPECT_EQ(slurp(staged / "high-quality-engineering-playbook.md"),
            slurp(fs::path(TOLVAR_SOURCE_DIR) / "knowledge" / "high-quality-engineering-playbook.md"));
  EXPECT_EQ(slurp(staged / kMarker), stamp);

  // A missing marker restages too.
  fs::remove(staged / kMarker);
  std::ofstream(staged / "stray.md") << "again";
  ASSERT_TRUE(stage_tree(tree, staged, stamp));
  EXPECT_FALSE(fs::exists(staged / "stray.md"));
}

TEST(Staging, AFileInThePlaceOfTheDirectoryIsKeptAndStagingFails) {
  TempDir home;
  const fs::path staged = home.path() / "knowledge";
  std::ofstream(staged) << "a user's file";
  const BundleDir& tree = embedded_knowledge_tree();
  // The failure is reported by the return value and not by an exception.
  EXPECT_FALSE(stage_tree(tree, staged, version_stamp(bundle_file_count(tree))));
  EXPECT_EQ(slurp(staged), "a user's file");
}

TEST(Staging, AFailedExtractionLeavesNoMarkerAndNoDirectory) {
  TempDir home;
  const fs::path staged = home.path() / "knowledge";
  // A name longer than any file system allows makes the write fail half-way.
  const std::string tree_image = testing::tar_image({{"a.md", "a"}, {std::string(300, 'z') + ".md", "z"}});
  const BundleDir tree = tree_from_tar(tree_image);
  // The long name has 303 characters, above the 255-byte limit of common file systems. The entry
  // a.md is valid, yet the whole directory has to go, or a partial corpus would remain.
  EXPECT_FALSE(stage_tree(tree, staged, "tolvar=1.0.40 files=2"));
  EXPECT_FALSE(fs::exists(staged));
}

TEST(Staging, EnsureStagedUsesHomeAndSetsTheVariableOnlyWhenUnset) {
  TempDir home;
  {
    ScopedEnv h("HOME", home.path().c_str());
    // A null value leaves the variable unset, which is the case where ensure_staged may fill it
    // in.
    ScopedEnv k("TOLVAR_KNOWLEDGE_DIR", nullptr);
    ensure_staged();
    const fs::path staged = home.path() / ".tolvar" / "knowledge";
    EXPECT_TRUE(fs::exists(staged / kMarker));
    ASSERT_NE(std::getenv("TOLVAR_KNOWLEDGE_DIR"), nullptr);
    EXPECT_EQ(fs::path(std::getenv("TOLVAR_KNOWLEDGE_DIR")), staged);
  }
  {
    ScopedEnv h("HOME", home.path().c_str());
    // An empty value counts as set, so ensure_staged must keep it and not put the staged path
    // there.
    ScopedEnv k("TOLVAR_KNOWLEDGE_DIR", "");
    ensure_staged();
    EXPECT_STREQ(std::getenv("TOLVAR_KNOWLEDGE_DIR"), "");
  }
}

TEST(Staging, EmptyHomeFallsBackToUserProfileAndNoHomeStagesNothing) {
  TempDir profile;
  {
    // An empty HOME is treated like a missing one; otherwise the corpus would land in a path
    // relative to the working directory.
    ScopedEnv h("HOME", "");
    ScopedEnv u("USERPROFILE", profile.path().c_str());
    ScopedEnv k("TOLVAR_KNOWLEDGE_DIR", nullptr);
    ensure_staged();
    EXPECT_TRUE(fs::exists(profile.path() / ".tolvar" / "knowledge" / kMarker));
  }
  {
    ScopedEnv h("HOME", nullptr);
    ScopedEnv u("USERPROFILE", nullptr);
    ScopedEnv k("TOLVAR_KNOWLEDGE_DIR", nullptr);
    ensure_staged();
    // With no home there is no staged path to announce, so the variable stays unset.
    EXPECT_EQ(std::getenv("TOLVAR_KNOWLEDGE_DIR"), nullptr);
  }
}

}  // namespace
}  // namespace tolvar::app::knowledge
