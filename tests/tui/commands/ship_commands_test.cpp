/*
 * Exercises /deploy and /preview in a temporary project, with a fake docker as the one program on
 * PATH. slash_deploy reports what it finds and returns a Deploy action once the argument is a
 * confirmation word; start_deploy_task then runs such a command in the background, reports through
 * an event sink and writes a proof file. slash_preview looks for something to show and otherwise
 * says why not. What is said depends on files on disk, so a test arranges these before the call.
 */
#include "tui/commands/ship_commands.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <mutex>

#include "agent/state/trust_ledger.hpp"
#include "agent/state/workflow_state.hpp"
#include "tui/commands/slash_command.hpp"
#include "command_fixture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::tui {
namespace {

using test::as;
using test::CommandTest;
using test::en;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

// The command expected for a project that has a Dockerfile and no delivery notes naming another
// one.
constexpr std::string_view kDockerDefault = "docker build -t app:latest .";

// A project holding only a Dockerfile, and a PATH holding only a fake
// `docker` that records its arguments.
class ShipCommands : public CommandTest {
 protected:
  ShipCommands() : path_env_("PATH", bin_.path().c_str()) {
    write_file(root() / "Dockerfile", "FROM scratch\n");
    // The script writes its arguments next to itself, as docker.args, and prints an address for
    // the deploy task to pick up. It works under the reduced PATH because /bin/sh is named in full
    // and echo is built into the shell.
    write_file(bin_.path() / "docker", "#!/bin/sh\necho \"$@\" > \"$0.args\"\necho built https://app.example.test/x\n");
    ::chmod((bin_.path() / "docker").c_str(), 0755);
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const ChatMessage& entry : app.transcript) out.push_back(std::get<std::string>(entry.kind));
    return out;
  }
  const std::filesystem::path& bin() const { return bin_.path(); }

 private:
  // Must be declared before path_env_: members are initialized in declaration order, and path_env_
  // takes its value from this directory.
  TempDir bin_;
  ScopedEnv path_env_;
};

TEST_F(ShipCommands, TheFirstDeployShowsTheChecklistAndAConfirmationStartsIt) {
  // The same two steps whatever the tier: a deploy is always confirmed.
  using agent::state::TrustMode;
  for (const std::optional<TrustMode> tier : {std::optional<TrustMode>(), std::optional(TrustMode::Auto)}) {
    app.trust_override = tier;
    // The approval is kept in memory and on disk, so both are wiped. Left over from the first
    // pass, it would suppress the trust.approval_remembered line expected in the second.
    app.trust_ledger = {};
    std::filesystem::remove(root() / ".tolvar" / "trust.json");
    app.transcript.clear();
    as<Action::None>(slash_deploy(app, ""));
    EXPECT_EQ(texts(), (std::vector<std::string>{en("deploy.cli_ready"), en("deploy.detected", {"Docker image"}),
                                                 en("deploy.confirm_preflight", {kDockerDefault})}));
    app.transcript.clear();
    as<Action::None>(slash_deploy(app, "Yes"));  // the words are case-sensitive
    EXPECT_EQ(last_text(), en("deploy.confirm_preflight", {kDockerDefault}));
    // A word that is not accepted must leave no approval behind.
    EXPECT_TRUE(app.trust_ledger.allow_rules.empty());

    app.transcript.clear();
    EXPECT_EQ(as<Action::Deploy>(slash_deploy(app, "yes")).target, kDockerDefault);
    EXPECT_EQ(texts(), (std::vector<std::string>{en("deploy.cli_ready"), en("deploy.detected", {"Docker image"}),
                                                 en("trust.approval_remembered"), en("deploy.starting", {kDockerDefault})}));
    EXPECT_EQ(app.trust_ledger.allow_rules, std::set<std::string>{"shell"});
    // Read back from disk, so the rule is known to be saved and not just held in app.
    EXPECT_EQ(agent::state::load_trust_ledger(root()).allow_rules, std::set<std::string>{"shell"});

    app.transcript.clear();  // remembered once
    // The Chinese word confirms as well. Of the four lines above, the one about remembering the
    // approval is gone, since the rule already exists.
    as<Action::Deploy>(slash_deploy(app, "确认"));
    EXPECT_EQ(texts().size(), 3u);
  }
}

TEST_F(ShipCommands, TheRecordedCommandWinsAndAMissingToolIsOnlyReported) {
  std::filesystem::remove(bin() / "docker");
  app.slug = "../shop";  // the notes are found under the sanitized slug
  // ../shop becomes __shop, so the slug cannot lead out of output/. The command under the heading
  // is used although a Dockerfile is present, and the missing docker does not stop the deploy.
  write_file(root() / "output" / "__shop-delivery-notes.md", "# Delivery\n\n## Deploy command\n\nfly deploy --remote\n");
  as<Action::Deploy>(slash_deploy(app, "go"));
  EXPECT_EQ(texts().front(), en("deploy.cli_missing"));
  EXPECT_EQ(last_text(), en("deploy.starting", {"fly deploy --remote"}));
}

TEST_F(ShipCommands, NoTargetAndNoNotesHaveNoCommand) {
  std::filesystem::remove(root() / "Dockerfile");
  as<Action::None>(slash_deploy(app, "yes"));
  EXPECT_EQ(texts(), (std::vector<std::string>{en("deploy.cli_ready"), en("deploy.no_command")}));
}

TEST_F(ShipCommands, TheDeployTaskReportsAndWritesItsProof) {
  // The sink may be called from the task's own thread while the test is running, so both sides
  // take this lock before touching lines.
  std::mutex mutex;
  std::vector<std::string> lines;
  const agent::events::EventSink sink([&](agent::events::EngineEvent event) {
    std::lock_guard lock(mutex);
    if (auto* log = std::get_if<agent::events::Log>(&event)) lines.push_back(log->text);
  });
  BackgroundTask task = start_deploy_task(std::string(kDockerDefault), root(), sink, i18n::Lang::En);
  // Lines and files may be read only after the task has ended; the 60 seconds are an upper limit,
  // not a delay.
  ASSERT_TRUE(task.wait_for(std::chrono::seconds(60)));
  std::lock_guard lock(mutex);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], en("deploy.running", {kDockerDefault}));
  EXPECT_EQ(lines[1], en("deploy.done", {"https://app.example.test/x"}));
  EXPECT_TRUE(lines[2].starts_with("[ok] Deploy evidence written:"));
  // The recorded arguments show that the command was split into words and run through the fake
  // docker. The address in the second line likewise came from its output.
  EXPECT_EQ(read_file(bin() / "docker.args"), "build -t app:latest .\n");
  const std::string proof = read_file(root() / ".tolvar" / "audit" / "deploy-proof.json");
  EXPECT_NE(proof.find("\"kind\": \"deployed\""), std::string::npos) << proof;
}

TEST_F(ShipCommands, PreviewUsesTheDetectedDevServer) {
  write_file(root() / "package.json", R"({"scripts":{"dev":"vite"},"devDependencies":{"vite":"5"}})");
  write_file(root() / "vite.config.ts", "export default {}\n");
  const Action action = slash_preview(app);
  // Checked first because std::get below would throw on another kind of action.
  ASSERT_TRUE(std::holds_alternative<Action::Preview>(action.kind)) << last_text();
  const auto& preview = std::get<Action::Preview>(action.kind);
  EXPECT_FALSE(preview.command.empty());
  EXPECT_TRUE(preview.address.starts_with("http://"));
  EXPECT_EQ(last_role(), ChatRole::Tolvar);
}

TEST_F(ShipCommands, PreviewWithNothingToShowSaysSo) {
  as<Action::None>(slash_preview(app));
  EXPECT_EQ(last_text(), en("preview.none_yet"));
  app.transcript.clear();
  app.preview_is_running = [] { return true; };  // running, but no address known
  as<Action::None>(slash_preview(app));
  EXPECT_TRUE(app.transcript.empty());
}

// Right after a delivery whose project holds no frontend and only the
// Dockerfile tolvar generated, the next steps the banner names are typed as
// a user types them: each says what is true of this project, never "run a
// phase first" for a phase that has run.
TEST_F(ShipCommands, TheNextStepsTypedAfterADeliverySayWhatIsTrue) {
  // Replaces the fixture's Dockerfile. The first line marks it as generated, and with it the file
  // no longer counts as a deploy target of the project's own, unlike the FROM scratch one.
  write_file(root() / "Dockerfile", "# Generated by Tolvar — multi-stage Node build.\nFROM node:20\n");
  agent::state::WorkflowState delivered;
  delivered.phase = "delivery";
  delivered.slug = "shop";
  delivered.last_transition_at = "2026-01-01T00:00:00Z";
  delivered.note = "Pipeline complete.";
  delivered.spec_version = std::string(agent::state::kSpecVersion);
  // The commands learn from this saved state that delivery has run, so it must be on disk before
  // they are typed.
  agent::state::save_workflow_state(root(), delivered);
  app.slug = "shop";

  struct Case {
    std::string typed;
    std::vector<std::string> said;
  };
  const std::vector<Case> cases{
      {"/preview", {en("preview.nothing_built")}},
      {"/deploy",
       {en("deploy.cli_ready"), en("deploy.generated_dockerfile"), en("deploy.none_in_project")}},
  };
  for (const Case& c : cases) {
    app.transcript.clear();
    // Goes through the command line parser, which also echoes the typed line, unlike the direct
    // slash_ calls in the other tests.
    const auto action = try_slash_command(app, c.typed, now);
    ASSERT_TRUE(action.has_value()) << c.typed;
    std::vector<std::string> said = texts();
    ASSERT_FALSE(said.empty()) << c.typed;
    said.erase(said.begin());  // the echo of the typed line
    EXPECT_EQ(said, c.said) << c.typed;
    for (const std::string& line : said) {
      EXPECT_EQ(line.find("run the frontend phase first"), std::string::npos) << c.typed << ": " << line;
      EXPECT_EQ(line.find("run the delivery phase first"), std::string::npos) << c.typed << ": " << line;
    }
  }

  // The same project before delivery keeps the hint that a phase is to come.
  delivered.phase = "frontend";
  // The saved phase is the one thing changed, and the answer to /preview turns from
  // preview.nothing_built to preview.none_yet.
  agent::state::save_workflow_state(root(), delivered);
  app.transcript.clear();
  as<Action::None>(slash_preview(app));
  EXPECT_EQ(last_text(), en("preview.none_yet"));
}

}  // namespace
}  // namespace tolvar::tui
