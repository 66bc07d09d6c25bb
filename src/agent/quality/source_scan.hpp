#pragma once

// Whether a source text holds a line of code. Block comments ("/*" … "*/"
// and "<!--" … "-->", in every language, not nested, an unclosed one running
// to the end of the text) are removed first; then a line (split at "\n")
// counts when, trimmed of Unicode white space, it is not empty, does not
// begin with "//" and, in a language with hash comments, does not begin with
// "#". The text may arrive in pieces cut anywhere, so a file is judged while
// it streams and the judgement stops at the first line of code.

#include <cstdint>
#include <string_view>

namespace tolvar::agent::quality {

// The 32 extensions of source files, compared exactly: "tsx" is one, "TSX" is not.
bool is_source_extension(std::string_view extension) noexcept;

// "py", "rb", "ex" and "exs": the extensions whose lines may be "#" comments.
bool has_hash_comments(std::string_view extension) noexcept;

class RealLineScanner {
 public:
  explicit RealLineScanner(bool hash_comments) noexcept : hash_comments_(hash_comments) {}

  // Takes the next piece of the text; true once a line of code has been seen
  // (the rest of the text then changes nothing).
  bool feed(std::string_view piece) noexcept;

  // Ends the text; true when it held a line of code.
  bool finish() noexcept;

 private:
  enum class Region : std::uint8_t { Code, Block, Markup };
  // How much of an opener ("/*" or "<!--") the last bytes of code may begin.
  enum class Opener : std::uint8_t { None, Slash, Lt, LtBang, LtBangDash };
  // Where the current line stands: white space so far, a first "/", or a comment line.
  enum class Line : std::uint8_t { Start, Slash, Comment };

  void take(unsigned char byte) noexcept;
  void flush_opener() noexcept;
  void emit(unsigned char byte) noexcept;
  void judge_character() noexcept;

  bool hash_comments_;
  bool found_ = false;
  Region region_ = Region::Code;
  Opener opener_ = Opener::None;
  bool closer_star_ = false;              // inside "/*": the last byte was "*"
  std::uint8_t closer_dashes_ = 0;        // inside "<!--": trailing "-" seen, at most 2
  Line line_ = Line::Start;
  unsigned char character_[4] = {};       // a character at the start of a line, as it arrives
  std::uint8_t character_have_ = 0;
  std::uint8_t character_need_ = 0;
};

}  // namespace tolvar::agent::quality
