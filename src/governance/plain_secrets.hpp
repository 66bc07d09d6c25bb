#pragma once

// Credentials written as plain values where a file format or a statement puts
// a value after its name, with or without quotes:
//   - `KEY=value` (also `export KEY=value`) in dotenv files: `.env`, `.env.*`,
//     `.envrc`, `*.env`;
//   - `key=value` and `key: value` in properties and INI files (`.properties`,
//     `.ini`, `.cfg`, `.conf`, `.cnf`);
//   - `key: value` in YAML (`.yaml`, `.yml`), and a compose file's list items
//     `- KEY=value`;
//   - `<password>value</password>` in XML (`.xml`, `.config`);
//   - `Password=value;` in a connection string, in any text;
//   - `PASSWORD 'value'` and `IDENTIFIED BY 'value'` in a statement that
//     creates or alters a user, role or login, in any text.
// A value counts only under a name that names a credential
// (`credential_key_word`, but not a bare `auth`, which names a mode far more
// often than it holds one) and only when it is a literal
// (`plain_secret_value_reportable`). In properties and YAML a value with a
// blank in it is taken for a label, and translation files (locale folders,
// Java message bundles) are not read as configuration at all: both put
// words such as "Mot de passe" under credential names.

#include <string_view>
#include <vector>

#include "governance/secrets.hpp"

namespace tolvar::governance {

struct PlainSecret {
  std::string_view name;  // the name as written: `DB_PASSWORD`, `Password`, `PASSWORD`
  SecretSpan value;       // the value without its quotes
};

// Every plain credential of `content`, whose ASCII lower-cased copy is
// `lowered`: the file formats that `path` names, then connection strings,
// then SQL statements. An empty path reads only the last two.
std::vector<PlainSecret> find_plain_secrets(std::string_view path, std::string_view content, std::string_view lowered);

// A value that puts a literal credential into the file: four bytes or more;
// not a placeholder or example (`is_placeholder_secret_literal`: `changeme`,
// `xxx`, `your-...`, `<...>`, `{{ ... }}`, `${...}`), nor a reference (`$VAR`,
// `%VAR%`, `arn:...`), nor encrypted (`ENC[...]`, `ENC(...)`), nor a path or
// URL, nor a yes/no/null word, nor only punctuation (`***`), nor the bare name
// of a credential (`password`); a lower-case dotted or dashed name (a setting
// or the name of a secret object) only when it looks random.
bool plain_secret_value_reportable(std::string_view value);

}  // namespace tolvar::governance
