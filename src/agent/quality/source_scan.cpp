/*
 * Judges a text byte by byte in two stages. take() drops block comments and holds back bytes that
 * may open one; what is left goes through emit(), which follows the state of the current line and
 * sets found_ at the first byte or character that proves code. All state lives in the scanner
 * between feed() calls, so a piece may end inside an opener, a closer or a character. Call
 * finish() after the last piece, since held-back bytes are undecided until then. Nothing resets a
 * scanner, so each text needs its own.
 */
#include "agent/quality/source_scan.hpp"

#include <array>
#include <cstring>

#include <unicode/uchar.h>

#include "core/text.hpp"

namespace tolvar::agent::quality {

namespace {

constexpr std::array<std::string_view, 32> kSourceExtensions{
    "tsx", "jsx",  "ts", "js",  "mjs", "cjs", "vue", "svelte", "astro", "py",    "rs",
    "go",  "java", "rb", "php", "cs",  "kt",  "ex",  "exs",    "dart",  "swift", "scala",
    "c",   "cc",   "cpp", "h",  "hpp", "css", "scss", "sass",  "less",  "html"};

bool is_ascii_space(unsigned char byte) { return byte == ' ' || (byte >= '\t' && byte <= '\r'); }

// Relies on well-formed input: the lead byte alone fixes how many bytes emit() collects, at most
// the four that character_ holds.
std::uint8_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

bool is_source_extension(std::string_view extension) noexcept {
  for (std::string_view known : kSourceExtensions)
    if (known == extension) return true;
  return false;
}

bool has_hash_comments(std::string_view extension) noexcept {
  return extension == "py" || extension == "rb" || extension == "ex" || extension == "exs";
}

bool RealLineScanner::feed(std::string_view piece) noexcept {
  const char* at = piece.data();
  const char* const end = at + piece.size();
  while (at < end && !found_) {
    // Inside a block comment only its closer matters: jump to the next
    // byte that can start one.
    if (region_ == Region::Block && !closer_star_) {
      const void* star = std::memchr(at, '*', static_cast<std::size_t>(end - at));
      if (star == nullptr) return found_;
      at = static_cast<const char*>(star);
    } else if (region_ == Region::Markup && closer_dashes_ == 0) {
      // The jump is made only with no dash counted: after a "-" the very next byte decides whether
      // the closer goes on, so it must not be skipped.
      const void* dash = std::memchr(at, '-', static_cast<std::size_t>(end - at));
      if (dash == nullptr) return found_;
      at = static_cast<const char*>(dash);
    }
    take(static_cast<unsigned char>(*at++));
  }
  return found_;
}

bool RealLineScanner::finish() noexcept {
  // A text ending in "<" or "<!-" never completed its opener, so those bytes are code. A held "/"
  // only moves the line to Slash, which the next check settles.
  if (!found_ && region_ == Region::Code) flush_opener();
  // A last line that is just "/" is code too.
  if (!found_ && line_ == Line::Slash) found_ = true;
  return found_;
}

void RealLineScanner::take(unsigned char byte) noexcept {
  switch (region_) {
    case Region::Block:
      if (closer_star_ && byte == '/') region_ = Region::Code;
      closer_star_ = byte == '*';
      return;
    case Region::Markup:
      if (byte == '>' && closer_dashes_ == 2) {
        region_ = Region::Code;
        closer_dashes_ = 0;
      } else if (byte == '-') {
        // Stays at 2 on further dashes, so "--->" closes the comment just as "-->" does.
        closer_dashes_ = closer_dashes_ < 2 ? closer_dashes_ + 1 : 2;
      } else {
        closer_dashes_ = 0;
      }
      return;
    case Region::Code:
      break;
  }
  switch (opener_) {
    case Opener::Slash:
      if (byte == '*') {
        opener_ = Opener::None;
        region_ = Region::Block;
        closer_star_ = false;
        return;
      }
      break;
    case Opener::Lt:
      if (byte == '!') {
        opener_ = Opener::LtBang;
        return;
      }
      break;
    case Opener::LtBang:
    case Opener::LtBangDash:
      if (byte == '-') {
        if (opener_ == Opener::LtBangDash) {
          opener_ = Opener::None;
          region_ = Region::Markup;
          closer_dashes_ = 0;
        } else {
          opener_ = Opener::LtBangDash;
        }
        return;
      }
      break;
    case Opener::None:
      break;
  }
  // No opener continues with this byte: what was held back is code text, and
  // the byte itself may begin a new opener (no suffix of "<!-" begins one).
  flush_opener();
  // The flushed bytes may already have proved a line of code, and then this byte no longer
  // matters.
  if (found_) return;
  if (byte == '/') opener_ = Opener::Slash;
  else if (byte == '<') opener_ = Opener::Lt;
  else emit(byte);
}

void RealLineScanner::flush_opener() noexcept {
  const Opener held = opener_;
  opener_ = Opener::None;
  switch (held) {
    case Opener::None: return;
    case Opener::Slash: emit('/'); return;
    case Opener::Lt: emit('<'); return;
    case Opener::LtBang: emit('<'); emit('!'); return;
    case Opener::LtBangDash: emit('<'); emit('!'); emit('-'); return;
  }
}

void RealLineScanner::emit(unsigned char byte) noexcept {
  if (found_) return;
  switch (line_) {
    case Line::Comment:
      if (byte == '\n') line_ = Line::Start;
      return;
    case Line::Slash:
      // "//" opens a comment line; "/" followed by anything else is code.
      if (byte == '/') line_ = Line::Comment;
      else found_ = true;
      return;
    case Line::Start:
      break;
  }
  // Only a line still in Start collects a character, so white space beyond ASCII can be told from
  // code. U+3000 arrives as E3 80 80: need is 3, the third byte triggers the judgement, and the
  // line stays in Start.
  if (character_need_ > 0) {
    character_[character_have_++] = byte;
    if (character_have_ == character_need_) judge_character();
    return;
  }
  if (byte < 0x80) {
    if (is_ascii_space(byte)) return;
    if (byte == '/') line_ = Line::Slash;
    else if (byte == '#' && hash_comments_) line_ = Line::Comment;
    else found_ = true;
    return;
  }
  character_[0] = byte;
  character_have_ = 1;
  character_need_ = sequence_length(byte);
  if (character_need_ == 1) judge_character();
}

void RealLineScanner::judge_character() noexcept {
  std::size_t pos = 0;
  const std::string_view bytes(reinterpret_cast<const char*>(character_), character_have_);
  const char32_t code_point = text::next_code_point(bytes, pos);
  // Both counts must return to zero, or the next byte would be taken as part of this character.
  character_have_ = 0;
  character_need_ = 0;
  if (!u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_WHITE_SPACE)) found_ = true;
}

}  // namespace tolvar::agent::quality
