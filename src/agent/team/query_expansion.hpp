#pragma once

// A second query for knowledge retrieval: the paragraph an expert reference
// would hold if it answered the requirement, written by the model. Short
// wishes and reference-style knowledge share few words; the hypothetical
// answer bridges them. No model, no expansion.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "runtime/runtime.hpp"

namespace tolvar::agent::team {

// The hypothetical answer, trimmed; none for an offline runtime or a blank
// requirement (both without a call), a failed call or a blank reply.
std::optional<std::string> expand_query(const runtime::Runtime& runtime, std::string_view requirement,
                                        std::stop_token stop = {});

}  // namespace tolvar::agent::team
