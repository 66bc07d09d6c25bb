/*
 * Drives the user configuration from end to end on real files: finding its path from the
 * environment, reading it leniently and strictly, saving it and migrating it once. The lenient
 * load turns an unusable file into the defaults, while the strict read returns a string for the
 * same file, so several tests put one text through both. Migration takes a config that is already
 * loaded plus the path to write to, which is why each migration step loads first. Only the path
 * test changes the environment; the others pass an explicit path inside a temporary directory.
 */
#include "agent/state/user_config.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/error.hpp"
#include "state_test_support.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::state {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TempDir;
using testing::read_file;
using testing::write_file;

TEST(UserConfigPath, XdgWhenSetAndNotEmptyElseHomeElseRelative) {
  TempDir dir;
  {
    // Both variables are set here, so the result shows which one wins. The directory name differs
    // as well: `tolvar` under XDG, but `.tolvar` under HOME.
    ScopedEnv xdg("XDG_CONFIG_HOME", (dir.path() / "xdg").c_str());
    ScopedEnv home("HOME", (dir.path() / "home").c_str());
    EXPECT_EQ(user_config_path(), dir.path() / "xdg" / "tolvar" / "config.toml");
  }
  {
    // Set but empty must count as unset; taken literally it would give a path relative to the
    // working directory.
    ScopedEnv xdg("XDG_CONFIG_HOME", "");
    ScopedEnv home("HOME", (dir.path() / "home").c_str());
    EXPECT_EQ(user_config_path(), dir.path() / "home" / ".tolvar" / "config.toml");
  }
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    // Cleared together with HOME, so that no variable offers a home directory and the path falls
    // back to a relative one.
    ScopedEnv profile("USERPROFILE", nullptr);
    EXPECT_EQ(user_config_path(), fs::path(".tolvar") / "config.toml");
  }
}

TEST(UserConfigRead, KnownKeysAreReadAndUnknownOnesSkipped) {
  TempDir dir;
  const fs::path path = dir.path() / "config.toml";
  // `language` and `Backend` are near misses of known keys: a loose or case-blind match would
  // overwrite `en` or `codex`.
  write_file(path,
             "backend = \"codex\"\nlang = 'en'\nlanguage = \"zh-CN\"\nBackend = \"x\"\nshow_process_logs = true\n"
             "question_form = \"TEXT\"\nmigration_version = 1\n[other]\nkey = 3\n");
  const UserConfig config = load_user_config_from(path);
  EXPECT_EQ(config.backend, "codex");
  EXPECT_EQ(config.lang, "en");
  EXPECT_TRUE(config.show_process_logs);
  EXPECT_EQ(config.question_form, "TEXT");
  EXPECT_EQ(config.migration_version, 1u);
  EXPECT_EQ(config.design_system, std::nullopt);
  EXPECT_TRUE(std::holds_alternative<UserConfig>(read_user_config_strict(path)));
}

TEST(UserConfigRead, AnUnusableFileReadsAsDefaultsLeniently) {
  // One fault per text: wrong types, a number one past the 32-bit maximum of 4294967295, a
  // negative number, broken syntax. The first two open with a valid `lang`, so comparing with a
  // default config proves that one bad value discards the whole file, not just its own key.
  const std::vector<std::string> unusable = {
      "lang = \"en\"\nshow_process_logs = \"yes\"\n", "lang = \"en\"\nmigration_version = 4294967296\n",
      "migration_version = -1\n", "backend = 3\n", "backend = { a = 1 }\n", "this is not toml = = \n",
  };
  for (const std::string& text : unusable) {
    TempDir dir;
    const fs::path path = dir.path() / "config.toml";
    write_file(path, text);
    EXPECT_EQ(load_user_config_from(path), UserConfig{}) << text;
    EXPECT_TRUE(std::holds_alternative<std::string>(read_user_config_strict(path))) << text;
  }
  TempDir dir;
  // A lone 0xE9 byte is not valid UTF-8, which TOML requires.
  write_file(dir.path() / "latin1.toml", "lang = \"\xe9\"\n");
  EXPECT_EQ(load_user_config_from(dir.path() / "latin1.toml"), UserConfig{});
  EXPECT_EQ(load_user_config_from(dir.path() / "missing.toml"), UserConfig{});
  EXPECT_EQ(load_user_config_from(dir.path()), UserConfig{});  // a directory
  // Strictly, nothing there is the defaults, not an error.
  EXPECT_TRUE(std::holds_alternative<UserConfig>(read_user_config_strict(dir.path() / "missing.toml")));
}

TEST(UserConfigSave, WritesTheKeysInFieldOrderAndReadsBackTheSame) {
  TempDir dir;
  // `cfg` does not exist yet, so saving has to create it.
  const fs::path path = dir.path() / "cfg" / "config.toml";
  UserConfig config;
  config.backend = "opencode";
  config.lang = "zh-CN";
  config.question_form = "say \"text\"\\";
  config.migration_version = 1;
  EXPECT_EQ(save_user_config(config, path), path);
  // The unset `design_system` and the false `show_process_logs` leave no line behind.
  EXPECT_EQ(read_file(path),
            "backend = \"opencode\"\nlang = \"zh-CN\"\nquestion_form = \"say \\\"text\\\"\\\\\"\nmigration_version = 1\n");
  EXPECT_EQ(load_user_config_from(path), config);
  EXPECT_FALSE(fs::exists(dir.path() / "cfg" / fmt::format("config.toml.tmp-{}", ::getpid())));

  config.show_process_logs = true;
  save_user_config(config, path);
  EXPECT_NE(read_file(path).find("show_process_logs = true\n"), std::string::npos);
}

TEST(UserConfigSave, AParentThatCannotBeCreatedIsAnErrorAndWritesNothing) {
  TempDir dir;
  // A regular file where a directory is needed makes creation fail whatever the permissions are.
  write_file(dir.path() / "blocker", "a file");
  EXPECT_THROW(save_user_config(UserConfig{}, dir.path() / "blocker" / "config.toml"), Error);
  EXPECT_EQ(read_file(dir.path() / "blocker"), "a file");
}

TEST(UserConfigMigration, RunsOnceDroppingEmptyTextsAndKeepsAnUnusableFileAside) {
  TempDir dir;
  const fs::path path = dir.path() / "config.toml";

  // First start without a file: only the marker is written.
  UserConfig fresh = migrate_user_config(load_user_config_from(path), path);
  EXPECT_EQ(fresh.migration_version, 1u);
  EXPECT_EQ(read_file(path), "migration_version = 1\n");

  // An empty backend goes at the migration, but one set later stays.
  write_file(path, "backend = \"\"\nlang = \"en\"\n");
  const UserConfig migrated = migrate_user_config(load_user_config_from(path), path);
  EXPECT_EQ(migrated.backend, std::nullopt);
  EXPECT_EQ(read_file(path), "lang = \"en\"\nmigration_version = 1\n");
  write_file(path, "backend = \"\"\nmigration_version = 1\n");
  EXPECT_EQ(migrate_user_config(load_user_config_from(path), path).backend, "");
  EXPECT_EQ(read_file(path), "backend = \"\"\nmigration_version = 1\n");

  // An unusable file is replaced by the defaults, but kept beside them first.
  write_file(path, "lang = \"en\"\nshow_process_logs = \"yes\"\n");
  (void)migrate_user_config(load_user_config_from(path), path);
  // The valid `lang` line is lost here too, because the lenient load had already dropped it; only
  // the backup still holds it.
  EXPECT_EQ(read_file(path), "migration_version = 1\n");
  EXPECT_EQ(read_file(dir.path() / "config.toml.bak"), "lang = \"en\"\nshow_process_logs = \"yes\"\n");
}

}  // namespace
}  // namespace tolvar::agent::state
