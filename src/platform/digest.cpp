/*
 * Hashes the input in one OpenSSL call and spells out the digest's leading bytes as hex.
 */
#include "platform/digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>

namespace kestrova::platform {

Expected<std::string> Sha256Hex(std::string_view data, size_t bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  // SHA-256 sets size to 32, so asking for 33 bytes fails here instead of printing the array's
  // zero filler.
  if (EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 || size < bytes) {
    return Fail("SHA-256 failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * bytes);
  for (size_t i = 0; i < bytes; ++i) {
    // High nibble first: 0x3f becomes "3f".
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xf];
  }
  return out;
}

void InitDigests() {
  OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
}

}  // namespace kestrova::platform
