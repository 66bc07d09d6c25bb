/*
 * Exercises the slash commands that set the trust tier, the interface language and the codex
 * sandbox, checking session state, transcript messages and saved files together. The tier lives in
 * app, while the sandbox override and the current language are reached through free functions and
 * so outlast a single app. Sandbox choices are written to .tolvarrc under the project root and the
 * language to app.config_path. Words that are not recognised must leave both state and files as
 * they were.
 */
#include "tui/commands/trust_commands.hpp"

#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "host/session/codex_settings.hpp"
#include "support/scoped_lang.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::tui {
namespace {

using test::CommandTest;
using test::en;
using test_support::read_file;
using test_support::write_file;
namespace st = agent::state;
namespace codex = host::session::codex;

class TrustCommands : public CommandTest {
 protected:
  // The override is not part of app, so without this reset a mode set in one test would still be
  // in force in the next.
  ~TrustCommands() override { codex::set_sandbox_override(std::nullopt); }
  // Counts from the oldest entry. An index past the end, or an entry that is not plain text,
  // throws and so fails the test.
  std::string text_at(std::size_t i) const { return std::get<std::string>(app.transcript.at(i).kind); }
  test_support::ScopedLang lang_{i18n::Lang::En};
};

TEST_F(TrustCommands, ModeTakesTheTierSynonymsAndShowsTheTierInForce) {
  write_file(root() / ".tolvarrc", "[pipeline]\nauto_approve_gates = true\n");
  slash_mode(app, "");
  EXPECT_EQ(last_text(), i18n::t_args_in(i18n::Lang::En, "mode.current", {en("mode.auto_chip")}));
  // The value is 2 once true has been read from the file, and becomes 3 below when a tier is
  // chosen in the session.
  EXPECT_EQ(app.config_auto_approve, 2);

  slash_mode(app, "yolo");
  EXPECT_EQ(app.trust_override, st::TrustMode::Auto);
  EXPECT_EQ(app.auto_approve_choice, true);
  EXPECT_EQ(app.config_auto_approve, 3);
  EXPECT_EQ(last_text(), en("mode.auto.on"));

  slash_mode(app, "plan");
  // The file still says true, yet plan is reported: the session's choice wins over the
  // configuration.
  slash_mode(app, "");
  EXPECT_EQ(last_text(), i18n::t_args_in(i18n::Lang::En, "mode.current", {en("mode.plan_chip")}));

  slash_mode(app, "fast");
  EXPECT_EQ(last_text(), "Unknown mode \"fast\". Options: plan (read-only plan) / guarded (review each gate) / "
                         "auto (fully autonomous).");
  // The refused word leaves the earlier plan tier in force.
  EXPECT_EQ(app.trust_override, st::TrustMode::Plan);
}

TEST_F(TrustCommands, ManualAndAutoSetTheSessionTier) {
  slash_review_mode(app, false);
  EXPECT_EQ(app.trust_override, st::TrustMode::Guarded);
  EXPECT_EQ(app.auto_approve_choice, false);
  EXPECT_EQ(last_text(), en("review.manual_on"));
  slash_review_mode(app, true);
  EXPECT_EQ(app.trust_override, st::TrustMode::Auto);
  EXPECT_EQ(last_text(), en("review.auto_on"));
}

TEST_F(TrustCommands, LangSwitchesAndSavesOrRefusesUnknownWords) {
  slash_lang(app, "fr");
  EXPECT_EQ(last_text(), en("lang.unknown"));
  EXPECT_EQ(app.lang, i18n::Lang::En);
  // A refused word must not even create the configuration file.
  EXPECT_FALSE(std::filesystem::exists(app.config_path));

  slash_lang(app, "繁體");
  // Both copies of the language have to change: the one in app and the process-wide one.
  EXPECT_EQ(app.lang, i18n::Lang::ZhTw);
  EXPECT_EQ(i18n::current_lang(), i18n::Lang::ZhTw);
  // The confirmation is already in the new language, not in the one the command was typed in.
  EXPECT_EQ(last_text(), i18n::t_args_in(i18n::Lang::ZhTw, "lang.changed", {"繁體中文"}));
  EXPECT_NE(read_file(app.config_path).find("zh-TW"), std::string::npos);

  slash_lang(app, "English");
  EXPECT_EQ(app.lang, i18n::Lang::En);
  slash_lang(app, "");
  EXPECT_EQ(last_text(), i18n::t_args_in(i18n::Lang::En, "lang.current", {"English"}) +
                             "\n  zh-CN — 简体中文\n  zh-TW — 繁體中文\n  en — English\n" + en("lang.picker.hint"));
}

TEST_F(TrustCommands, SandboxWordsAndTheirMessages) {
  slash_sandbox(app, "safe");
  EXPECT_EQ(last_text(), en("sandbox.usage"));
  EXPECT_FALSE(std::filesystem::exists(root() / ".tolvarrc"));

  // Letter case and the underscore are normalised, so Read_Only becomes read-only.
  slash_sandbox(app, "Read_Only");
  EXPECT_EQ(codex::sandbox_override(), "read-only");
  // Entry 0 is the usage text from the refused "safe", entry 1 the confirmation, and the last
  // entry the note about codex.
  EXPECT_EQ(text_at(1), i18n::t_args_in(i18n::Lang::En, "sandbox.set", {"read-only"}));
  EXPECT_EQ(last_text(), en("sandbox.codex_only"));  // the codex base is not active
  EXPECT_EQ(read_file(root() / ".tolvarrc"), "[codex]\nsandbox_mode = \"read-only\"\n");

  // Emptied so that the indexes below count from this command's first message.
  app.transcript.clear();
  app.backend = "codex";
  slash_sandbox(app, "full-access");
  ASSERT_EQ(app.transcript.size(), 2u);
  // The danger warning comes first and as an error. With codex active the note about codex is
  // gone, which leaves two entries.
  EXPECT_EQ(app.transcript[0].role, ChatRole::Error);
  EXPECT_EQ(text_at(0), en("codex.sandbox.danger_warning"));
  EXPECT_EQ(text_at(1), en("sandbox.danger_set"));
  EXPECT_EQ(codex::sandbox_override(), "danger-full-access");

  slash_sandbox(app, "");
  EXPECT_TRUE(last_text().starts_with(i18n::t_args_in(i18n::Lang::En, "sandbox.current", {"danger-full-access"})));
  EXPECT_TRUE(last_text().ends_with(en("sandbox.usage")));
}

TEST_F(TrustCommands, AnInvalidTolvarrcIsLeftAloneAndTheModeStillApplies) {
  // The table header has no closing bracket, so the text cannot be parsed as TOML.
  const std::string broken = "[codex\nsandbox_mode = 1\n";
  write_file(root() / ".tolvarrc", broken);
  slash_sandbox(app, "workspace-write");
  EXPECT_EQ(codex::sandbox_override(), "workspace-write");
  // The file must stay byte for byte the same, since rewriting it could lose what the user has in
  // it. The override is set all the same and lasts for the session.
  EXPECT_EQ(read_file(root() / ".tolvarrc"), broken);
  EXPECT_TRUE(last_text().starts_with("[warn] Applied for this session, but could not save to .tolvarrc"));
  EXPECT_NE(last_text().find("isn't valid TOML"), std::string::npos);
}

}  // namespace
}  // namespace tolvar::tui
