/*
 * Computes SHA-256 digests through libcrypto functions looked up at run time. The first digest
 * loads the library and fills a table of function pointers that later digests share. An object
 * goes from construction through any number of updates to one finish, which frees its context; the
 * one-shot and file helpers run that same sequence.
 */
#include "platform/sha256.hpp"

#include <openssl/evp.h>

#include <fstream>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "platform/shared_library.hpp"

namespace tolvar::platform {
namespace {

template <class Fn>
using Ptr = std::add_pointer_t<Fn>;

struct CryptoApi {
  Ptr<decltype(::EVP_MD_CTX_new)> ctx_new;
  Ptr<decltype(::EVP_MD_CTX_free)> ctx_free;
  Ptr<decltype(::EVP_sha256)> sha256;
  Ptr<decltype(::EVP_DigestInit_ex)> init;
  Ptr<decltype(::EVP_DigestUpdate)> update;
  Ptr<decltype(::EVP_DigestFinal_ex)> final;
};

// The pointers in api hold only while library stays open, so the two are kept and destroyed
// together.
struct LoadedCrypto {
  SharedLibrary library;
  CryptoApi api;
};

LoadedCrypto load_crypto() {
  SharedLibrary library = SharedLibrary::open({"libcrypto.so.3", "libcrypto.so"});
  CryptoApi api{};
  api.ctx_new = library.function<decltype(::EVP_MD_CTX_new)>("EVP_MD_CTX_new");
  api.ctx_free = library.function<decltype(::EVP_MD_CTX_free)>("EVP_MD_CTX_free");
  api.sha256 = library.function<decltype(::EVP_sha256)>("EVP_sha256");
  api.init = library.function<decltype(::EVP_DigestInit_ex)>("EVP_DigestInit_ex");
  api.update = library.function<decltype(::EVP_DigestUpdate)>("EVP_DigestUpdate");
  api.final = library.function<decltype(::EVP_DigestFinal_ex)>("EVP_DigestFinal_ex");
  return LoadedCrypto{std::move(library), api};
}

const CryptoApi& crypto() {
  // A failed load throws out of the initialiser and is tried again next time.
  static const LoadedCrypto loaded = load_crypto();
  return loaded.api;
}

EVP_MD_CTX* as_ctx(void* context) { return static_cast<EVP_MD_CTX*>(context); }

}  // namespace

Sha256::Sha256() {
  const CryptoApi& api = crypto();
  EVP_MD_CTX* ctx = api.ctx_new();
  if (ctx == nullptr) throw Error("libcrypto could not allocate a digest context");
  if (api.init(ctx, api.sha256(), nullptr) != 1) {
    // The destructor does not run for an object whose constructor throws, so the context is freed
    // here.
    api.ctx_free(ctx);
    throw Error("libcrypto refused to start a SHA-256 digest");
  }
  context_ = ctx;
}

Sha256::~Sha256() {
  if (context_ != nullptr) crypto().ctx_free(as_ctx(context_));
}

Sha256& Sha256::update(std::string_view bytes) {
  if (context_ == nullptr) throw Error("SHA-256 digest updated after it was finished");
  // An empty view may carry a null pointer, so it is not passed on; it would leave the digest
  // unchanged anyway.
  if (!bytes.empty() && crypto().update(as_ctx(context_), bytes.data(), bytes.size()) != 1) {
    throw Error("libcrypto refused a SHA-256 update");
  }
  return *this;
}

Sha256Digest Sha256::finish() {
  if (context_ == nullptr) throw Error("SHA-256 digest finished twice");
  Sha256Digest digest{};
  unsigned int length = 0;
  const int ok = crypto().final(as_ctx(context_), digest.data(), &length);
  crypto().ctx_free(as_ctx(context_));
  // Cleared before the result is checked, so that even after a throw the destructor does not free
  // the context again and a further call is refused.
  context_ = nullptr;
  if (ok != 1 || length != digest.size()) throw Error("libcrypto refused to finish a SHA-256 digest");
  return digest;
}

Sha256Digest sha256(std::string_view bytes) { return Sha256().update(bytes).finish(); }

std::string sha256_hex(std::string_view bytes) { return to_hex(sha256(bytes)); }

std::string to_hex(const Sha256Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(digest.size() * 2);
  for (const std::uint8_t byte : digest) {
    // The high half comes first: 0xa7 gives 'a', then '7'.
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0x0f]);
  }
  return out;
}

std::optional<std::string> sha256_file_hex(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  try {
    Sha256 digest;
    std::vector<char> buffer(1 << 16);
    while (in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      // A short last read sets the fail bit, yet its bytes still count: a file of 70000 bytes
      // arrives as 65536 and then 4464.
      const std::streamsize n = in.gcount();
      if (n > 0) digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    // Reaching the end of the file also stops the loop, so bad() is what tells a read error apart
    // from it.
    if (in.bad()) return std::nullopt;
    return to_hex(digest.finish());
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace tolvar::platform
