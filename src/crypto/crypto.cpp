#include "crypto/crypto.hpp"

#include <climits>
#include <optional>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include "base/library.hpp"

namespace crypto {

namespace {

constexpr const char* kLibraryName = "libcrypto.so.3";

// The libcrypto entry points used here, resolved from the library.
struct CryptoApi {
  decltype(&::EVP_sha256) sha256;
  decltype(&::HMAC) hmac;
  decltype(&::RAND_bytes) rand_bytes;
};

base::Result<CryptoApi> LoadCrypto() {
  // The library stays loaded for the rest of the process, as libcurl does
  // (which brings in the same libcrypto): its exit handlers must still find
  // their code.
  auto lib = base::Library::Open({kLibraryName});
  if (!lib) return base::Fail(lib.error());
  CryptoApi api{};
  if (!(lib->Bind("EVP_sha256", api.sha256) && lib->Bind("HMAC", api.hmac) &&
        lib->Bind("RAND_bytes", api.rand_bytes))) {
    return base::Fail(std::string(kLibraryName) + " lacks a required function");
  }
  return api;
}

}  // namespace

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

base::Result<std::string> HmacSha256Hex(std::string_view key, std::string_view data) {
  // A second dlopen of the loaded library only counts a reference.
  const auto api = LoadCrypto();
  if (!api) return base::Fail(api.error());
  if (key.size() > static_cast<std::size_t>(INT_MAX)) return base::Fail("signing key too long");
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const unsigned char* done =
      api->hmac(api->sha256(), key.data(), static_cast<int>(key.size()),
                reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest, &length);
  if (done == nullptr) return base::Fail("HMAC-SHA256 failed");
  return Hex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

base::Result<std::string> RandomBytes(std::size_t count) {
  const auto api = LoadCrypto();
  if (!api) return base::Fail(api.error());
  if (count > static_cast<std::size_t>(INT_MAX)) return base::Fail("too many random bytes asked for");
  std::string bytes(count, '\0');
  if (api->rand_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
    return base::Fail("the random generator failed");
  }
  return bytes;
}

}  // namespace crypto
