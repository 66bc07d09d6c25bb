#pragma once

// What kind of answer a query asks for, read from its wording alone.

#include <string_view>

namespace tolvar::knowledge {

// Whether `query` asks what a term means or how two terms differ ("what does
// BOLA mean", "幂等是什么意思", "金丝雀发布和蓝绿部署有什么区别"). Such a
// question is answered best by a glossary's entry, which the words of the
// query meet no better than the many pages that merely use the term.
bool asks_for_a_definition(std::string_view query);

}  // namespace tolvar::knowledge
