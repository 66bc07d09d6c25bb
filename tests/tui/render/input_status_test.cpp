/*
 * Draws the input box and status row into plain buffers and checks text, colours and cursor, and
 * calls the functions behind them directly where a state matters more than its picture. Tests set
 * fields on an App, draw or ask for parts, then read back both the result and the layout that
 * drawing stored in the App. The InputBox tests cover placeholders, the search for a recent source
 * file, wrapping and scrolling. The StatusRow tests cover chips, hints, how the row is cut to its
 * width, and when a turn or run counts as stalled.
 */
#include "tui/render/input_status.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "tui/render/live_work.hpp"
#include "tui/render/palette.hpp"
#include "tui/render/recent_file.hpp"
#include "tui/render/status_row.hpp"
#include "tui/render/theme_style.hpp"
#include "tui/toolkit/buffer.hpp"
#include "tui/toolkit/terminal.hpp"

namespace tolvar::tui::render {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using toolkit::Buffer;
using toolkit::Rect;

// The cursor stays empty when the draw placed none, as happens under an overlay.
struct Drawn {
  Buffer buffer;
  std::optional<toolkit::Position> cursor;
};

// One draw of the input box and status row filling a `width` × `height` buffer.
Drawn draw_input(App& app, std::uint16_t width, std::uint16_t height) {
  // The frame writes into out.buffer, so the result has to exist before the frame does. Drawing
  // also changes the App: input_area, input_first_row, input_rows, input_row_inset and
  // composer_width are set here and read by the tests afterwards.
  Drawn out{Buffer(Rect{0, 0, width, height}), std::nullopt};
  toolkit::Frame frame(out.buffer);
  draw_input_and_status(frame, out.buffer.area(), app);
  out.cursor = frame.cursor();
  return out;
}

std::string buffer_row(const Buffer& buffer, std::uint16_t y) {
  std::string text = buffer.row_text(y);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Separators are parts of their own, so joining with single blanks gives the "a · b" look of the
// real row.
std::string parts_text(const std::vector<StatusPart>& parts) {
  std::string out;
  for (const StatusPart& part : parts) out += (out.empty() ? "" : " ") + part.text;
  return out;
}

// The first part with this prefix, or null. The pointer leads into `parts`, so callers keep the
// vector in a variable.
const StatusPart* find_part(const std::vector<StatusPart>& parts, std::string_view prefix) {
  for (const StatusPart& part : parts) {
    if (part.text.starts_with(prefix)) return &part;
  }
  return nullptr;
}

void touch(const fs::path& path, fs::file_time_type time) {
  fs::create_directories(path.parent_path());
  // The unnamed stream closes at the end of this statement. It must be closed before the time is
  // set, because a later write on closing would move the file's time to the present.
  std::ofstream(path) << "x";
  fs::last_write_time(path, time);
}

// A finished shell command, used as the last transcript entry in the stall cases.
ToolCall bash_call() {
  ToolCall call;
  call.name = "Bash";
  call.status = ToolStatus::Ok;
  return call;
}

// An App whose project configuration auto-approves (no file: the defaults).
App idle_app(const fs::path& root) {
  App app;
  app.project_root = root;
  return app;
}

TEST(InputBox, TheFirstPlaceholderSuggestsTheNewestSourceFileUntilSomethingIsSubmitted) {
  TempDir dir;
  const auto now = fs::file_time_type::clock::now();
  touch(dir.path() / "src" / "app.ts", now);
  touch(dir.path() / "src" / "old.rs", now - std::chrono::hours(1));
  // The newest file of the three, but not a source file, so it must not be suggested.
  touch(dir.path() / "notes.txt", now + std::chrono::hours(1));
  App app = idle_app(dir.path());
  const Drawn drawn = draw_input(app, 80, 3);
  EXPECT_EQ(buffer_row(drawn.buffer, 0), ">_  Try \"refactor src/app.ts\"");
  // The outer optional tells whether the search has run, the inner one whether it found a file;
  // drawing the placeholder filled in both.
  EXPECT_EQ(app.recent_file, std::optional<std::optional<std::string>>(std::optional<std::string>("src/app.ts")));

  // The number of entries in the history picks the example: none gives "refactor", one gives "add
  // tests for". Once submit_count is above zero the examples stop.
  app.input_history.push_back("hello");
  EXPECT_EQ(input_placeholder(app), "Try \"add tests for src/app.ts\"");
  app.submit_count = 1;
  EXPECT_EQ(input_placeholder(app), "Ask anything…  (/help for commands)");
}

TEST(InputBox, WithoutASourceFileTheExampleNamesAGenericFile) {
  TempDir dir;
  touch(dir.path() / "README.md", fs::file_time_type::clock::now());
  App app = idle_app(dir.path());
  EXPECT_EQ(input_placeholder(app), "Try \"refactor <a recently changed file>\"");
}

TEST(InputBox, PlaceholdersByState) {
  struct Case {
    const char* name;
    void (*set)(App&);
    std::string text;
  };
  // Several cases set two states at once to fix which one wins: a gate over a turn, a turn over
  // delivered, delivered over aborted, and aborted over a live run.
  const Case cases[] = {
      {"gate", [](App& a) { a.active_gate = UiGate::DocsConfirm; a.agentic_in_flight = true; }, "Type revision, or /continue to approve…"},
      {"turn", [](App& a) { a.agentic_in_flight = true; a.delivered = true; }, "running — type to queue a message (sent at the next gap); Esc to interrupt"},
      {"delivered", [](App& a) { a.delivered = true; a.aborted = true; }, "New requirement, or /quit…"},
      {"aborted", [](App& a) { a.aborted = true; a.run_live = true; }, "This round was aborted — type to retry, or start something new…"},
      {"run", [](App& a) { a.run_live = true; }, "running — type to queue a message (sent at the next gap); Esc to interrupt"},
      {"submitted", [](App& a) { a.submit_count = 3; }, "Ask anything…  (/help for commands)"},
  };
  for (const Case& c : cases) {
    // A fresh App per case, so no flag carries over to the next.
    App app;
    c.set(app);
    EXPECT_EQ(input_placeholder(app), c.text) << c.name;
  }
}

TEST(InputBox, TheSourceFileWalkSkipsHiddenVendoredAndLinkedEntries) {
  TempDir dir;
  const fs::path root = dir.path();
  const auto now = fs::file_time_type::clock::now();
  // The two files that may win are two hours old and the skipped ones are newer, so entering a
  // single forbidden place would change the answer.
  touch(root / "src" / "b.py", now - std::chrono::hours(2));
  // The upper-case extension still counts as Python.
  touch(root / "src" / "a.PY", now - std::chrono::hours(2));  // same time: the path first in byte order wins
  touch(root / ".git" / "hook.py", now);
  touch(root / "node_modules" / "x" / "index.js", now);
  touch(root / "target" / "gen.rs", now);
  // Thirteen directories down, which is deeper than the walk goes.
  touch(root / "deep" / "1" / "2" / "3" / "4" / "5" / "6" / "7" / "8" / "9" / "10" / "11" / "12" / "far.c", now);
  TempDir outside;  // reached only through links, which the walk does not follow
  touch(outside.path() / "linked.go", now + std::chrono::hours(1));
  fs::create_directory_symlink(outside.path(), root / "link");
  fs::create_symlink(outside.path() / "linked.go", root / "newest.go");
  EXPECT_EQ(find_recent_source_file(root), std::optional<std::string>("src/a.PY"));
  // A root that does not exist gives no file instead of an error.
  EXPECT_EQ(find_recent_source_file(root / "missing"), std::nullopt);
}

TEST(InputBox, TheSourceFileIsLookedForOnceAndKept) {
  TempDir dir;
  App app = idle_app(dir.path());
  // Finding nothing is kept as an answer too, so the file created next goes unnoticed.
  EXPECT_EQ(recent_source_file(app), std::nullopt);
  touch(dir.path() / "main.go", fs::file_time_type::clock::now());
  EXPECT_EQ(recent_source_file(app), std::nullopt);  // the answer of the first look stands
}

TEST(InputBox, TheBoxShowsAtMostSixRowsEndingAtTheCursorsRow) {
  App app;
  for (int i = 0; i < 10; ++i) app.input += (i ? "\n" : "") + std::string("row ") + std::to_string(i);
  app.cursor = app.input.size();  // on row 9
  const Drawn drawn = draw_input(app, 80, 10);
  EXPECT_EQ(app.input_area, (Rect{0, 0, 80, 6}));
  // The window of six rows ends at the cursor's row: 9 − 6 + 1 = 4.
  EXPECT_EQ(app.input_first_row, 4);
  // All rows are kept, not just the six on screen, so input_first_row is an index into this list.
  EXPECT_EQ(app.input_rows.size(), 10u);
  // The prompt belongs to row 0 of the text. Once that row has scrolled away, the first visible
  // row gets blanks of the same width.
  EXPECT_EQ(buffer_row(drawn.buffer, 0), "   row 4");
  EXPECT_EQ(buffer_row(drawn.buffer, 5), "   row 9");
  EXPECT_EQ(drawn.buffer.cell({0, 6})->symbol, "─");  // the rule under the text rows
  ASSERT_TRUE(drawn.cursor);
  // Three prompt columns plus the five characters of "row 9", on the last of the six visible rows.
  EXPECT_EQ(*drawn.cursor, (toolkit::Position{3 + 5, 5}));

  app.cursor = 0;  // back on row 0: the box scrolls to the top
  const Drawn top = draw_input(app, 80, 10);
  EXPECT_EQ(app.input_first_row, 0);
  EXPECT_EQ(buffer_row(top.buffer, 0), ">_ row 0");
  EXPECT_EQ(*top.cursor, (toolkit::Position{3, 0}));
}

TEST(InputBox, CursorPositionsInWrappedAndWideText) {
  struct Case {
    std::string input;
    std::size_t cursor_bytes;
    std::uint16_t width;  // of the area; the text wraps at width − 3
    toolkit::Position at;
  };
  // Width 7 leaves 4 columns for text, width 8 leaves 5 and width 11 leaves 8. The Chinese
  // characters take three bytes and two columns, so byte 9 of "你好世界" is after the third one. That
  // one did not fit beside the first two and begins row 1, which puts the cursor at 3 + 2. "hello
  // world" needs 11 columns and has 8, so "world" moves down as a whole.
  const Case cases[] = {
      {"abcdef", 4, 7, {3 + 0, 1}},     // after a full row with more text: the next row's start
      {"abcd", 4, 7, {3 + 4, 0}},       // nothing follows: the end of the row
      {"abcd\nx", 4, 7, {3 + 4, 0}},    // a line feed after a full row does not move it down
      {"你好", 6, 8, {3 + 4, 0}},       // two wide characters in: four columns
      {"你好世界", 6, 8, {3 + 0, 1}},   // on the cell of the third, which went to the next row
      {"你好世界", 9, 8, {3 + 1 * 2, 1}},  // the third went to the next row (2 + 2 + 2 > 5)
      {"a你", 2, 8, {3 + 1, 0}},        // a cursor inside a character counts the characters before it
      // Words move whole: the cursor before "world" stands on its row.
      {"hello world", 6, 11, {3 + 0, 1}},
      {"hello world", 5, 11, {3 + 5, 0}},
      {"hello world", 11, 11, {3 + 5, 1}},
  };
  for (const Case& c : cases) {
    App app;
    app.input = c.input;
    app.cursor = c.cursor_bytes;
    const Drawn drawn = draw_input(app, c.width, 8);
    ASSERT_TRUE(drawn.cursor) << c.input;
    EXPECT_EQ(*drawn.cursor, c.at) << c.input << " @" << c.cursor_bytes;
    EXPECT_EQ(app.composer_width, c.width - 3);
  }
}

TEST(InputBox, EachCursorOverSpacesHangingAtARowsEndIsDrawnOnACellOfItsOwn) {
  // Spaces typed at a row's end, before a word and at the end of the text,
  // in narrow and ideographic spaces: moving over them moves the drawn cursor.
  for (const std::string input : {"hello     world", "hello      ", "ab \xE3\x80\x80\xE3\x80\x80 x", "abcde  \nfg"}) {
    // With the prompt taken off, these leave 5, 6 and 7 columns, so "hello" fills the row exactly
    // or leaves one or two free cells before the blanks run over.
    for (const std::uint16_t width : {8, 9, 10}) {
      App app;
      app.input = input;
      std::vector<toolkit::Position> drawn_at;
      for (std::size_t at = 0; at <= input.size(); ++at) {
        // Skips UTF-8 continuation bytes, whose top two bits are 10: of the ideographic space E3
        // 80 80 only the E3 is a cursor position. The size check comes first because the position
        // after the last byte is tested as well.
        if (at < input.size() && (static_cast<unsigned char>(input[at]) & 0xC0) == 0x80) continue;
        app.cursor = at;
        const Drawn drawn = draw_input(app, width, 10);
        ASSERT_TRUE(drawn.cursor) << input << " @" << at;
        EXPECT_LE(drawn.cursor->x, width) << input << " @" << at;
        // Compared with all earlier positions and not just the previous one, so a cursor that
        // jumps back to an old cell is caught too.
        EXPECT_EQ(std::find(drawn_at.begin(), drawn_at.end(), *drawn.cursor), drawn_at.end())
            << input << " @" << at << " width " << width << ": drawn where an earlier cursor was";
        drawn_at.push_back(*drawn.cursor);
      }
    }
  }
}

TEST(InputBox, NoCursorUnderAnOverlay) {
  App app;
  app.help_open = true;
  EXPECT_FALSE(draw_input(app, 40, 4).cursor);
  // Closed again first, so that the page alone has to hide the cursor.
  app.help_open = false;
  app.page = App::TextPage{"t", {}, 0, 0};
  EXPECT_FALSE(draw_input(app, 40, 4).cursor);
}

TEST(InputBox, AtAGateThePromptTheIndentTheRuleAndTheStatusRowChange) {
  TempDir dir;
  App app = idle_app(dir.path());
  app.active_gate = UiGate::DocsConfirm;
  app.backend = "codex";
  app.input = std::string(40, 'x');
  // The prompt "[gate] " takes 7 of the 40 columns, so the 40 letters wrap into 33 and 7, the
  // second row indented by the prompt's width. The rule then falls on row 2 and takes the gate's
  // warning colour.
  const Drawn drawn = draw_input(app, 40, 4);
  EXPECT_EQ(app.input_row_inset, 7);
  EXPECT_EQ(app.composer_width, 33);
  EXPECT_EQ(buffer_row(drawn.buffer, 0), "[gate] " + std::string(33, 'x'));
  EXPECT_EQ(buffer_row(drawn.buffer, 1), std::string(7, ' ') + std::string(7, 'x'));
  const Theme t = current_theme();
  EXPECT_EQ(drawn.buffer.cell({0, 2})->symbol, "─");
  EXPECT_EQ(drawn.buffer.cell({0, 2})->fg, t[Role::Warning]);
  // At 90 columns the letters fit on one row, so the rule is row 1 and the status row 2. rfind
  // with position 0 tests for a prefix.
  const std::string status = buffer_row(draw_input(app, 90, 3).buffer, 2);
  EXPECT_EQ(status.rfind(" [gate] gate `docs_confirm` · type revision or /continue ·  codex ", 0), 0u) << status;
  EXPECT_TRUE(status.ends_with("Ready")) << status;

  // A slash brings the usual parts and the palette's keys back into the row, even though the gate
  // is still open.
  app.input = "/";
  // The status row is read at row 2 of 6: it follows the box directly and does not stick to the
  // bottom of the area.
  const std::string typed = buffer_row(draw_input(app, 160, 6).buffer, 2);
  EXPECT_EQ(typed.rfind(" Tolvar · codex · ", 0), 0u) << typed;
  EXPECT_NE(typed.find("↑↓ choose · Tab autocomplete · Enter run"), std::string::npos) << typed;
}

TEST(InputBox, AfterAnAbortThePromptIsPlainAndTheStatusSaysSo) {
  TempDir dir;
  App app = idle_app(dir.path());
  app.aborted = true;
  // Set as well to show that the abort wins over the live run.
  app.run_live = true;
  const Drawn drawn = draw_input(app, 200, 3);
  EXPECT_EQ(app.input_row_inset, 3);
  EXPECT_EQ(buffer_row(drawn.buffer, 0).rfind(">_  ", 0), 0u);
  EXPECT_NE(buffer_row(drawn.buffer, 2).find("[aborted] this round was aborted"), std::string::npos);
  EXPECT_EQ(buffer_row(drawn.buffer, 2).size(), drawn.buffer.row_text(2).size());  // right-aligned to the edge
}

TEST(InputBox, TheInputSelectionIsPaintedBehindThePrompt) {
  App app;
  app.input = "hello world";
  // The selection is given end first and has to be put in order. It covers text columns 2 to 5,
  // with the end column 6 left out; behind the three-column prompt those are cells 5 to 8.
  app.input_selection = RowSelection{{0, 6}, {0, 2}};
  const Drawn drawn = draw_input(app, 40, 3);
  const Theme t = current_theme();
  EXPECT_NE(drawn.buffer.cell({4, 0})->bg, t[Role::SelectionBg]);  // "e"
  EXPECT_EQ(drawn.buffer.cell({5, 0})->bg, t[Role::SelectionBg]);  // "l"
  EXPECT_EQ(drawn.buffer.cell({8, 0})->bg, t[Role::SelectionBg]);  // " "
  EXPECT_NE(drawn.buffer.cell({9, 0})->bg, t[Role::SelectionBg]);  // "w"
}

TEST(StatusRow, ChipsAndGaugesByWidth) {
  TempDir dir;
  App app = idle_app(dir.path());
  app.backend = "claude-code";
  // The blanks around the name are trimmed before it is shown.
  app.model = "  opus  ";
  // Both queues count towards one chip: 2 + 1 gives "[queued 3]".
  app.queued_messages = {"a", "b"};
  app.chat_queue = {"c"};
  app.tokens_total = 10'000;
  app.context_tokens = 160'000;
  app.context_window = 200'000;
  app.tasks.add("build", 0, {});
  app.tasks.tasks.back().done = 2;
  app.tasks.tasks.back().total = 5;
  app.input = "hi";

  // 60 is the narrowest width that still shows the token and context gauges; at 59 both are gone.
  const std::vector<StatusPart> wide = status_parts(app, 60);
  EXPECT_EQ(parts_text(wide),
            "Tolvar · claude-code · auto-approve (shift+Tab for manual) · model opus · [run 2/5] · [queued 3] · "
            "▍ 10K tok · ≈$0.03 · ctx 160K/200K · 80% · Enter submit · Ctrl+J / Shift+Enter newline · ↑↓ recall");
  const Theme t = current_theme();
  ASSERT_NE(find_part(wide, "ctx"), nullptr);
  // 160K of 200K is 80%, which is already enough for the warning colour.
  EXPECT_EQ(find_part(wide, "ctx")->color, t[Role::Warning]);
  EXPECT_EQ(find_part(wide, "[queued")->color, t[Role::Warning]);
  EXPECT_EQ(find_part(wide, "auto-approve")->color, t[Role::Success]);

  const std::vector<StatusPart> narrow = status_parts(app, 59);
  EXPECT_EQ(find_part(narrow, "▍"), nullptr);
  EXPECT_EQ(find_part(narrow, "ctx"), nullptr);

  // Below 10K the count keeps one decimal, so 2'000 reads "2.0K" where 10'000 read "10K".
  app.tokens_total = 2'000;
  // More context than the window holds is shown as it is, but the percentage stops at 100 instead
  // of reading 125.
  app.context_tokens = 250'000;
  // Without a total the chip is a bare "[run]" with no fraction.
  app.tasks.tasks.back().total = 0;
  const std::vector<StatusPart> again = status_parts(app, 80);
  EXPECT_EQ(find_part(again, "▍")->text, "▍ 2.0K tok");
  EXPECT_EQ(find_part(again, "ctx")->text, "ctx 250K/200K · 100%");
  EXPECT_NE(find_part(again, "[run]"), nullptr);
}

TEST(StatusRow, HintsByState) {
  struct Case {
    const char* name;
    void (*set)(App&);
    std::string hint;
  };
  const Case cases[] = {
      {"idle", [](App&) {}, "Enter submit · /help for all commands"},
      {"turn", [](App& a) { a.tool_running = true; }, "[wait] pipeline running — wait for the next gate"},
      {"delivered", [](App& a) { a.delivered = true; }, "[ok] complete — new requirement to start again"},
      {"aborted", [](App& a) { a.aborted = true; }, "[aborted] this round stopped — type a new requirement to start again"},
      {"run", [](App& a) { a.run_live = true; }, "[wait] pipeline running — wait for the next gate"},
      {"multi-line", [](App& a) { a.input = "a\nb"; }, "multi-line · Enter submit · Ctrl+J newline (Shift+Enter where supported)"},
      {"palette at a gate", [](App& a) { a.input = "/co"; a.active_gate = UiGate::Clarify; }, "↑↓ choose · Tab autocomplete · Enter run"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    App app = idle_app(dir.path());
    c.set(app);
    // The hint is the last part of the row when there is one.
    EXPECT_EQ(status_parts(app, 80).back().text, c.hint) << c.name;
  }
  // Ordinary text typed at a gate gets no key hint: the row ends with the model, and the gate chip
  // already says what to do.
  App typed_at_gate = idle_app(dir.path());
  typed_at_gate.active_gate = UiGate::PreviewConfirm;
  typed_at_gate.input = "make it blue";
  typed_at_gate.model = "gpt";
  EXPECT_EQ(parts_text(status_parts(typed_at_gate, 80)), "[gate] gate `preview_confirm` · type revision or /continue ·  offline · model gpt");
}

TEST(StatusRow, TrustChips) {
  TempDir dir;
  App app = idle_app(dir.path());
  app.trust_override = agent::state::TrustMode::Plan;
  // Index 4 because the separators count: Tolvar, ·, offline, ·, and then the trust chip.
  EXPECT_EQ(status_parts(app, 80)[4].text, "plan · read-only (/mode to switch)");
  // With the override cleared, auto_approve_choice decides the chip.
  app.trust_override.reset();
  app.auto_approve_choice = false;
  EXPECT_EQ(status_parts(app, 80)[4].text, "guarded · review each gate (/mode to switch)");
}

TEST(StatusRow, TheModelPart) {
  App app;
  app.model = std::string(50, 'm');
  // The name is cut to 36 characters; one made only of blanks counts as no model.
  EXPECT_EQ(model_meta(app), "model " + std::string(36, 'm'));
  app.model = "   ";
  EXPECT_EQ(model_meta(app), std::nullopt);
}

TEST(StatusRow, TheStatusTextAndItsEscHint) {
  // Passed in as `now` throughout, so the Esc window is tested without waiting.
  const Instant now = std::chrono::steady_clock::now();
  App app;
  EXPECT_EQ(status_text(app, now)->text, "Ready");
  app.delivered = true;
  EXPECT_EQ(status_text(app, now)->text, "[ok] complete");
  app.delivered = false;
  app.run_live = true;
  app.status_line = "docs 0:42";
  EXPECT_EQ(status_text(app, now)->text, "docs 0:42");
  // The hint lasts for less than three seconds after the first Esc: 2.9 s still shows it, exactly
  // 3 s no longer does.
  app.esc_armed_at = now - std::chrono::milliseconds(2900);
  EXPECT_EQ(status_text(app, now)->text, "docs 0:42 · esc again to interrupt");
  app.esc_armed_at = now - std::chrono::seconds(3);
  EXPECT_EQ(status_text(app, now)->text, "docs 0:42");
  app.transient_notice = "rate limited";
  EXPECT_EQ(status_text(app, now)->text, "docs 0:42 · rate limited · esc to cancel");
  EXPECT_EQ(status_text(app, now)->color, current_theme()[Role::Info]);
  // A turn in flight leaves the status empty, whatever the run and the notice say.
  app.agentic_in_flight = true;
  EXPECT_EQ(status_text(app, now), std::nullopt);
}

TEST(StatusRow, TheStatusIsCutWithAnEllipsisToTheRoomAndDroppedBelowTwoColumns) {
  const Theme t = current_theme();
  const std::vector<StatusPart> parts{{"Tolvar", t[Role::Accent]}};  // " Tolvar " takes 8 columns
  // Draws a one-row bar and returns it with its trailing blanks, so alignment and padding are part
  // of the comparison.
  const auto rendered = [&](std::uint16_t width) {
    Buffer buffer(Rect{0, 0, width, 1});
    toolkit::Frame frame(buffer);
    meta_row(frame, buffer.area(), parts, StatusPart{"abcdef", t[Role::Info]});
    return buffer.row_text(0);
  };
  // The left part takes 8 columns and the status gets the rest: 12 columns hold it right-aligned,
  // 3 give "ab…", 2 give "a…", and a single column would leave room for the ellipsis only.
  EXPECT_EQ(rendered(20), " Tolvar       abcdef");
  EXPECT_EQ(rendered(11), " Tolvar ab…");
  EXPECT_EQ(rendered(10), " Tolvar a…");
  EXPECT_EQ(rendered(9), " Tolvar  ");
}

TEST(StatusRow, TheKeyHintMakesRoomForTheWholeStatusAndWhatStillOverflowsEndsInAnEllipsis) {
  const Theme t = current_theme();
  const std::vector<StatusPart> parts{{"Tolvar", t[Role::Accent]}, {"·", t[Role::Border]},
                                      {"Enter submit · /help keys", t[Role::Muted]}};
  const StatusPart complete{"[ok] complete", t[Role::Info]};
  // As in the test above, but with the left parts and the status chosen per call; no status at all
  // is allowed.
  const auto rendered = [&](std::uint16_t width, const std::vector<StatusPart>& left,
                            const std::optional<StatusPart>& status) {
    Buffer buffer(Rect{0, 0, width, 1});
    toolkit::Frame frame(buffer);
    meta_row(frame, buffer.area(), left, status);
    return buffer.row_text(0);
  };
  // Room for everything: nothing dropped.
  EXPECT_EQ(rendered(60, parts, complete), " Tolvar · Enter submit · /help keys            [ok] complete");
  // Too narrow for both: the hint goes, the status stays whole.
  EXPECT_EQ(rendered(30, parts, complete), " Tolvar          [ok] complete");
  // Still too narrow: the status ends in an ellipsis.
  EXPECT_EQ(rendered(20, parts, complete), " Tolvar [ok] comple…");
  // A left part wider than the row ends in an ellipsis too.
  const std::vector<StatusPart> gate{{"Tolvar", t[Role::Accent]}, {"·", t[Role::Border]},
                                     {"[gate] preview_confirm waiting", t[Role::Warning]}};
  // " Tolvar · " uses 10 of the 20 columns, so the last part is cut to nine characters and the
  // ellipsis.
  EXPECT_EQ(rendered(20, gate, std::nullopt), " Tolvar · [gate] pr…");
}

TEST(StatusRow, Stalls) {
  const Instant now = std::chrono::steady_clock::now();
  using std::chrono::seconds;
  struct Case {
    const char* name;
    // The instant comes in as an argument because a lambda that captures cannot become a plain
    // function pointer.
    void (*set)(App&, Instant);
    bool stalled;
  };
  // A turn stalls after about a minute of silence, counted from the latest sign of life: started
  // 100 s ago but active 5 s ago is fine. A running tool or an open gate rules a stall out,
  // however long it lasts, and so does having no instant to count from.
  const Case cases[] = {
      {"idle", [](App&, Instant) {}, false},
      {"turn quiet 61s", [](App& a, Instant n) { a.agentic_in_flight = true; a.build_started = n - seconds(61); }, true},
      {"turn quiet 59s", [](App& a, Instant n) { a.agentic_in_flight = true; a.build_started = n - seconds(59); }, false},
      {"progress resets", [](App& a, Instant n) { a.agentic_in_flight = true; a.build_started = n - seconds(100); a.last_activity = n - seconds(5); }, false},
      {"tool running", [](App& a, Instant n) { a.agentic_in_flight = true; a.tool_running = true; a.build_started = n - seconds(100); }, false},
      {"after a shell command", [](App& a, Instant n) {
         // After a shell command the limit is longer: 200 s of silence is accepted, while the next
         // case stalls at 300 s.
         a.agentic_in_flight = true; a.build_started = n - seconds(200);
         a.transcript.push_back(ChatMessage{ChatRole::Tolvar, bash_call(), false});
       }, false},
      {"long after a shell command", [](App& a, Instant n) {
         a.agentic_in_flight = true; a.build_started = n - seconds(300);
         a.transcript.push_back(ChatMessage{ChatRole::Tolvar, bash_call(), false});
       }, true},
      {"run at a gate", [](App& a, Instant n) { a.run_live = true; a.active_gate = UiGate::DocsConfirm; a.phase_started = n - seconds(600); }, false},
      {"run in a quiet phase", [](App& a, Instant n) { a.run_live = true; a.agentic_in_flight = true; a.phase_started = n - seconds(90); }, true},
      {"no instant at all", [](App& a, Instant) { a.agentic_in_flight = true; }, false},
  };
  for (const Case& c : cases) {
    App app;
    c.set(app, now);
    EXPECT_EQ(is_stalled(app, now), c.stalled) << c.name;
  }
}

}  // namespace
}  // namespace tolvar::tui::render
