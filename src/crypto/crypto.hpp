// Message signing and random bytes from OpenSSL's libcrypto, which is opened
// with dlopen on first use so that commands which never sign anything do not
// pay for loading it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace crypto {

// HMAC-SHA256 of `data` under `key`, as 64 lower-case hex digits. Fails with
// the loader's reason when libcrypto cannot be loaded.
base::Result<std::string> HmacSha256Hex(std::string_view key, std::string_view data);

// `count` bytes from OpenSSL's cryptographically secure generator.
base::Result<std::string> RandomBytes(std::size_t count);

// Each byte as two lower-case hex digits.
std::string Hex(std::string_view bytes);

}  // namespace crypto
