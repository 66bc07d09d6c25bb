/*
 * Checks how the prompt text placed before a request is put together, and that it keeps to its
 * size limits. compose_firmware joins blocks in a fixed order: a stable half from the identity to
 * the runtime model, then a volatile half with the repo map, digest and experience. The request
 * class and depth decide which blocks appear. Most tests feed it marker strings through
 * FirmwareSources, so a block's presence and place can be read straight from the result; the
 * remaining ones exercise the builder, the instruction files, the repo map and the persona on
 * their own.
 */
#include "agent/phases/firmware.hpp"

#include <gtest/gtest.h>

#include "agent/phases/prompt_texts.hpp"
#include "agent/team/seat_blocks.hpp"
#include "core/text.hpp"
#include "phases_test_support.hpp"

namespace tolvar::agent::phases {
namespace {

namespace fs = std::filesystem;
using plan::Seat;
using testing::golden;
using testing::TempDir;
using testing::write_file;

RoutePlan route(RequestClass cls, Depth depth, std::vector<std::string> scope = {}) {
  return RoutePlan{cls, team::TaskKind::Greenfield, depth, {}, std::move(scope)};
}

// Sources that mark each block, so a test sees which blocks were asked for.
FirmwareSources marked_sources() {
  // Each source returns a fixed word, with no disk or store behind it, which lets the tests
  // compare whole prompts for equality.
  FirmwareSources s;
  s.team_charter = [](const fs::path&) { return std::string("CHARTER"); };
  s.instruction_files = [](const fs::path&) { return std::string("INSTRUCTIONS"); };
  s.known_facts = [](const fs::path&) { return std::string("FACTS"); };
  s.open_decisions = [](const fs::path&) { return std::string("DECISIONS"); };
  s.runtime_model = [](std::string_view) { return std::string("RUNTIME"); };
  s.repo_map = [](const fs::path&, const std::vector<std::string>& scope) {
    // The first scope entry is shown in the marker, so two routes that differ in scope alone give
    // different maps; with no scope the marker is plain REPOMAP.
    return "REPOMAP" + (scope.empty() ? std::string() : " " + scope.front());
  };
  s.knowledge_digest = [](const fs::path&, std::string_view, const std::optional<std::string>&) {
    return std::string("DIGEST");
  };
  s.team_experience = [](const fs::path&, const std::optional<std::string>& seat, std::string_view) {
    // The marker reveals which seat was asked for, or "team" when none was given.
    return "EXPERIENCE " + seat.value_or("team");
  };
  return s;
}

TEST(Firmware, ChatInEnglishIsTheIdentityAlone) {
  TempDir dir;
  // Chat gets no project blocks even at Deep: the request class decides before the depth does.
  const auto text = compose_firmware(dir.path(), "hi", route(RequestClass::Chat, Depth::Deep), marked_sources(),
                                     i18n::Lang::En);
  EXPECT_EQ(text, golden("prompt.firmware.identity.golden"));
}

TEST(Firmware, ChineseChatAddsTheLanguageBlock) {
  TempDir dir;
  const auto zh_tw = compose_firmware(dir.path(), "hi", route(RequestClass::Chat, Depth::Fast), marked_sources(),
                                      i18n::Lang::ZhTw);
  // Blocks are joined by one blank line. English has an empty language block, and an empty block
  // must add no separator, or the identity-only comparison above would fail.
  EXPECT_EQ(zh_tw, golden("prompt.firmware.identity.golden") + "\n\n" + golden("prompt.firmware.lang-zh-TW.golden"));
  const auto zh_cn = output_language_block(i18n::Lang::ZhCn);
  EXPECT_NE(zh_cn.find("Respond to the user in Simplified Chinese (简体中文)"), std::string::npos);
  EXPECT_TRUE(zh_cn.ends_with("简体中文 is the user's interface language and OVERRIDES any default to English."));
  EXPECT_EQ(output_language_block(i18n::Lang::En), "");
}

TEST(Firmware, BlocksByWorkTier) {
  TempDir dir;
  const auto explain = compose_firmware(dir.path(), "r", route(RequestClass::Explain, Depth::Deep), marked_sources(),
                                        i18n::Lang::En);
  // Explain skips the charter and the digest, though Deep is a depth at which other work gets
  // more.
  EXPECT_TRUE(explain.ends_with("\n\nREPOMAP"));
  EXPECT_EQ(explain.find("CHARTER"), std::string::npos);
  EXPECT_EQ(explain.find("DIGEST"), std::string::npos);

  const auto quick_fast = compose_firmware(dir.path(), "r", route(RequestClass::QuickEdit, Depth::Fast),
                                           marked_sources(), i18n::Lang::En);
  const std::string stable = golden("prompt.firmware.identity.golden") + "\n\n" +
                             golden("prompt.firmware.craft.golden") + "\n\n" +
                             golden("prompt.firmware.design_law.golden") + "\n\nCHARTER\n\nINSTRUCTIONS\n\n" +
                             golden("prompt.firmware.open_decisions.golden") + "\n\nFACTS\n\nDECISIONS\n\nRUNTIME";
  // A quick edit at Fast has the whole stable half but stops after the repo map; Standard, further
  // down, adds the digest and the experience.
  EXPECT_EQ(quick_fast, stable + "\n\nREPOMAP");

  auto plan = route(RequestClass::QuickEdit, Depth::Standard);
  // Two seats are given, yet the expected text holds the remit and the experience of the first one
  // alone, so the order of the team matters.
  plan.team = {Seat::FrontendEngineer, Seat::QaEngineer};
  const auto quick_standard = compose_firmware(dir.path(), "r", plan, marked_sources(), i18n::Lang::En);
  // The first seat's remit follows the identity.
  const std::string identity = golden("prompt.firmware.identity.golden");
  // Cutting the identity off the stable text leaves its leading blank line in place, so the remit
  // slots in between without a separator of its own.
  EXPECT_EQ(quick_standard, identity + "\n\n" + team::seat_remit("frontend-engineer") + stable.substr(identity.size()) +
                                "\n\nREPOMAP\n\nDIGEST\n\nEXPERIENCE frontend-engineer");
}

TEST(Firmware, StablePrefixDoesNotDependOnScope) {
  TempDir dir;
  const auto a = compose_firmware(dir.path(), "r", route(RequestClass::Build, Depth::Fast, {"src/a"}),
                                  marked_sources(), i18n::Lang::En);
  const auto b = compose_firmware(dir.path(), "r", route(RequestClass::Build, Depth::Fast, {"lib/b"}),
                                  marked_sources(), i18n::Lang::En);
  // RUNTIME is the last stable marker. Up to its end both prompts must agree byte for byte; the
  // scope may show up after it, in the map, which is why the whole texts differ.
  const auto end_of_stable = a.find("RUNTIME") + std::string("RUNTIME").size();
  EXPECT_EQ(a.substr(0, end_of_stable), b.substr(0, end_of_stable));
  EXPECT_NE(a, b);
}

TEST(Firmware, OversizedCharterFillsTheBudgetAndNothingFollows) {
  TempDir dir;
  auto sources = marked_sources();
  sources.team_charter = [](const fs::path&) {
    std::string charter;
    // 12000 characters are 36000 bytes here, so the test also tells a budget in characters from
    // one in bytes.
    for (int i = 0; i < 12000; ++i) charter += "章";
    return charter;
  };
  const auto text = compose_firmware(dir.path(), "r", route(RequestClass::Build, Depth::Deep), sources,
                                     i18n::Lang::En);
  // The ellipsis is counted inside the budget. Once the text is full, later blocks are dropped
  // whole and leave no stray heading or separator.
  EXPECT_EQ(text::char_count(text), kFirmwareBudget);
  EXPECT_TRUE(text.ends_with("章…"));
  EXPECT_EQ(text.find("INSTRUCTIONS"), std::string::npos);
  EXPECT_EQ(text.find("REPOMAP"), std::string::npos);
}

TEST(Firmware, VolatileHalfIsBoundedBeyondTheStableHalf) {
  TempDir dir;
  auto sources = marked_sources();
  sources.repo_map = [](const fs::path&, const std::vector<std::string>&) { return std::string(9000, 'm'); };
  // Explain: the stable half is the identity alone, so the 6800-character
  // volatile bound (not the 10000 total) is what cuts the map.
  const auto text = compose_firmware(dir.path(), "r", route(RequestClass::Explain, Depth::Deep), sources,
                                     i18n::Lang::En);
  const auto identity = golden("prompt.firmware.identity.golden");
  ASSERT_TRUE(text.starts_with(identity + "\n\nmmm"));
  // The separator and the ellipsis count towards the volatile bound: of 6800 characters 2 go to
  // the blank line and 1 to the ellipsis, which leaves 6797 of the map.
  EXPECT_EQ(text::char_count(text), text::char_count(identity) + kVolatileBudget);
  EXPECT_TRUE(text.ends_with("m…"));

  // A large stable half: the whole text stays within the total budget.
  const auto build = compose_firmware(dir.path(), "r", route(RequestClass::Build, Depth::Deep), sources,
                                      i18n::Lang::En);
  // The 9000-character map is still cut, but now by the room the stable half leaves in the total.
  EXPECT_EQ(text::char_count(build), kFirmwareBudget);
}

TEST(Firmware, FailingVolatileWorkLeavesTheStableHalfOnly) {
  TempDir dir;
  auto sources = marked_sources();
  sources.repo_map = [](const fs::path&, const std::vector<std::string>&) -> std::string {
    throw std::runtime_error("scan failed");
  };
  const auto text = compose_firmware(dir.path(), "r", route(RequestClass::Build, Depth::Deep), sources,
                                     i18n::Lang::En);
  // The exception does not reach the caller. The digest and experience are missing too, although
  // their sources work: a failure in the map costs the whole volatile half.
  EXPECT_TRUE(text.ends_with("\n\nRUNTIME")) << text.substr(text.size() - 40);
}

TEST(FirmwareBuilder, PushSectionCutsAtTheBudget) {
  FirmwareBuilder builder(10);
  builder.push_section("  abc  ");
  EXPECT_EQ(builder.text(), "abc");
  builder.push_section("   ");
  EXPECT_EQ(builder.text(), "abc");
  builder.push_section("defghijk");  // 3 + 2 used, room 5
  // Of the 5 characters left, one is kept for the ellipsis, so four letters fit.
  EXPECT_EQ(builder.text(), "abc\n\ndefg…");
  // The count is in characters: the text takes 12 bytes, because the ellipsis alone is 3.
  EXPECT_EQ(builder.chars(), 10u);
  builder.push_section("x");
  EXPECT_EQ(builder.text(), "abc\n\ndefg…");
}

TEST(InstructionFiles, OnlyReadableNonBlankFiles) {
  TempDir dir;
  // With nothing to show, the heading is left out as well.
  EXPECT_EQ(agent_instruction_files_block(dir.path()), "");
  // A file of blanks is treated like a missing one, so AGENTS.md does not appear in the block
  // below.
  write_file(dir.path() / "AGENTS.md", "  \n\t\n");
  write_file(dir.path() / ".cursorrules", "\n use tabs \n");
  write_file(dir.path() / ".github/copilot-instructions.md", "be brief");
  EXPECT_EQ(agent_instruction_files_block(dir.path()),
            "## Project agent-instruction files (honor these existing conventions)\n"
            "\n### .cursorrules\nuse tabs\n"
            "\n### .github/copilot-instructions.md\nbe brief\n");
  write_file(dir.path() / ".clinerules", std::string(7000, 'c'));
  // The limit is in bytes and covers the whole block, headings included, not each file by itself.
  EXPECT_EQ(agent_instruction_files_block(dir.path()).size(), 6000u);
}

TEST(RepoMap, ScopeOrderAndCaps) {
  using knowledge::SymbolKind;
  std::vector<knowledge::RepoMapFile> files{
      {"web/App.tsx", {{"App", "App()", 3, true, SymbolKind::Function}}},
      {"src/api/users.ts",
       {{"listUsers", "listUsers()", 10, true, SymbolKind::Function},
        {"s", std::string(200, 's'), 20, true, SymbolKind::Const}}},
      {"lib/util.py", {{"helper", "helper(x)", 1, true, SymbolKind::Module}}},
  };
  // Files in scope move to the front whatever their letter case, and the others keep their given
  // order. The empty scope entry must match nothing: if it matched each path, web/App.tsx would
  // stay first.
  const auto block = render_repo_map_block(files, {"SRC/API", ""});
  const std::string header =
      "# YOUR CODEBASE — existing code structure (signature outline)\n\nThis is the user's EXISTING repository. Read "
      "+ edit these files; do NOT recreate what already exists. Symbols are keyed `path:line`.\n\n"
      "# Repo map (signature outline — path:line)\n";
  // The 200-character signature is cut to 159 characters plus the ellipsis, 160 in all.
  EXPECT_EQ(block, header + "\nsrc/api/users.ts\n  fn listUsers()  ·10\n  const " + std::string(159, 's') +
                       "…  ·20\n\nweb/App.tsx\n  fn App()  ·3\n\nlib/util.py\n  def helper(x)  ·1\n");
  EXPECT_EQ(render_repo_map_block({}, {}), "");

  std::vector<knowledge::RepoMapFile> big{{"a.ts", {}}, {"b.ts", {}}};
  // Written out in full, these symbol lines would take 3580 bytes, more than the 2800 allowed.
  for (int i = 0; i < 200; ++i) {
    big[0].symbols.push_back({"f", "f" + std::to_string(i) + "()", std::uint64_t(i), true, SymbolKind::Function});
  }
  const auto capped = render_repo_map_block(big, {});
  // The cap is measured from the map's own heading, without the introduction before it.
  const auto map = capped.substr(capped.find("# Repo map"));
  EXPECT_LE(map.size(), 2800u);
  EXPECT_EQ(capped.find("b.ts"), std::string::npos);
}

TEST(DirectorPersona, TheFirstSeatsRemitFollowsTheIdentity) {
  const std::string identity = golden("prompt.firmware.identity.golden");
  EXPECT_EQ(director_persona({}), identity);
  const std::string remit = team::seat_remit("architect");
  EXPECT_TRUE(remit.starts_with("You are now working as a senior architect / tech lead.")) << remit;
  // A second seat adds nothing to the persona.
  EXPECT_EQ(director_persona({Seat::Architect, Seat::QaEngineer}), identity + "\n\n" + remit);
}

}  // namespace
}  // namespace tolvar::agent::phases
