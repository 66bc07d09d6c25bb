#pragma once

// SHA-256 over libcrypto's EVP digest, with libcrypto opened on first use:
// linked statically, its provider tables alone doubled the relocations every
// start of the program pays, hook calls included.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvar::platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

// An incremental digest. Throws tolvar::Error when libcrypto cannot be loaded
// or refuses the digest.
class Sha256 {
 public:
  Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  ~Sha256();

  Sha256& update(std::string_view bytes);
  // Ends the digest; the object takes no further update.
  Sha256Digest finish();

 private:
  void* context_ = nullptr;
};

Sha256Digest sha256(std::string_view bytes);
// 64 lower-case hexadecimal characters.
std::string sha256_hex(std::string_view bytes);
std::string to_hex(const Sha256Digest& digest);

// The SHA-256 of a file's bytes as 64 lower-case hexadecimal characters;
// nothing when the file cannot be read or libcrypto cannot be loaded.
std::optional<std::string> sha256_file_hex(const std::filesystem::path& path);

}  // namespace tolvar::platform
