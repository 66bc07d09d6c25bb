#pragma once

// The golden corpus of the rule-table tests: the case tables' rows, the
// tests' other literals and the checks' needles, one escaped line each
// (`P\tpath\tcontent`, `T\ttext`, `W\tword`).

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvar::governance::golden {

inline std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out.push_back(s[i]);
      continue;
    }
    const char c = s[++i];
    if (c == 'n') out.push_back('\n');
    else if (c == 'r') out.push_back('\r');
    else if (c == 't') out.push_back('\t');
    else if (c == 'x' && i + 2 < s.size()) {
      out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

struct Corpus {
  std::vector<std::pair<std::string, std::string>> rows;  // (path, content) of case-table rows
  std::vector<std::string> texts;                          // other literals of the tests
  std::vector<std::string> words;                          // needles of the checks
};

inline Corpus load_corpus() {
  std::ifstream file(std::string(TOLVAR_FIXTURES_DIR) + "/governance/golden_corpus.txt", std::ios::binary);
  if (!file) throw std::runtime_error("cannot read the golden corpus");
  Corpus corpus;
  std::string line;
  while (std::getline(file, line)) {
    if (line.size() < 2 || line[1] != '\t') continue;
    const std::string_view rest = std::string_view(line).substr(2);
    if (line[0] == 'P') {
      const std::size_t tab = rest.find('\t');
      corpus.rows.emplace_back(unescape(rest.substr(0, tab)), unescape(rest.substr(tab + 1)));
    } else if (line[0] == 'T') {
      corpus.texts.push_back(unescape(rest));
    } else if (line[0] == 'W') {
      corpus.words.push_back(unescape(rest));
    }
  }
  return corpus;
}

}  // namespace tolvar::governance::golden
