/*
 * Checks how a base model and a reasoning effort are found for a tool id from a project folder, a
 * home folder and environment variables. Tests write small configuration files into temporary
 * folders, ask through an in-memory environment reader, and compare the optional result. Rewriting
 * a file between two checks in one test moves the answer to the next source, which is how the
 * order of precedence is shown.
 */
#include "tui/services/base_model.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "tui/services/env_map.hpp"

namespace tolvar::tui {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;
using testing::env_of;

// A project and a home directory, each its own temporary folder.
struct Dirs {
  TempDir project_dir;
  TempDir home_dir;
  fs::path project() const { return project_dir.path(); }
  fs::path home() const { return home_dir.path(); }
  // HOME leads to the temporary home folder, so a lookup through this reader sees the files a test
  // wrote and not those of the user running it.
  EnvReader env(testing::EnvMap extra = {}) const {
    extra.emplace("HOME", home().string());
    return env_of(std::move(extra));
  }
};

TEST(HomeDir, HomeDecidesWhenSetElseUserProfileAndAnEmptyValueGivesNoHome) {
  EXPECT_EQ(home_dir(env_of({{"HOME", "/h"}, {"USERPROFILE", "/u"}})), fs::path("/h"));
  EXPECT_EQ(home_dir(env_of({{"USERPROFILE", "/u"}})), fs::path("/u"));
  // A HOME that is set but empty still decides: the answer is no home, not the "/u" of
  // USERPROFILE.
  EXPECT_EQ(home_dir(env_of({{"HOME", ""}, {"USERPROFILE", "/u"}})), std::nullopt);
  EXPECT_EQ(home_dir(env_of({})), std::nullopt);
}

TEST(DetectBaseModel, CodexTakesModelFromProjectThenHomeBeforeAnyDefaultModel) {
  Dirs d;
  // The project offers only default_model and the home file offers model, so "home-model" wins
  // although the project is asked first.
  write_file(d.project() / ".codex/config.toml", "default_model = \"proj-default\"\n");
  write_file(d.home() / ".codex/config.toml", "model = \"home-model\"\n");
  EXPECT_EQ(detect_base_model("codex", d.project(), d.env()), "home-model");

  // The home file now has no model key, which lets the project's default_model answer. The effort
  // is looked up by itself and still comes from home.
  write_file(d.home() / ".codex/config.toml", "model_reasoning_effort = \"high\"\n");
  EXPECT_EQ(detect_base_model("codex", d.project(), d.env()), "proj-default");
  EXPECT_EQ(detect_reasoning_effort("codex", d.project(), d.env()), "high");
}

TEST(DetectBaseModel, CodexIgnoresAModelOfAnotherTypeOrInsideATableAndReturnsValuesAsWritten) {
  Dirs d;
  // The integer 5 is no usable model, and the second model key belongs to the table profiles.fast,
  // not to the top level.
  write_file(d.project() / ".codex/config.toml", "model = 5\n[profiles.fast]\nmodel = \"in-table\"\n");
  EXPECT_EQ(detect_base_model("codex", d.project(), d.env()), std::nullopt);

  write_file(d.home() / ".codex/config.toml", "model = \"  spaced \"\n");
  EXPECT_EQ(detect_base_model("codex", d.project(), d.env()), "  spaced ");

  // An empty string counts as a found value, so the result holds "" and is not nullopt.
  write_file(d.home() / ".codex/config.toml", "model = \"\"\n");
  EXPECT_EQ(detect_base_model("codex", d.project(), d.env()), "");
}

TEST(DetectBaseModel, AMalformedProjectFileIsSkippedAndTheHomeFileAnswers) {
  Dirs d;
  write_file(d.project() / ".codex/config.toml", "model = \"unterminated\n");
  write_file(d.home() / ".codex/config.toml", "model = \"home\"\n");
  EXPECT_EQ(detect_base_model("codex", d.project(), d.env()), "home");

  // The JSON stops after the colon and cannot be parsed. That must count as no answer here, not
  // end the search.
  write_file(d.project() / ".claude/settings.json", "{\"model\": ");
  write_file(d.home() / ".claude/settings.json", "{\"model\": \"opus\"}");
  EXPECT_EQ(detect_base_model("claude-code", d.project(), d.env()), "opus");
}

TEST(DetectBaseModel, ClaudeTakesTheTrimmedVariableUnlessBlankThenSettingsWithCommentsAndTrailingCommas) {
  Dirs d;
  write_file(d.project() / ".claude/settings.json",
             "{\n  // the team's model\n  \"model\": \"sonnet\",\n  \"effortLevel\": \"medium\",\n}\n");
  // Spaces and the tab around the variable's value are cut off, unlike the Codex file value above,
  // which keeps its spaces.
  EXPECT_EQ(detect_base_model("claude-code", d.project(), d.env({{"ANTHROPIC_MODEL", "  opus-4 \t"}})), "opus-4");
  EXPECT_EQ(detect_base_model("claude-code", d.project(), d.env({{"ANTHROPIC_MODEL", "   "}})), "sonnet");
  EXPECT_EQ(detect_reasoning_effort("claude-code", d.project(), d.env()), "medium");
}

TEST(DetectBaseModel, WithoutAHomeOnlyTheProjectIsRead) {
  Dirs d;
  write_file(d.home() / ".claude/settings.json", "{\"model\": \"opus\", \"effortLevel\": \"high\"}");
  const EnvReader no_home = env_of({});
  EXPECT_EQ(detect_base_model("claude-code", d.project(), no_home), std::nullopt);
  EXPECT_EQ(detect_reasoning_effort("claude-code", d.project(), no_home), std::nullopt);
  // The same files give "opus" once HOME is set, so the empty results above come from the absent
  // home alone.
  EXPECT_EQ(detect_base_model("claude-code", d.project(), d.env()), "opus");
}

TEST(DetectBaseModel, OtherIdsHaveNoConfigurationAndIdsAreCaseSensitive) {
  Dirs d;
  write_file(d.project() / ".codex/config.toml", "model = \"m\"\nmodel_reasoning_effort = \"low\"\n");
  for (const char* id : {"offline", "", "Codex", "gemini"}) {
    // The variable is set so that an id wrongly handled like claude-code would answer "x".
    EXPECT_EQ(detect_base_model(id, d.project(), d.env({{"ANTHROPIC_MODEL", "x"}})), std::nullopt) << id;
    EXPECT_EQ(detect_reasoning_effort(id, d.project(), d.env()), std::nullopt) << id;
  }
  EXPECT_EQ(detect_reasoning_effort("opencode", d.project(), d.env()), std::nullopt);
}

TEST(DetectBaseModel, OpenCodeTakesTheFirstConfigurationThatNamesAModel) {
  Dirs d;
  fs::create_directory(d.project() / ".git");
  // This file parses but names no model, so the search must go on to the home configuration.
  write_file(d.project() / "opencode.json", "{\"theme\": \"dark\"}");
  write_file(d.home() / ".config/opencode/opencode.json", "{\"model\": \"anthropic/claude-x\"}");
  EXPECT_EQ(detect_base_model("opencode", d.project(), d.env()), "anthropic/claude-x");
}

TEST(ReadKeys, MissingOrUnreadableFilesGiveNothing) {
  TempDir dir;
  EXPECT_EQ(read_toml_string_key(dir.path() / "absent.toml", "model"), std::nullopt);
  EXPECT_EQ(read_json_string_key(dir.path() / "absent.json", "model"), std::nullopt);
  EXPECT_EQ(read_json_string_key(dir.path(), "model"), std::nullopt);  // a directory
  // The byte e9 alone is not valid UTF-8, which TOML requires, so the whole file is rejected.
  write_file(dir.path() / "latin1.toml", "model = \"caf\xe9\"\n");
  EXPECT_EQ(read_toml_string_key(dir.path() / "latin1.toml", "model"), std::nullopt);
  // Valid JSON, but "model" is an array element here and not a key.
  write_file(dir.path() / "array.json", "[\"model\"]");
  EXPECT_EQ(read_json_string_key(dir.path() / "array.json", "model"), std::nullopt);
}

}  // namespace
}  // namespace tolvar::tui
