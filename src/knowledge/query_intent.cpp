#include "knowledge/query_intent.hpp"

#include <array>
#include <string>

#include "knowledge/tokenizer.hpp"

namespace tolvar::knowledge {
namespace {

// Chinese forms that ask for a meaning or a difference.
constexpr std::array<std::string_view, 9> kChineseForms{"什么意思", "什么是", "什么叫", "是什么", "指什么",
                                                        "含义",     "定义",   "区别",   "有何不同"};

// English words (as stems) that ask for a meaning, and word pairs that ask
// for a difference or a definition.
constexpr std::array<std::string_view, 4> kEnglishStems{"mean", "definit", "defin", "glossari"};

bool holds_pair(const std::vector<std::string>& words, std::string_view first, std::string_view second) {
  for (std::size_t i = 0; i + 1 < words.size(); ++i)
    if (words[i] == first && words[i + 1] == second) return true;
  return false;
}

}  // namespace

bool asks_for_a_definition(std::string_view query) {
  for (const std::string_view form : kChineseForms)
    if (query.find(form) != std::string_view::npos) return true;
  const std::vector<std::string> words = tokenize_text(query);
  for (const std::string& word : words)
    for (const std::string_view stem : kEnglishStems)
      if (word == stem) return true;
  // "what is a …", "what are …", "difference between …".
  return holds_pair(words, "differ", "between") || holds_pair(words, "what", "is") ||
         holds_pair(words, "what", "are");
}

}  // namespace tolvar::knowledge
