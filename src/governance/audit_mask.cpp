#include "governance/audit_mask.hpp"

#include <vector>

#include "governance/secrets.hpp"

namespace tolvar::governance {
namespace {

constexpr std::string_view kMask = "***";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Where a URL's authority ends.
bool ends_authority(char c) {
  return c == '/' || c == '?' || c == '#' || c == '"' || c == '\'' || c == '`' || c == '<' || c == '>' || is_space(c);
}

bool fires(std::string_view text) { return detect_secrets("", text).fired; }

// One word with its value replaced: the part after the last '=' (or after the
// last ':' that does not start "://") is the value; without one the whole
// word is. Leading and trailing quotes and brackets stay.
std::string mask_word(std::string_view word) {
  std::size_t lead = 0;
  while (lead < word.size() && (word[lead] == '"' || word[lead] == '\'' || word[lead] == '`' || word[lead] == '('))
    ++lead;
  std::size_t tail = word.size();
  while (tail > lead && (word[tail - 1] == '"' || word[tail - 1] == '\'' || word[tail - 1] == '`' ||
                         word[tail - 1] == ')' || word[tail - 1] == ',' || word[tail - 1] == ';'))
    --tail;
  std::string_view body = word.substr(lead, tail - lead);
  std::size_t cut = body.rfind('=');
  if (cut == std::string_view::npos) {
    for (std::size_t at = body.rfind(':'); at != std::string_view::npos; at = at == 0 ? std::string_view::npos : body.rfind(':', at - 1)) {
      if (body.substr(at, 3) != "://") {
        cut = at;
        break;
      }
    }
  }
  std::string out(word.substr(0, lead));
  if (cut != std::string_view::npos && cut + 1 < body.size()) out.append(body.substr(0, cut + 1));
  out.append(kMask);
  out.append(word.substr(tail));
  return out;
}

}  // namespace

std::string mask_url_userinfo(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t scheme_end = text.find("://", pos);
    if (scheme_end == std::string_view::npos) break;
    const std::size_t host_start = scheme_end + 3;
    std::size_t authority_end = host_start;
    while (authority_end < text.size() && !ends_authority(text[authority_end])) ++authority_end;
    const std::string_view authority = text.substr(host_start, authority_end - host_start);
    const std::size_t at = authority.rfind('@');
    out.append(text.substr(pos, host_start - pos));
    if (at != std::string_view::npos && at > 0) {
      out.append(kMask);
      out.append(authority.substr(at));
    } else {
      out.append(authority);
    }
    pos = authority_end;
  }
  out.append(text.substr(pos));
  return out;
}

std::string mask_audit_text(std::string_view text) {
  if (text.empty()) return {};
  const std::string unmasked = mask_url_userinfo(text);
  std::string out;
  out.reserve(unmasked.size());
  std::string first_word;
  bool seen_word = false;
  const std::string_view source = unmasked;
  std::size_t pos = 0;
  while (pos < source.size()) {
    std::size_t start = pos;
    while (start < source.size() && is_space(source[start])) ++start;
    out.append(source.substr(pos, start - pos));
    if (start == source.size()) break;
    std::size_t end = start;
    while (end < source.size() && !is_space(source[end])) ++end;
    const std::string_view word = source.substr(start, end - start);
    std::string kept(word);
    if (fires(kept)) {
      kept = mask_word(word);
      if (fires(kept)) kept = std::string(kMask);
    }
    if (!seen_word) {
      first_word = kept;
      seen_word = true;
    }
    out.append(kept);
    pos = end;
  }
  if (!fires(out)) return out;
  // A secret spread over several words (a quoted assignment with blanks, a
  // key block): keep only what names the action.
  std::string first_only(first_word);
  first_only.append(" [masked: possible secret]");
  return first_only;
}

}  // namespace tolvar::governance
