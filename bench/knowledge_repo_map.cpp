// The repository map of a synthetic 4000-file repository: a cold build (no
// cache) against `grep -rnE` of the declaration keywords over the same tree,
// and a warm build (cache present, process memo bypassed) against the cold one.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "knowledge/repo_map.hpp"

// posix_spawnp takes the environment as an explicit argument, so the grep child is handed this
// process's own.
extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Language {
  const char* extension;
  const char* body;  // {} stands for a per-file number
};

// Each replacement restarts the search just past the inserted digits, so inserted text is never
// rescanned and the loop ends. With n = 70, "helper_{}" becomes "helper_70".
std::string fill(std::string text, int n) {
  const std::string number = std::to_string(n);
  for (std::size_t at = text.find("{}"); at != std::string::npos; at = text.find("{}", at + number.size())) {
    text.replace(at, 2, number);
  }
  return text;
}

// Files take their language by index modulo the table's size, so adding or removing an entry
// changes the mix: with eight entries, each language gets 500 of the 4000 files.
const Language kLanguages[] = {
    {"ts",
     "import { x } from './x';\n// helper comment\nexport function load{}(id: string) {\n  return id;\n}\n"
     "export class Store{} {\n  private items = [];\n}\nexport interface Props{} {\n  id: string;\n}\n"
     "export const fetch{} = async (id: string) => {\n  return id;\n};\nconst local = 1;\n"},
    {"py",
     "import os\n\nclass Model{}:\n    \"\"\"A model.\"\"\"\n    def save(self):\n        pass\n\n"
     "def helper_{}(x):\n    return x\n\ndef _private():\n    return 0\n"},
    {"rs",
     "use std::fmt;\n\npub struct Config{} {\n    pub name: String,\n}\n\npub fn build_{}() -> Config{} {\n"
     "    todo!()\n}\n\nenum Mode { A, B }\nconst LIMIT: usize = 10;\n"},
    {"go",
     "package pkg\n\ntype Server{} struct {\n\taddr string\n}\n\nfunc (s *Server{}) Start() error {\n"
     "\treturn nil\n}\n\nfunc helper{}() {}\n"},
    {"java", "package demo;\n\npublic class Service{} {\n    private int count;\n    public void run() {}\n}\n"},
    {"kt", "data class Point{}(val x: Int)\nfun compute{}(): Int = 1\n"},
    {"rb", "module Billing\n  class Invoice{}\n    def total\n      0\n    end\n  end\nend\n"},
    {"php", "<?php\nclass Repo{} {\n    public function find() {}\n}\n"},
};

// The tree is built once, on the first call, and shared by the three benchmarks. Each calls this
// before its timing loop, which keeps the 4000 file writes out of the measurements.
const fs::path& repository() {
  static const fs::path root = [] {
    std::string pattern = (fs::temp_directory_path() / "tolvar-bench-repomap-XXXXXX").string();
    // mkdtemp overwrites the trailing XXXXXX in place, hence the mutable string, whose buffer
    // holds the real directory name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    const fs::path dir = pattern;
    for (int i = 0; i < 4000; ++i) {
      const Language& lang = kLanguages[i % std::size(kLanguages)];
      // File 1234 lands in pkg12/mod4 and, as 1234 % 8 is 2, is Rust. The tree has 40 packages of
      // 10 modules, with 10 files in each module.
      const fs::path sub = dir / ("pkg" + std::to_string(i / 100)) / ("mod" + std::to_string(i % 10));
      fs::create_directories(sub);
      // The body is repeated six times with the numbers i * 10 to i * 10 + 5, so file 7 uses 70 to
      // 75 and no two files share a number.
      std::string text;
      // Real source files are longer than their declarations.
      for (int block = 0; block < 6; ++block) text += fill(lang.body, i * 10 + block);
      std::ofstream(sub / ("file" + std::to_string(i) + "." + lang.extension)) << text;
    }
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(root, ec);
    });
    return dir;
  }();
  return root;
}

// The error_code overload reports failure through ec instead of throwing; a directory that does
// not exist yet is not an error.
void clear_cache(const fs::path& root) {
  std::error_code ec;
  fs::remove_all(root / ".tolvar", ec);
}

void BM_GrepBaseline(benchmark::State& state) {
  const fs::path& root = repository();
  const std::string pattern =
      "^\\s*(export|pub|public|def|class|interface|enum|type|const|func|fn|fun|struct|trait|module|function)\\b";
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"grep", "-rnE", pattern.c_str(), root.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "grep", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0) {
      state.SkipWithError("grep could not start");
      break;
    }
    // Waiting inside the loop makes an iteration cover grep's whole run, not just its start, and
    // reaps the child.
    int status = 0;
    ::waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
  }
}
// Wall time is needed because grep's work happens in another process, outside this thread's CPU
// time.
BENCHMARK(BM_GrepBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RepoMapCold(benchmark::State& state) {
  const fs::path& root = repository();
  std::size_t files = 0;
  for (auto _ : state) {
    // Deleting the previous iteration's cache is setup, so the clock is stopped for it.
    state.PauseTiming();
    clear_cache(root);
    state.ResumeTiming();
    files = tolvar::knowledge::build_repo_map(root, {.use_memo = false}).size();
  }
  state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_RepoMapCold)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RepoMapWarm(benchmark::State& state) {
  const fs::path& root = repository();
  // Clearing first and then building once, untimed, leaves a fresh cache whatever ran before.
  clear_cache(root);
  (void)tolvar::knowledge::build_repo_map(root, {.use_memo = false});
  std::size_t files = 0;
  for (auto _ : state) files = tolvar::knowledge::build_repo_map(root, {.use_memo = false}).size();
  state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_RepoMapWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
