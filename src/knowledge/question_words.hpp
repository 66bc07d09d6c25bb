#pragma once

// The Chinese words of a query that ask rather than say what it is about:
// question words (怎么, 如何, 什么, 哪些 …), modal and yes-no forms (应该,
// 是否, 要不要 …), particles (吗, 呢, 了 …), filler (我们, 可以, 一个 …) and
// the adverbs of time, frequency and degree (老是, 突然, 以后, 越来越 …).
// They are rare in a corpus written as statements, so left in they weigh as
// much as the words that carry the query's subject, both in the ranking and
// in the share of the query a hit must meet.

#include <string>
#include <string_view>

namespace tolvar::knowledge {

// `query` with each such word replaced by one space, so that the characters on
// either side no longer pair up across it. A word that holds one of them as
// part of a content word (了解, 还原, 还款 …) stays whole. Text that is not
// Chinese is kept byte for byte; ill-formed UTF-8 is kept as it is.
std::string without_question_words(std::string_view query);

// A Chinese character that mostly does grammar's work (的, 了, 把, 就, 都,
// 要 …): in a question put in everyday words it stands in pairs the corpus
// never uses, and weighed as an unknown there it would count as much against
// a document as a word the corpus truly lacks.
bool is_light_character(char32_t c) noexcept;

}  // namespace tolvar::knowledge
