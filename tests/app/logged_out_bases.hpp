#pragma once

// The three bases as the fake base program (fixtures/host/bin) plays them
// when nobody is logged in: each answers its version, its own login status
// says so, and its short call fails in the base's own words — or, for
// OpenCode, never answers and says why only in its own log (printed on
// standard error with `--print-logs`), as opencode 1.19 does offline with an
// empty home. In this order: Codex, Claude Code, OpenCode.

namespace tolvar::app::test_bases {

struct LoggedOutBase {
  const char* program_env;
  const char* program;
  const char* steps;  // FAKE_BASE_STEPS
  const char* words;  // the base's own words; none from a base that said nothing
  const char* fix;    // the catalog key of the fix the user is told
};

inline constexpr LoggedOutBase kLoggedOutBases[] = {
    {"TOLVAR_CODEX_BIN", "codex",
     R"json({"--version": [{"out": "codex-cli 0.177.3"}], "login": [{"err": "Not logged in"}, {"exit": 1}],
         "exec": [{"err": "Reading additional input from stdin..."},
                  {"err": "Error: Not logged in. Run `codex login` or set CODEX_API_KEY."},
                  {"err": "Stack backtrace:"}, {"exit": 1}]})json",
     "Error: Not logged in. Run `codex login` or set CODEX_API_KEY.", "base_ready.fix_codex"},
    {"TOLVAR_CLAUDE_BIN", "claude",
     R"json({"--version": [{"out": "2.1.358 (Claude Code)"}],
         "auth": [{"out": "{\"loggedIn\": false, \"authMethod\": \"none\"}"}, {"exit": 1}],
         "*": [{"out": "{\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"s1\"}"},
               {"out": "{\"type\":\"result\",\"subtype\":\"success\",\"is_error\":true,\"result\":\"Not logged in · Please run /login\",\"session_id\":\"s1\"}"},
               {"exit": 1}]})json",
     "Not logged in · Please run /login", "base_ready.fix_claude"},
    {"TOLVAR_OPENCODE_BIN", "opencode",
     R"json({"--version": [{"out": "1.19.6"}], "auth": [{"out": "└  0 credentials"}],
         "run": [{"err": "> build · big-pickle"},
                 {"log": "timestamp=2026-12-29T06:04:35.378Z level=ERROR run=1225c4fc message=\"stream error\" providerID=opencode modelID=big-pickle session.id=ses_1 small=false agent=build mode=primary error.error=\"TypeError: getaddrinfo ENOTFOUND opencode.ai\""},
                 {"sleep": 300}]})json",
     "opencode/big-pickle: stream error: TypeError: getaddrinfo ENOTFOUND opencode.ai", "base_ready.fix_opencode"},
};

}  // namespace tolvar::app::test_bases
