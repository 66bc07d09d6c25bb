#pragma once

// The project's own expert reference material, appended to a worker
// request's system text: the Markdown files kept per team seat under
// `knowledge/experts/<seat>/`, then those of the custom knowledge directory
// named by `.tolvarrc` ([experts] custom_knowledge). Only reads; never fails.

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "agent/phases/advisory.hpp"
#include "agent/pipeline/runner.hpp"

namespace tolvar::agent::pipeline {

// Characters (not bytes) of one file that reach the prompt; no ellipsis.
inline constexpr std::size_t kExpertFileChars = 1500;

// The entries of one directory's own Markdown files (exact "md" extension,
// valid UTF-8, names in byte order, no descent into subdirectories), each
// "\n---\n{label} ({file name}):\n{first 1500 characters}\n". Empty when the
// path is not a readable directory.
std::string expert_directory_block(const std::filesystem::path& dir, std::string_view label);

// Says "[wait] 正在加载专家工程知识…" when `knowledge/experts` exists, then
// appends the seats' entries ("Expert reference", in seat order) and the
// custom directory's ("Custom knowledge") to the system text.
phases::PromptPair load_expert_knowledge(const AgentRunner& runner, phases::PromptPair request,
                                         std::initializer_list<std::string_view> seats);

}  // namespace tolvar::agent::pipeline
