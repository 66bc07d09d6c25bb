#include "governance/blanking.hpp"

namespace tolvar::governance {

std::string blank_string_literals(std::string_view text) {
  std::string out;
  blank_string_literals_into(out, text);
  return out;
}

void blank_string_literals_into(std::string& out, std::string_view text) {
  out.clear();
  out.reserve(text.size());
  char open = 0;  // the quote of the literal we are inside, or 0
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool escaped = i > 0 && text[i - 1] == '\\';
    if (open == 0) {
      if ((c == '"' || c == '\'') && !escaped) {
        open = c;
        out.push_back(' ');
      } else {
        out.push_back(c);
      }
      continue;
    }
    if (c == open && !escaped) open = 0;
    // One space per character: skip the continuation bytes of a multi-byte one.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) out.push_back(' ');
  }
}

bool holds_string_literal(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((text[i] == '"' || text[i] == '\'') && (i == 0 || text[i - 1] != '\\')) return true;
  }
  return false;
}

}  // namespace tolvar::governance
