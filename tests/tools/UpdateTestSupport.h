// Key pairs made at run time and manifests signed with them; never a key on disk.
#pragma once

#include <sodium.h>

#include <string>

#include "tools/UnitUpdateCore.h"

namespace kamvor::test {

struct TKeyPair {
  unsigned char Pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char Sk[crypto_sign_SECRETKEYBYTES];
  TKeyPair() {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(Pk, Sk);
  }
  std::string PublicBase64() const {
    char b[sodium_base64_ENCODED_LEN(crypto_sign_PUBLICKEYBYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b, sizeof b, Pk, sizeof Pk, sodium_base64_VARIANT_ORIGINAL);
    return b;
  }
  // Body + "signature=" + base64 + CR LF.
  std::string Sign(const std::string& Body) const {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(Body.data()), Body.size(), Sk);
    char b[sodium_base64_ENCODED_LEN(crypto_sign_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b, sizeof b, sig, sizeof sig, sodium_base64_VARIANT_ORIGINAL);
    return Body + "signature=" + b + "\r\n";
  }
};

// A version file offering Version for Payload at Url.
inline std::string ManifestBody(const std::string& Version, const std::string& Url, const std::string& Payload,
                                const std::string& Extra = "") {
  return "version=" + Version + "\r\nversiontext=Kamvor Viewer " + Version + "\r\ndownloadurl=" + Url +
         "\r\nsize=" + std::to_string(Payload.size()) + "\r\nsha256=" + Sha256Hex(Payload) + "\r\n" + Extra;
}

}  // namespace kamvor::test
