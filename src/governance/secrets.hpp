#pragma once

// Secret detection: private keys, vendor tokens, named assignments, database
// URLs with passwords, credentials written as plain values in configuration
// files, connection strings and SQL (plain_secrets.hpp), signed JWTs and
// random-looking literals. A finding names the kind of secret and the length
// of its value, never the value.

#include <cstddef>
#include <string_view>
#include <vector>

#include "governance/decision.hpp"

namespace tolvar::governance {

// Slot 0: scans source files and configuration-like files with detect_secrets.
Decision check_hardcoded_secret(std::string_view path, std::string_view content);

// The detector itself; scans any file whatever its extension.
Decision detect_secrets(std::string_view path, std::string_view content);

// Bytes [begin, end) of a text.
struct SecretSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Where the values that the detector recognises lie in `text`, so that a log
// can hide them: every occurrence, not only the first that a finding names.
// A private key's block (all but "-----BEGIN "), a connection URL's
// user-info and the password that the detector pairs; otherwise the value
// itself. Spans may overlap and come in no particular order. Sample-path
// rules do not apply (there is no path).
std::vector<SecretSpan> find_secret_values(std::string_view text);

// The credential word that the key name `key` ends with, as written, in the
// words the named-secret pattern knows (`password`, `token`, `api_key`,
// `client_secret`, ...): it must start the name or a part of it, after a
// character other than a letter or digit or at a lower-to-upper case step
// (`DB_PASSWORD` -> `PASSWORD`, `dbPassword` -> `Password`,
// `spring.datasource.password` -> `password`). Empty when there is none:
// glued (`mypassword`) or followed by more (`PASSWORD_HINT`, `token2`).
std::string_view credential_key_word(std::string_view key);

// Configuration, infrastructure, environment, certificate, key and script files.
bool is_secret_prone_file(std::string_view path);

// The files whose text slot 0 scans: source files and secret-prone files.
// Every scanner of secrets (the hook, `tolvar ci`) reads the same ones.
bool is_secret_checked_file(std::string_view path);

// A candidate value that is a placeholder, an example or a template.
bool is_placeholder_secret_literal(std::string_view value);
// A URL, data URI, web host or file path.
bool looks_like_url_or_path(std::string_view value);
// Every ASCII letter or digit is the same character, and there are at least four.
bool is_repeated_character_value(std::string_view value);
// One of the trivial words, optionally followed by digits, '-', '.' and '_' only.
bool is_trivial_word_value(std::string_view value);

// Shannon entropy of the bytes, in bits per byte.
double byte_entropy(std::string_view value);

}  // namespace tolvar::governance
