/*
 * Checks how an error that aborts a round becomes the text a user sees, in Chinese and English.
 * The error's kind is looked at first: a held workspace and a busy session have messages of their
 * own. Plain errors go into a common frame, where the display text chooses the hint that follows.
 * The result depends on the active language, so the tests of localize_worker_error set it with a
 * ScopedLang before the call.
 */
#include <gtest/gtest.h>

#include <string>
#include <system_error>

#include "agent/pipeline/worker_errors.hpp"
#include "agent/state/errors.hpp"
#include "i18n/catalog.hpp"
#include "runtime/errors.hpp"
#include "support/scoped_lang.hpp"

namespace tolvar::agent::pipeline {
namespace {

using test_support::ScopedLang;

TEST(ControlWorkerErrors, HeldWorkspaceNamesTheBaseAndKeepsTheLockText) {
  ScopedLang lang(i18n::Lang::ZhCn);
  const state::AlreadyExistsError error("另一个 tolvar 运行正在占用该工作区（锁文件 /p/.tolvar/run.lock）.");
  EXPECT_EQ(localize_worker_error(error, "codex"),
            "本轮已中止：另一个 run 正占用该工作区（底座 codex）。\n另一个 tolvar 运行正在占用该工作区（锁文件 "
            "/p/.tolvar/run.lock）.");
}

TEST(ControlWorkerErrors, BusySessionHidesTheErrorText) {
  ScopedLang lang(i18n::Lang::En);
  // Unlike the held workspace, where the error text follows on a second line, this message leaves
  // the error's own words out.
  const WouldBlockError error("a round is still running");
  const std::string text = localize_worker_error(error, "claude-code");
  EXPECT_EQ(text,
            "This round was aborted: this session already has a run holding the workspace (base claude-code). Wait a "
            "moment for the previous round to finish and retry, or /status to see current progress.");
  EXPECT_EQ(text.find("a round is still running"), std::string::npos);
}

TEST(ControlWorkerErrors, KindDecidesBeforeText) {
  ScopedLang lang(i18n::Lang::En);
  // The text contains "timed out", which in a plain Error would choose the time-out hint. The kind
  // is checked first, so the lock message wins.
  const state::AlreadyExistsError error("lock wait timed out");
  EXPECT_EQ(localize_worker_error(error, "codex"),
            "This round was aborted: another run is holding this workspace (base codex).\nlock wait timed out");
}

// The error text picks the hint; the first phrase found in this order wins.
struct HintCase {
  const char* text;
  const char* hint_key;
  // True when the catalogue entry has a slot for the base name; it decides between t_args and t in
  // the test.
  bool hint_takes_base;
};

class ControlWorkerErrorsHint : public ::testing::TestWithParam<HintCase> {};

TEST_P(ControlWorkerErrorsHint, PicksTheHintByTheDisplayText) {
  const auto& c = GetParam();
  for (const auto lang : {i18n::Lang::ZhCn, i18n::Lang::En}) {
    ScopedLang scoped(lang);
    const Error error(c.text);
    const std::string hint = c.hint_takes_base ? i18n::t_args(c.hint_key, {"codex"}) : std::string(i18n::t(c.hint_key));
    // With an empty catalogue text the comparison below could pass without any hint being shown.
    ASSERT_FALSE(hint.empty()) << c.hint_key;
    EXPECT_EQ(localize_worker_error(error, "codex"), i18n::t_args("continuous.block_aborted_io", {c.text, hint}));
  }
}

// The mixed texts show the order: "not found on PATH" beats "exited with code", which beats "timed
// out". Matching is case-sensitive, so "Worker Timed Out" gets the generic hint.
INSTANTIATE_TEST_SUITE_P(
    Cases, ControlWorkerErrorsHint,
    ::testing::Values(HintCase{"worker call timed out after 300s", "worker.timeout", true},
                      HintCase{"codex not found on PATH; worker exited with code 1", "worker.not_on_path", true},
                      HintCase{"worker exited with code 2", "worker.exited", false},
                      // The base's own words after its exit are not our time-out.
                      HintCase{"host process: `codex` exited with code 1: ssl handshake timed out", "worker.exited", false},
                      HintCase{"Worker Timed Out", "pipeline.generic_error", false},
                      HintCase{"Permission denied (os error 13)", "pipeline.generic_error", false}));

TEST(ControlWorkerErrors, TimeoutHintInEnglishSpellsOutTheSteps) {
  ScopedLang lang(i18n::Lang::En);
  // host_process puts "host process: " in front of the text. The hint is chosen from the result,
  // which still contains "timed out".
  const auto error = runtime::RuntimeError::host_process("request timed out");
  EXPECT_EQ(localize_worker_error(error, "codex"),
            "This round was aborted: host process: request timed out — Worker `codex` call timed out (5 minutes). Troubleshoot in "
            "order:\n  1) run that CLI once in your terminal to confirm it responds;\n  2) if the requirement is "
            "large, split it up and retry;\n  3) use /doctor to check worker health, or /offline to temporarily fall "
            "back to offline templates.");
}

TEST(ControlWorkerErrors, PlainFileErrorInChineseGetsTheGenericHint) {
  ScopedLang lang(i18n::Lang::ZhCn);
  // The display text joins message and cause with ": ", giving "写入失败: Permission denied", and no
  // phrase in it matches a more specific hint.
  const Error error("写入失败", {"Permission denied"});
  EXPECT_EQ(localize_worker_error(error, "opencode"),
            "本轮已中止：写入失败: Permission denied — 流水线遇到错误。已回退到 offline 模板继续（如适用）。用 /status "
            "查看当前状态。");
}

TEST(ControlWorkerErrors, SystemErrorCodesMapToTheirKinds) {
  EXPECT_EQ(error_kind(std::system_error(std::make_error_code(std::errc::file_exists))), ErrorKind::AlreadyExists);
  EXPECT_EQ(error_kind(std::system_error(std::make_error_code(std::errc::operation_would_block))),
            ErrorKind::WouldBlock);
  EXPECT_EQ(error_kind(InvalidDataError("x")), ErrorKind::InvalidData);
  // A permission failure has no kind of its own in this mapping and falls to Other.
  EXPECT_EQ(error_kind(std::system_error(std::make_error_code(std::errc::permission_denied))), ErrorKind::Other);
}

}  // namespace
}  // namespace tolvar::agent::pipeline
