// A path's facts, kept per thread for the checks: each fact equals its plain
// definition on every row of a table of awkward paths, a lease never shows
// one path's facts for another (held across a question about another path,
// or on another thread), and the gates' type masks answer as their lists do.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/text.hpp"
#include "governance/path_facts.hpp"
#include "governance/rule_gate.hpp"
#include "governance/rules.hpp"
#include "governance/scan_text.hpp"
#include "governance/scan_util.hpp"

namespace tolvar::governance::detail {
namespace {

// The facts as the checks defined them before they were kept.
std::string plain_extension(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  return dot == std::string_view::npos ? std::string() : text::to_lower_ascii(path.substr(dot + 1));
}

std::string_view plain_name(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  const std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  return text::is_valid_utf8(name) ? name : std::string_view();
}

bool plain_has_folder(std::string_view path, std::string_view folder) {
  return ("/" + text::to_lower_ascii(path)).find("/" + std::string(folder) + "/") != std::string::npos;
}

bool plain_is_test_source_path(std::string_view path) {
  const std::string folded = "/" + text::to_lower_ascii(path);
  for (std::string_view f : {"/test/", "/tests/", "/__tests__/", "/spec/"})
    if (folded.find(f) != std::string::npos) return true;
  const std::string_view name = std::string_view(folded).substr(folded.rfind('/') + 1);
  if (name.find(".test.") != std::string_view::npos || name.find(".spec.") != std::string_view::npos) return true;
  if (name.starts_with("test_") && name.ends_with(".py")) return true;
  return name.ends_with("_test.py") || name.ends_with("_test.go");
}

const std::vector<std::string> kPaths = {
    "",
    "Rows.TSX",
    "src/components/Rows.tsx",
    "/home/u/proj/src/Tests/a.test.ts",
    "tests",
    "tests/",
    "a/tests",
    "//x//tests//y.py",
    "C:\\Work\\tests\\x.py",
    "src/.storybook/preview.js",
    "pkg/__TESTS__/x.jsx",
    "dir.with.dots/file",
    "archive.tar.GZ",
    "name.",
    ".env",
    "spec/test_x.py",
    "go/pkg/x_test.go",
    "src/\xC3\xA9t\xC3\xA9/caf\xC3\xA9.ts",
    "src/bad\xFF.ts",
    "src/bad\xFF/ok.ts",
    "a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/r/s/t/u/v/w/x/y/z/theme/deep.css",
};

TEST(PathFacts, EachFactIsItsPlainDefinition) {
  for (const std::string& path : kPaths) {
    EXPECT_EQ(extension_of(path), plain_extension(path)) << path;
    EXPECT_EQ(file_name_of(path), plain_name(path)) << path;
    EXPECT_EQ(is_test_source_path(path), plain_is_test_source_path(path)) << path;
    const PathFacts::Lease facts(path);
    EXPECT_EQ(facts->gated_type(), gated_type_bit(plain_extension(path))) << path;
    for (std::string_view folder : {"tests", "theme", ".storybook", "__tests__", "x", "", "src"})
      EXPECT_EQ(facts->has_folder({folder}), plain_has_folder(path, folder)) << path << " / " << folder;
  }
}

// Every byte value, at every offset of paths of every length up to a few
// vector widths, with slashes of both kinds in between: the lowered path,
// its name, extension and folders are what the plain definitions give.
TEST(PathFacts, EveryByteAtEveryOffsetIsLoweredAsThePlainFold) {
  for (std::size_t size = 0; size <= 70; ++size) {
    for (unsigned first = 0; first < 256; first += 7) {
      std::string path(size, 'x');
      for (std::size_t i = 0; i < size; ++i) {
        const unsigned byte = (first + 37 * i) % 256;
        path[i] = i % 11 == 5 ? '/' : i % 17 == 9 ? '\\' : static_cast<char>(byte == 0 ? 'A' : byte);
      }
      if (size > 3) path[size - 3] = '.';
      const PathFacts::Lease facts(path);
      EXPECT_EQ(facts->slashed_lower(), "/" + text::to_lower_ascii(path)) << size << "/" << first;
      EXPECT_EQ(facts->extension(), plain_extension(path)) << size << "/" << first;
      EXPECT_EQ(facts->name(), plain_name(path)) << size << "/" << first;
      const std::string lowered = "/" + text::to_lower_ascii(path);
      EXPECT_EQ(facts->lower_name(), std::string_view(lowered).substr(lowered.rfind('/') + 1)) << size;
      // Each '/'-ended component of the lowered path is a folder, and a
      // component that no '/' ends (the name) is none.
      std::size_t start = 1;
      for (std::size_t slash = lowered.find('/', 1); slash != std::string::npos; slash = lowered.find('/', start)) {
        const std::string folder = lowered.substr(start, slash - start);
        EXPECT_TRUE(facts->has_folder({folder})) << size << "/" << first << " " << folder;
        start = slash + 1;
      }
      const std::string last = lowered.substr(start);
      EXPECT_EQ(facts->has_folder({last}), plain_has_folder(path, last)) << size << "/" << first;
    }
  }
}

// A question about a part of the text the thread's facts hold (a view into
// that very text) is answered for that part.
TEST(PathFacts, AViewOfTheKeptTextIsTakenForItself) {
  std::string_view own;
  {
    const PathFacts::Lease first(std::string("Src/Deep/Name.TS"));
    own = first->path().substr(4);  // "Deep/Name.TS", in the thread's kept text
  }
  const PathFacts::Lease facts(own);
  EXPECT_EQ(facts->path(), "Deep/Name.TS");
  EXPECT_EQ(facts->slashed_lower(), "/deep/name.ts");
  EXPECT_EQ(facts->name(), "Name.TS");
  EXPECT_EQ(facts->extension(), "ts");
  EXPECT_TRUE(facts->has_folder({"deep"}));
  EXPECT_FALSE(facts->has_folder({"src"}));
}

TEST(PathFacts, ALeaseKeepsItsPathWhileAnotherIsAsked) {
  const std::string first = "web/src/App.tsx";
  const std::string second = "server/tests/api.PY";
  const PathFacts::Lease held(first, PathFacts::Lease::Text::kept);
  // Questions about another path, in between, are answered for that path.
  EXPECT_EQ(extension_of(second), "py");
  EXPECT_EQ(file_name_of(second), "api.PY");
  EXPECT_TRUE(is_test_source_path(second));
  {
    const PathFacts::Lease nested(second);
    EXPECT_EQ(nested->path(), second);
    EXPECT_EQ(held->path(), first);
  }
  EXPECT_EQ(held->extension(), "tsx");
  EXPECT_EQ(held->name(), "App.tsx");
  EXPECT_FALSE(is_test_source_path(first));
  // The same bytes at another address are the same path.
  const std::string copy = first;
  EXPECT_EQ(file_name_of(copy), "App.tsx");
}

TEST(PathFacts, ANewPathAtAnOldAddressIsNotTakenForTheOld) {
  std::string path = "src/theme/colors.ts";
  EXPECT_EQ(extension_of(path), "ts");
  // The same buffer, rewritten to another path of the same length.
  path.replace(path.size() - 9, 9, "colors.js");
  EXPECT_EQ(extension_of(path), "js");
  {
    const PathFacts::Lease pinned(path, PathFacts::Lease::Text::kept);
    EXPECT_EQ(file_name_of(path), "colors.js");
  }
  path.replace(path.size() - 9, 9, "COLORS.PY");
  EXPECT_EQ(extension_of(path), "py");
  EXPECT_EQ(file_name_of(path), "COLORS.PY");
}

TEST(PathFacts, EachThreadKeepsItsOwn) {
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &wrong] {
      const std::string ext = "x" + std::to_string(t);
      for (int i = 0; i < 2000; ++i) {
        const std::string path = "dir" + std::to_string(i % 7) + "/file." + ext;
        if (extension_of(path) != ext || file_name_of(path) != "file." + ext) ++wrong[t];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

TEST(RuleGateTypes, EveryTableGateNamesListedTypesAndItsMaskAnswersAsItsList) {
  std::vector<std::string> exts(std::begin(kGatedTypes), std::end(kGatedTypes));
  for (std::string_view other : {"", "txt", "tsx2", "TSX", "json"}) exts.emplace_back(other);
  for (const RuleEntry& rule : rule_table()) {
    EXPECT_TRUE(rule.gate->types_listed) << rule.name;
    for (const std::string& ext : exts)
      EXPECT_EQ(rule.gate->admits_file(FileType{ext, gated_type_bit(ext)}), rule.gate->admits_file(ext))
          << rule.name << " / " << ext;
  }
  // A gate made at run time with a type outside the list compares its list.
  const std::string_view odd[] = {"weird", "ts"};
  const RuleGate gate{odd, Words{}, GateText::lowered};
  EXPECT_FALSE(gate.types_listed);
  EXPECT_TRUE(gate.admits_file(FileType{"weird", 0}));
  EXPECT_TRUE(gate.admits_file(FileType{"ts", gated_type_bit("ts")}));
  EXPECT_FALSE(gate.admits_file(FileType{"js", gated_type_bit("js")}));
}

TEST(IsAscii, AHighByteAnywhereIsFoundAndAPinnedTextAnswersOnce) {
  for (std::size_t size : {0, 1, 7, 8, 9, 63, 64, 65, 127, 128, 200}) {
    const std::string plain(size, 'a');
    EXPECT_TRUE(is_ascii(plain)) << size;
    for (std::size_t at = 0; at < size; ++at) {
      std::string high = plain;
      high[at] = '\x80';
      EXPECT_FALSE(is_ascii(high)) << size << " at " << at;
    }
  }
  std::string text(300, 'b');
  {
    const PinnedText pinned(text);
    EXPECT_TRUE(is_ascii(text));
    // A part of the pinned text, or another text, is judged on its own.
    std::string other = text;
    other[299] = '\xE4';
    EXPECT_FALSE(is_ascii(other));
    EXPECT_TRUE(is_ascii(std::string_view(text).substr(0, 10)));
  }
  // Once the pin is gone, the text is judged again as it is now.
  text[150] = '\xF0';
  EXPECT_FALSE(is_ascii(text));
}

TEST(ContainsFolded, TheScanInProgressAnswersAsThePlainSearch) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "const Row = PROCESS.Env.PUBLIC_URL; // line\n";
  text += "tail: Secret.Key\n";
  const std::vector<std::string_view> needles = {"process.env.", "process.env.public_url", "secret.key", "secret.keys",
                                                 "tail:", "nothing here", "e", ""};
  std::vector<bool> plain;
  for (std::string_view n : needles) plain.push_back(contains_folded(text, n));
  EXPECT_TRUE(plain[0]);
  EXPECT_FALSE(plain[3]);
  const ScanScope scan(text, Searches::many);
  for (std::size_t i = 0; i < needles.size(); ++i) EXPECT_EQ(contains_folded(text, needles[i]), plain[i]) << needles[i];
}

}  // namespace
}  // namespace tolvar::governance::detail
