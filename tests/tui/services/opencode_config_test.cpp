/*
 * Lays out configuration files in a temporary directory tree and checks which of them
 * load_opencode_config returns and in what order, then checks how one document yields a model
 * name. Each file in the search tests names a different model, so the list from named_models tells
 * which files were read and how they rank, strongest first. The tree is a repository with a start
 * directory one level below its top and a home directory beside it. Variables come from a map
 * handed in as the reader.
 */
#include "tui/services/opencode_config.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "tui/services/env_map.hpp"

namespace tolvar::tui {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::TempDir;
using test_support::write_file;
using testing::env_of;
using testing::EnvMap;

// The name is pasted in without JSON escaping, so it must not hold quotes or backslashes.
std::string model_file(std::string_view model) { return "{\"model\": \"" + std::string(model) + "\"}"; }

// The models the loaded documents name, in precedence order.
std::vector<std::string> named_models(const std::vector<json>& configs) {
  std::vector<std::string> out;
  // A document that loaded but names no model shows as "-", so it keeps its place in the list and
  // cannot be mistaken for one that was not read.
  for (const json& c : configs) out.push_back(opencode_config_model(c).value_or("-"));
  return out;
}

class OpenCodeSearch : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path repo() const { return tmp.path() / "repo"; }
  fs::path start() const { return repo() / "pkg"; }
  fs::path home() const { return tmp.path() / "home"; }
  // `with_home = false` passes no home at all, which is a different case from a home directory
  // without configuration files.
  std::vector<std::string> load(EnvMap vars, bool with_home = true) const {
    return named_models(load_opencode_config(start(), with_home ? std::optional(home()) : std::nullopt,
                                             env_of(std::move(vars))));
  }
  void SetUp() override {
    // The marker that ends the climb at repo(). Without it the search would go on into the
    // temporary directory above.
    fs::create_directories(repo() / ".git");
    fs::create_directories(start());
  }
};

// Every source is present at once, so the whole ranking is fixed by one list. Within a directory
// `.jsonc` comes before `.json`, the nearer directory comes before its parent, and XDG_CONFIG_HOME
// adds to the files under `.config` in the home directory instead of replacing them.
TEST_F(OpenCodeSearch, FollowsThePrecedenceFromInlineContentDownToTheHomeFiles) {
  const fs::path dir = tmp.path() / "dir";
  const fs::path xdg = tmp.path() / "xdg";
  write_file(dir / "opencode.jsonc", model_file("dir-jsonc"));
  write_file(dir / "opencode.json", model_file("dir-json"));
  write_file(start() / ".opencode/opencode.json", model_file("start-dot"));
  write_file(repo() / ".opencode/opencode.jsonc", model_file("repo-dot"));
  write_file(start() / "opencode.json", model_file("start-plain"));
  write_file(repo() / "opencode.json", model_file("repo-plain"));
  write_file(tmp.path() / "explicit.json", model_file("explicit"));
  write_file(xdg / "opencode/config.json", model_file("xdg"));
  write_file(home() / ".config/opencode/opencode.jsonc", model_file("home-config"));
  write_file(home() / ".opencode/opencode.json", model_file("home-dot"));
  // Above the directory that holds `.git`: never read.
  write_file(tmp.path() / "opencode.json", model_file("outside"));

  // The spaces around the directory check that the value is trimmed; taken as it stands, it would
  // lose both "dir" entries.
  const EnvMap vars = {{"OPENCODE_CONFIG_CONTENT", model_file("inline")},
                       {"OPENCODE_CONFIG_DIR", " " + dir.string() + " "},
                       {"OPENCODE_CONFIG", (tmp.path() / "explicit.json").string()},
                       {"XDG_CONFIG_HOME", xdg.string()}};
  EXPECT_EQ(load(vars), (std::vector<std::string>{"inline", "dir-jsonc", "dir-json", "start-dot", "repo-dot",
                                                  "start-plain", "repo-plain", "explicit", "xdg", "home-config",
                                                  "home-dot"}));
}

// Kind ranks before distance: the `.opencode` files of all searched directories come ahead of the
// plain ones, and nearness decides only within one kind.
TEST_F(OpenCodeSearch, TheParentsDotOpenCodeFileWinsOverThePlainFileOfTheStartDirectory) {
  write_file(start() / "opencode.json", model_file("near-plain"));
  write_file(repo() / ".opencode/opencode.json", model_file("parent-dot"));
  EXPECT_EQ(load({}).front(), "parent-dot");
}

// The marker lies in start(), below the directory with `.git`, so the climb ends before it reaches
// repo() and its file.
TEST_F(OpenCodeSearch, TheSearchStopsAtADirectoryHoldingTolvarEvenAsAFile) {
  write_file(start() / ".tolvar", "");
  write_file(repo() / "opencode.json", model_file("repo"));
  EXPECT_EQ(load({}), std::vector<std::string>{});
}

TEST_F(OpenCodeSearch, ProjectFilesAreSkippedOnlyForTrueOrOne) {
  write_file(start() / "opencode.json", model_file("project"));
  // The value is trimmed and its case ignored. It is compared as text, not as a number, which is
  // why "01" below does not count.
  for (const char* value : {" TRUE ", "1", "\ttrue"})
    EXPECT_EQ(load({{"OPENCODE_DISABLE_PROJECT_CONFIG", value}}), std::vector<std::string>{}) << value;
  for (const char* value : {"yes", "on", "", "01"})
    EXPECT_EQ(load({{"OPENCODE_DISABLE_PROJECT_CONFIG", value}}), std::vector<std::string>{"project"}) << value;
}

TEST_F(OpenCodeSearch, WithoutAHomeNeitherXdgNorHomeFilesAreRead) {
  const fs::path xdg = tmp.path() / "xdg";
  write_file(xdg / "opencode/opencode.json", model_file("xdg"));
  write_file(home() / ".config/opencode/config.json", model_file("home"));
  EXPECT_EQ(load({{"XDG_CONFIG_HOME", xdg.string()}}, false), std::vector<std::string>{});
  // The same files and variable with a home given load both documents, so the empty result above
  // comes from the missing home alone.
  EXPECT_EQ(load({{"XDG_CONFIG_HOME", xdg.string()}}), (std::vector<std::string>{"xdg", "home"}));
}

TEST_F(OpenCodeSearch, UnreadableMalformedAndBlankSourcesAreLeftOut) {
  // The comment and the trailing comma make this valid only as JSONC, so the one document that
  // survives also shows which parser is used.
  write_file(start() / "opencode.jsonc", "{ \"model\": \"a\", // jsonc\n }");
  write_file(start() / "opencode.json", "{ broken");
  fs::create_directories(repo() / "opencode.json");  // a directory, not a file
  // A source that cannot be used takes no place in the result and raises no exception; had one
  // been loaded as an empty document, "-" would appear in the list.
  EXPECT_EQ(load({{"OPENCODE_CONFIG_CONTENT", "not json"}, {"OPENCODE_CONFIG", "   "}, {"OPENCODE_CONFIG_DIR", ""}}),
            std::vector<std::string>{"a"});
}

// A provider is put before the model unless the model already starts with it, and a variant
// follows unless it is "default". A `modelID` of the wrong type is not replaced by `model_id`,
// while a provider of the wrong type is just dropped. An empty or numeric `model` falls back to
// the document's own keys: 3 with "p" and "own" gives "p/own".
TEST(OpenCodeConfigModel, NamesTheModelFromATextAStructuredValueOrTheDocumentsOwnKeys) {
  struct Case {
    json config;
    std::optional<std::string> model;
  };
  // nlohmann::json reads a braced list as an object when each element is a pair that starts with a
  // string, so `{{"model", "x"}}` is an object and not a nested array.
  const std::vector<Case> cases = {
      {{{"model", "  anthropic/claude-x "}}, "anthropic/claude-x"},
      {{{"model", {{"providerID", "anthropic"}, {"modelID", "claude-x"}}}}, "anthropic/claude-x"},
      {{{"model", {{"providerID", "anthropic"}, {"modelID", "anthropic/claude-x"}}}}, "anthropic/claude-x"},
      {{{"model", {{"provider", "openai"}, {"id", "gpt"}, {"variant", " high "}}}}, "openai/gpt/high"},
      {{{"model", {{"provider_id", "openai"}, {"model_id", "gpt"}, {"variant", "default"}}}}, "openai/gpt"},
      {{{"model", {{"modelID", 5}, {"model_id", "gpt"}}}}, std::nullopt},
      {{{"model", {{"modelID", "  "}}}}, std::nullopt},
      {{{"model", {{"modelID", "gpt"}, {"providerID", 7}}}}, "gpt"},
      {{{"model", {{"modelID", "gpt"}, {"providerID", ""}}}}, "gpt"},
      {{{"model", ""}, {"modelID", "own"}}, "own"},
      {{{"model", 3}, {"providerID", "p"}, {"modelID", "own"}}, "p/own"},
      {{{"theme", "dark"}}, std::nullopt},
      {json::array({"model"}), std::nullopt},
      {json("model"), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(opencode_config_model(c.config), c.model) << c.config.dump();
}

}  // namespace
}  // namespace tolvar::tui
