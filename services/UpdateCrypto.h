#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace orvel::services::distribution
{
// The cryptography behind signed update information and installer proofs:
// SHA-256 and ECDSA P-256 verification through OpenSSL's libcrypto, and the
// strict Base64 decoder. Stateless; every object is made and freed per call.

using Sha256Digest = std::array<uint8_t, 32>;
using P256PublicKey = std::array<uint8_t, 64>;  // X then Y, 32 bytes each, big-endian
using P256Signature = std::array<uint8_t, 64>;  // r then s, 32 bytes each, big-endian

// The digest of a byte range; empty only when the library fails.
std::optional<Sha256Digest> sha256 (const void* data, size_t size);

// 64 lower-case hexadecimal digits.
juce::String toLowerHex (const Sha256Digest& digest);

// An incremental SHA-256, for installers that are streamed rather than held.
class Sha256Stream
{
public:
    Sha256Stream();
    ~Sha256Stream();

    // False once the library has failed; the digest is then empty.
    bool update (const void* data, size_t size);
    std::optional<Sha256Digest> finish();

private:
    struct Context;
    std::unique_ptr<Context> context;

    JUCE_DECLARE_NON_COPYABLE (Sha256Stream)
};

// True only when the signature is a valid P-256 signature over SHA-256 of the
// message under the public key (a point on the curve); any failure is false.
bool verifyEcdsaP256 (const P256PublicKey& publicKey, const void* message, size_t messageSize, const P256Signature& signature);

// Strict standard Base64 with padding: the length is a non-zero multiple of 4,
// no whitespace or other characters, "=" only at the end of the last group and
// unused bits zero (canonical encodings only). Empty on any error.
std::optional<std::vector<uint8_t>> decodeBase64 (const void* data, size_t size);
std::optional<std::vector<uint8_t>> decodeBase64 (const juce::String& text);
} // namespace orvel::services::distribution
