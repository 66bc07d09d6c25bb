#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/hook_json.hpp"
#include "app/commands/hook_payload.hpp"
#include "mangled_texts.hpp"

namespace tolvar::app::commands {
namespace {

// Every event as one line, so two readers' accounts of a text compare whole.
// Numbers are only noted: the hook's reader never converts them.
struct JsonEventLog {
  std::vector<std::string> events;
  bool null() { return note("null"); }
  bool boolean(bool v) { return note(v ? "true" : "false"); }
  bool number() { return note("number"); }
  bool string(std::string& s) { return note("string:" + s); }
  bool key(std::string& k) { return note("key:" + k); }
  bool start_object() { return note("{"); }
  bool end_object() { return note("}"); }
  bool start_array() { return note("["); }
  bool end_array() { return note("]"); }
  bool note(std::string e) {
    events.push_back(std::move(e));
    return true;
  }
};

// The same events from the general JSON library, which stops at the first
// fault; "fault" closes the account of a text it refused.
struct LibraryEventLog {
  std::vector<std::string> events;
  bool null() { return note("null"); }
  bool boolean(bool v) { return note(v ? "true" : "false"); }
  bool number_integer(std::int64_t) { return note("number"); }
  bool number_unsigned(std::uint64_t) { return note("number"); }
  bool number_float(double, const std::string&) { return note("number"); }
  bool string(std::string& s) { return note("string:" + s); }
  bool binary(nlohmann::json::binary_t&) { return note("binary"); }
  bool key(std::string& k) { return note("key:" + k); }
  bool start_object(std::size_t) { return note("{"); }
  bool end_object() { return note("}"); }
  bool start_array(std::size_t) { return note("["); }
  bool end_array() { return note("]"); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    events.push_back("fault");
    return false;
  }
  bool note(std::string e) {
    events.push_back(std::move(e));
    return true;
  }
};

std::vector<std::string> events_read_here(std::string_view text) {
  JsonEventLog r;
  if (!read_json_events(text, r)) r.events.push_back("fault");
  return r.events;
}

std::vector<std::string> events_read_by_library(std::string_view text) {
  LibraryEventLog r;
  try {
    nlohmann::json::sax_parse(text, &r, nlohmann::json::input_format_t::json, false);
  } catch (...) {
    r.events.push_back("fault");
  }
  return r.events;
}

TEST(ReadJsonEvents, ReportsWhatTheGeneralReaderReportsUpToTheSameFault) {
  const std::vector<std::string> cases = {
      R"({"tool_name":"Write","tool_input":{"file_path":"a.ts","content":"x"}})",
      R"({"a":[1,-0,0.5,-1.25e+3,2E-2,true,false,null,{},[],"s"]})",
      R"(  {"a" : "b" , "c":[ ]}  trailing words)",
      "\xEF\xBB\xBF{\"bom\":1}",
      "\xEF\xBB{\"broken bom\":1}",
      R"({"esc":"\"\\\/\b\f\n\r\t\u0041\u00e9\u20ac\ud83d\ude00\u0000"})",
      R"({"bad escape":"\x41"})",
      R"({"short unicode":"\u12"})",
      R"({"lone high":"\ud800"})",
      R"({"lone high then text":"\ud800abc"})",
      R"({"high then high":"\ud800\ud800"})",
      R"({"lone low":"\udc00"})",
      "{\"control\":\"a\tb\"}",
      "{\"newline\":\"a\nb\"}",
      "{\"utf8\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 kept as it is\"}",
      "{\"del\":\"\x7f\"}",
      R"({"a":01})",
      R"({"a":-})",
      R"({"a":1.})",
      R"({"a":1e})",
      R"({"a":1e+})",
      R"({"a":.5})",
      R"({"a":+1})",
      R"({"a":12abc})",
      R"({"a":tru})",
      R"({"a":nul)",
      R"({"a":1,})",
      R"({"a":1,,"b":2})",
      R"({"a" 1})",
      R"({1:2})",
      R"([1,2,])",
      R"([1 2])",
      R"({"a":[1,{"b":[{"c":"deep"}]}]},{"after":1})",
      R"({"unterminated":"abc)",
      R"({"unclosed":[1,2)",
      R"({"a":"b"})" "\x00" R"({"c":1})",
      "",
      "   ",
      R"("just a string")",
      "123",
      "nullx",
      R"({"a":1}})",
      R"(})",
      R"({"a":"x)" + std::string(100, 'y') + R"(\"q" + "\\\\" + "z"})",
      // Runs that cross the reader's eight-byte words at every offset.
      R"({"k":")" + std::string(7, 'a') + R"(\n)" + std::string(9, 'b') + R"(\"")" + std::string(15, 'c') + R"("})",
      "{\"k\":\"" + std::string(13, 'a') + "\x01" + "\"}",
      "{\"k\":\"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\"}",
      // A string with escapes is sized from where it ends: quotes after runs
      // of backslashes of either parity, and strings that never end.
      R"({"k":"a\nb\\","after":"x"})",
      R"({"k":"a\n\\\"still inside\\\\","after":"x"})",
      R"({"k":"a\n)" + std::string(70, 'b') + R"(\"\"\\\"c"})",
      R"({"k":"a\nb\")",
      R"({"k":"a\nb\\)",
      R"({"k":"\u00e9\u20ac\ud83d\ude00)" + std::string(40, 'x') + R"("})",
  };
  for (const std::string& text : cases) EXPECT_EQ(events_read_here(text), events_read_by_library(text)) << text;
}

TEST(ReadJsonEvents, EndsEveryRunOfPlainBytesWhereTheGeneralReaderDoes) {
  // Runs are read sixteen and eight bytes at a time: each byte that ends one
  // (or must not) at every place in and after the first blocks. After an
  // escape, a run is copied a block at a time into the decoded string: the
  // same places again there, up to the text's very end (a string cut off,
  // or closed by its last byte).
  const std::vector<std::string> enders = {"\"",   "\\n",     "\\\"", "\\\\",     "\\\\\"", "\x01",
                                           "\x1f", " ", "\x7f",  "\xC3\xA9", "\\u00e9",   "\\\x01"};
  for (const std::string& escape_first : std::vector<std::string>{"", "\\t", "\\u00e9\\\\"}) {
    for (std::size_t before = 0; before <= 40; ++before) {
      for (const std::string& ender : enders) {
        const std::string head = "{\"k\":\"" + escape_first + std::string(before, 'a') + ender;
        for (const std::string& text : {head + std::string(before % 7, 'b') + "\"}", head + std::string(before, 'b'),
                                        head + std::string(before % 5, 'b') + "\""}) {
          ASSERT_EQ(events_read_here(text), events_read_by_library(text)) << escape_first << before << " " << ender;
        }
      }
    }
  }
}

TEST(ReadJsonEvents, AgreesWithTheGeneralReaderOnMangledPayloads) {
  // Valid payloads with one byte changed, dropped or doubled: every fault
  // must land where the general reader finds it, after the same events. Both
  // read the text as the payload reader hands it over, with numbers too
  // large for a double mended (which the general reader would refuse).
  const std::string seed =
      R"({"tool_name":"Edit","tool_input":{"file_path":"/p/a.tsx","edits":[{"old_string":"x\\y","new_string":)"
      R"("\u00e9\"q\"\t\ud83d\ude00"}],"n":[-1.5e3,0,true,null]},"session_id":"s-1"})";
  const std::string alphabet = "{}[]:,\"\\ u0123456789abcdefABCDEFtrnl.-+eE\t\n\x01\x7f";
  for (const std::string& text : test_texts::mangled_copies(seed, alphabet, 4000)) {
    const std::string mended = repaired_json_text(text).value_or(text);
    ASSERT_EQ(events_read_here(mended), events_read_by_library(mended)) << text;
  }
}

TEST(ReadJsonEvents, AgreesWithTheGeneralReaderOnDenselyEscapedStrings) {
  // A string's decoded length is bounded before it is decoded, from where
  // its closing quote stands: backslashes in runs of either parity, escaped
  // quotes and the escapes of surrogate pairs, at every place in a block of
  // sixteen and across blocks, with the strings closed, cut off or broken.
  const std::vector<std::string> pieces = {"a", "bc", "\\\"", "\\\\", "\\n", "\\u00e9", "\\ud83d\\ude00",
                                           "\\/", "\xC3\xA9", "  ", "\\"};
  std::mt19937 random(20261228);
  for (int round = 0; round < 3000; ++round) {
    std::string body;
    const std::size_t count = random() % 60;
    for (std::size_t i = 0; i < count; ++i) body += pieces[random() % pieces.size()];
    std::string text = "{\"k\":\"" + body;
    switch (random() % 4) {
      case 0: text += "\",\"after\":\"x\"}"; break;
      case 1: text += "\"}"; break;
      case 2: break;  // cut off
      default: text += "\x01\"}"; break;
    }
    ASSERT_EQ(events_read_here(text), events_read_by_library(text)) << text;
  }
}

TEST(ReadJsonEvents, ADeeplyNestedTextNeedsNoRecursion) {
  const std::string deep = std::string(300000, '[') + "\"inside\"" + std::string(300000, ']');
  JsonEventLog r;
  EXPECT_TRUE(read_json_events(deep, r));
  ASSERT_EQ(r.events.size(), 600001u);
  EXPECT_EQ(r.events[300000], "string:inside");
}

TEST(ReadJsonEvents, AHandlerThatStopsEndsTheRead) {
  struct StopAtSecondString : JsonEventLog {
    int seen = 0;
    bool string(std::string& s) {
      note("string:" + s);
      return ++seen < 2;
    }
  } r;
  EXPECT_FALSE(read_json_events(R"(["a","b","c"])", r));
  EXPECT_EQ(r.events, (std::vector<std::string>{"[", "string:a", "string:b"}));
}

}  // namespace
}  // namespace tolvar::app::commands
