/*
 * Builds the question put to the model about one new lesson and turns its one-word answer into a
 * verdict. Recorded answers are looked up by a text id made from the lesson's identity, and go
 * through the same parser as a fresh reply. Whatever cannot be found or recognised ends as NOOP,
 * so doubt leaves the library unchanged.
 */
#include "agent/learning/curation.hpp"

#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/text.hpp"

namespace tolvar::agent::learning {

namespace {

constexpr std::size_t kTitleChars = 120;
constexpr std::size_t kTextChars = 200;

constexpr std::string_view kCurationSystem =
    "You are curating a long-lived engineering lesson library so it does not rot. Given a NEW lesson and the most "
    "similar EXISTING lessons, decide ONE action: ADD (genuinely new knowledge), UPDATE (the new one is a better "
    "version of an existing lesson \u2014 supersede it), INVALIDATE (the new one shows an existing lesson is now "
    "WRONG/contradicted), or NOOP (duplicate or not worth a change). Answer with exactly one of: ADD, UPDATE, "
    "INVALIDATE, NOOP \u2014 nothing else.";
static_assert(kCurationSystem.size() == 461);

std::string cut(std::string_view text, std::size_t chars) { return text::truncate_with_ellipsis(text, chars); }

}  // namespace

std::string_view curation_verdict_name(CurationVerdict verdict) {
  switch (verdict) {
    case CurationVerdict::Add: return "ADD";
    case CurationVerdict::Update: return "UPDATE";
    case CurationVerdict::Invalidate: return "INVALIDATE";
    case CurationVerdict::Noop: return "NOOP";
  }
  // Reached only by a value outside the four enumerators, for example one cast from a stored
  // number.
  return "NOOP";
}

CurationPrompt build_curation_prompt(const Lesson& anchor, const std::vector<Lesson>& related) {
  std::string list;
  for (std::size_t i = 0; i < related.size(); ++i) {
    list += fmt::format("{}. [{}] {}\n", i + 1, related[i].domain, cut(related[i].title, kTitleChars));
    list += fmt::format("   fix: {}\n", cut(related[i].fix, kTextChars));
  }
  if (related.empty()) list = "(no similar existing lessons)\n";

  std::string user = "## New lesson\n";
  user += fmt::format("[{}] {}\n", anchor.domain, cut(anchor.title, kTitleChars));
  user += fmt::format("fix: {}\n", cut(anchor.fix, kTextChars));
  user += fmt::format("root cause: {}\n", cut(anchor.root_cause, kTextChars));
  user += "\n## Similar existing lessons\n";
  user += list;
  user += "Reply with one word: ADD, UPDATE, INVALIDATE, or NOOP.";
  return {std::string(kCurationSystem), std::move(user)};
}

CurationVerdict parse_curation_verdict(std::string_view reply) {
  // Only the ASCII letters are raised; the bytes of other UTF-8 characters pass through unchanged.
  const std::string upper = [&] {
    std::string out(reply);
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
  }();
  // The order matters when a reply names several actions: "ADD, or rather UPDATE" gives Update,
  // because that word is tested first.
  if (upper.find("INVALIDATE") != std::string::npos) return CurationVerdict::Invalidate;
  if (upper.find("UPDATE") != std::string::npos) return CurationVerdict::Update;
  if (upper.find("ADD") != std::string::npos) return CurationVerdict::Add;
  return CurationVerdict::Noop;
}

std::string curation_lesson_id(const LessonIdentity& identity) {
  const nlohmann::json triple = nlohmann::json::array({identity.domain, identity.title, identity.first_seen});
  // JSON quoting keeps the field borders visible: domain "a" with title "b,c" differs from domain
  // "a,b" with title "c". The replace handler substitutes invalid UTF-8, where the default one
  // would throw. Verdicts are stored under this exact text, so a change of format would no longer
  // find them.
  return triple.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

VerdictSource recorded_verdicts(std::map<std::string, std::string> verdicts_by_id) {
  // The closure owns the map, so the source stays usable after the caller's copy is gone. The
  // similar lessons are ignored, since the verdict has already been given.
  return [verdicts = std::move(verdicts_by_id)](const Lesson& candidate, const std::vector<Lesson>&) {
    const auto it = verdicts.find(curation_lesson_id(lesson_identity(candidate)));
    return it == verdicts.end() ? CurationVerdict::Noop : parse_curation_verdict(it->second);
  };
}

}  // namespace tolvar::agent::learning
