// The normalisers: text rewrites applied before the text is cut into words.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/text.hpp"
#include "knowledge/embed/tokenizer_parts.hpp"
#include "knowledge/embed/tokenizer_precompiled.hpp"
#include "knowledge/embed/tokenizer_unicode.hpp"

namespace tolvar::knowledge::embed::detail {
namespace {

// Rewrites text in place, in UTF-8, through small immutable steps built from a JSON definition.
// `parse_normalizer` picks the step by its `type` and calls itself for the members of a sequence.
// The steps share two ways of working: a loop that decodes one code point at a time and appends
// what it keeps, or a whole-string conversion from the Unicode helpers. Order matters, since a
// step in a sequence sees only what the step before it left.
bool is_chinese_char(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x20000 && c <= 0x2A6DF) ||
         (c >= 0x2A700 && c <= 0x2B73F) || (c >= 0x2B740 && c <= 0x2B81F) || (c >= 0x2B920 && c <= 0x2CEAF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x2F800 && c <= 0x2FA1F);
}

// Drops nonspacing marks but does not decompose: a precomposed "é" passes through unless the text
// was brought to NFD or NFKD beforehand.
std::string strip_marks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = text::next_code_point(text, pos);
    if (!is_nonspacing_mark(c)) text::append_utf8(out, c);
  }
  return out;
}

// Runs up to four rewrites in a fixed order: cleaning and spacing in one pass, then accents, then
// case. Each has its own switch.
class BertNormalizer final : public Normalizer {
 public:
  BertNormalizer(bool clean_text, bool chinese_chars, bool strip_accents, bool lowercase)
      : clean_text_(clean_text), chinese_chars_(chinese_chars), strip_accents_(strip_accents), lowercase_(lowercase) {}

  void normalize(std::string& text) const override {
    if (clean_text_ || chinese_chars_) {
      std::string out;
      out.reserve(text.size());
      std::size_t pos = 0;
      while (pos < text.size()) {
        char32_t c = text::next_code_point(text, pos);
        if (clean_text_) {
          // Tab, newline and carriage return are singled out before the `is_other` test, which
          // would otherwise drop them as control characters. They become spaces instead, so "a\tb"
          // gives "a b" and not "ab".
          const bool kept_control = c == '\t' || c == '\n' || c == '\r';
          if (c == 0 || c == 0xFFFD || (!kept_control && is_other(c))) continue;
          if (kept_control || is_white_space(c)) c = ' ';
        }
        // The spaces on both sides make the character a word of its own for a later cut at white
        // space: "ab中c" becomes "ab 中 c". Two such characters in a row get two spaces between
        // them.
        if (chinese_chars_ && is_chinese_char(c)) {
          out.push_back(' ');
          text::append_utf8(out, c);
          out.push_back(' ');
        } else {
          text::append_utf8(out, c);
        }
      }
      text = std::move(out);
    }
    // NFD splits "é" into "e" and a combining mark, which `strip_marks` can then drop. The text is
    // not recomposed afterwards.
    if (strip_accents_) text = strip_marks(normalize_form(text, NormalForm::nfd));
    if (lowercase_) text = lowercase_chars(text);
  }

 private:
  bool clean_text_, chinese_chars_, strip_accents_, lowercase_;
};

class FormNormalizer final : public Normalizer {
 public:
  explicit FormNormalizer(NormalForm form) : form_(form) {}
  void normalize(std::string& text) const override { text = normalize_form(text, form_); }

 private:
  NormalForm form_;
};

class LowercaseNormalizer final : public Normalizer {
 public:
  void normalize(std::string& text) const override { text = lowercase_chars(text); }
};

class StripAccentsNormalizer final : public Normalizer {
 public:
  void normalize(std::string& text) const override { text = strip_marks(text); }
};

class StripNormalizer final : public Normalizer {
 public:
  StripNormalizer(bool left, bool right) : left_(left), right_(right) {}
  void normalize(std::string& text) const override {
    // Works on code points, not bytes, so that a white-space character of several bytes is trimmed
    // whole.
    const std::u32string chars = decode_utf8(text);
    std::size_t begin = 0;
    std::size_t end = chars.size();
    // `begin < end` stops the scan on text that is all white space. The right-hand loop then has
    // nothing left to trim and the result is empty.
    if (left_) {
      while (begin < end && is_white_space(chars[begin])) ++begin;
    }
    if (right_) {
      while (end > begin && is_white_space(chars[end - 1])) --end;
    }
    text = encode_utf8(std::u32string_view(chars).substr(begin, end - begin));
  }

 private:
  bool left_, right_;
};

class PrependNormalizer final : public Normalizer {
 public:
  explicit PrependNormalizer(std::string prefix) : prefix_(std::move(prefix)) {}
  void normalize(std::string& text) const override {
    // Empty text stays empty, so the prefix alone never becomes a word.
    if (!text.empty()) text.insert(0, prefix_);
  }

 private:
  std::string prefix_;
};

class ReplaceNormalizer final : public Normalizer {
 public:
  ReplaceNormalizer(TextPattern pattern, std::string content)
      : pattern_(std::move(pattern)), content_(std::move(content)) {}
  void normalize(std::string& text) const override {
    std::string out;
    std::size_t kept = 0;
    // The ranges refer to the unmodified `text`, which is why the result grows in `out`. They must
    // be sorted and must not overlap, or `start - kept` would wrap around. Replacing " " by "_" in
    // "a b" finds [1, 2), appends "a" and "_", and leaves `kept` at 2 for the tail "b".
    for (const auto& [start, end] : pattern_.find_all(text)) {
      out.append(text, kept, start - kept);
      out += content_;
      kept = end;
    }
    // With no match `kept` is still 0 and this copies the whole text; after a match at the very
    // end it appends nothing.
    out.append(text, kept, std::string::npos);
    text = std::move(out);
  }

 private:
  TextPattern pattern_;
  std::string content_;
};

// Owns its steps and runs them in definition order on the same string. An empty list leaves the
// text as it is.
class SequenceNormalizer final : public Normalizer {
 public:
  explicit SequenceNormalizer(std::vector<std::unique_ptr<Normalizer>> steps) : steps_(std::move(steps)) {}
  void normalize(std::string& text) const override {
    for (const auto& step : steps_) step->normalize(text);
  }

 private:
  std::vector<std::unique_ptr<Normalizer>> steps_;
};

}  // namespace

std::unique_ptr<Normalizer> parse_normalizer(const Json& component, const std::string& path) {
  const std::string type = component_type(component, path);
  if (type == "BertNormalizer") {
    // Read ahead of the other switches because it is also the fallback for `strip_accents`: a
    // definition with only `"lowercase": false` turns both off.
    const bool lowercase = optional_bool(component, "lowercase", true, path);
    // A null strip_accents follows lowercase.
    const bool strip_accents = optional_bool(component, "strip_accents", lowercase, path);
    return std::make_unique<BertNormalizer>(optional_bool(component, "clean_text", true, path),
                                            optional_bool(component, "handle_chinese_chars", true, path),
                                            strip_accents, lowercase);
  }
  if (type == "NFC") return std::make_unique<FormNormalizer>(NormalForm::nfc);
  if (type == "NFD") return std::make_unique<FormNormalizer>(NormalForm::nfd);
  if (type == "NFKC") return std::make_unique<FormNormalizer>(NormalForm::nfkc);
  if (type == "NFKD") return std::make_unique<FormNormalizer>(NormalForm::nfkd);
  if (type == "Lowercase") return std::make_unique<LowercaseNormalizer>();
  if (type == "StripAccents") return std::make_unique<StripAccentsNormalizer>();
  if (type == "Strip") {
    return std::make_unique<StripNormalizer>(optional_bool(component, "strip_left", true, path),
                                             optional_bool(component, "strip_right", true, path));
  }
  if (type == "Prepend") return std::make_unique<PrependNormalizer>(require_string(component, "prepend", path));
  if (type == "Replace") {
    return std::make_unique<ReplaceNormalizer>(parse_pattern(component, path), require_string(component, "content", path));
  }
  if (type == "Precompiled") return make_precompiled_normalizer(component, path);
  if (type == "Sequence") {
    const std::string steps_path = child_path(path, "normalizers");
    const Json& steps = require_array(component, "normalizers", path);
    std::vector<std::unique_ptr<Normalizer>> parsed;
    // The index goes into the path, so an error in the second step is reported under
    // `normalizers[1]`. Sequences may nest.
    for (std::size_t i = 0; i < steps.size(); ++i) parsed.push_back(parse_normalizer(steps[i], index_path(steps_path, i)));
    return std::make_unique<SequenceNormalizer>(std::move(parsed));
  }
  unsupported("normalizer", type, path);
}

}  // namespace tolvar::knowledge::embed::detail
