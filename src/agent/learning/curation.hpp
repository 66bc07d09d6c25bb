#pragma once

// The curation turn: the base sees one lesson as new and the most similar
// older ones as existing, and answers with one word. The verdicts are kept
// per lesson identity until the tidy pass applies them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "agent/learning/lessons.hpp"

namespace tolvar::agent::learning {

// At most this many curation turns per pass.
inline constexpr std::size_t kCurationTurns = 8;

enum class CurationVerdict : std::uint8_t { Add = 0, Update = 1, Invalidate = 2, Noop = 3 };

// "ADD", "UPDATE", "INVALIDATE" or "NOOP".
std::string_view curation_verdict_name(CurationVerdict verdict);

struct CurationPrompt {
  std::string system;
  std::string user;
};

CurationPrompt build_curation_prompt(const Lesson& anchor, const std::vector<Lesson>& related);

// Containment, most severe first: a reply holding "INVALIDATE" anywhere (any
// ASCII case) is INVALIDATE, else "UPDATE", else "ADD", else NOOP.
CurationVerdict parse_curation_verdict(std::string_view reply);

// Asked by the tidy pass for a candidate and its similar older lessons.
using VerdictSource = std::function<CurationVerdict(const Lesson& candidate, const std::vector<Lesson>& similar)>;

// A lesson's identity as one text (unambiguous whatever the fields hold),
// the key under which its verdict is recorded.
std::string curation_lesson_id(const LessonIdentity& identity);

// The source that gives the verdict recorded under a candidate's id (the
// verdict words as `curation_verdict_name` writes them), NOOP when none.
VerdictSource recorded_verdicts(std::map<std::string, std::string> verdicts_by_id);

}  // namespace tolvar::agent::learning
