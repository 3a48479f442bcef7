/*
 * Checks ECDSA P-256 signatures and computes SHA-256 digests through libcrypto, and decodes Base64
 * with plain arithmetic. Verification hashes the message with sha256, which runs a Sha256Stream,
 * then converts the raw key and signature into the forms OpenSSL accepts before asking it for a
 * verdict. A library failure on the way ends in an empty result or false. Calls share no state; a
 * Sha256Stream keeps its own and takes its updates before one finish.
 */
#include "services/UpdateCrypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

namespace orvel::services::distribution
{
namespace
{
// The free function is a template argument, so the deleter holds no state and each early return
// below still releases its OpenSSL object.
template <typename Object, void (*release) (Object*)>
struct Releaser
{
    void operator() (Object* object) const noexcept { release (object); }
};

using MdContextPtr = std::unique_ptr<EVP_MD_CTX, Releaser<EVP_MD_CTX, EVP_MD_CTX_free>>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, Releaser<EVP_PKEY, EVP_PKEY_free>>;
using PkeyContextPtr = std::unique_ptr<EVP_PKEY_CTX, Releaser<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using ParamBuildPtr = std::unique_ptr<OSSL_PARAM_BLD, Releaser<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using ParamsPtr = std::unique_ptr<OSSL_PARAM, Releaser<OSSL_PARAM, OSSL_PARAM_free>>;
using SignaturePtr = std::unique_ptr<ECDSA_SIG, Releaser<ECDSA_SIG, ECDSA_SIG_free>>;

// The public point as an OpenSSL key. Importing decodes the point, which
// fails for a point that is not on the curve.
PkeyPtr importPublicKey (const P256PublicKey& publicKey)
{
    // One format byte plus the 64 bytes of X and Y.
    unsigned char encoded[65];
    encoded[0] = 0x04; // uncompressed point
    std::copy (publicKey.begin(), publicKey.end(), encoded + 1);

    // The builder keeps pointers to pushed data until OSSL_PARAM_BLD_to_param copies it, so
    // `encoded` must stay alive up to that call.
    ParamBuildPtr build (OSSL_PARAM_BLD_new());
    if (build == nullptr
        || OSSL_PARAM_BLD_push_utf8_string (build.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) != 1
        || OSSL_PARAM_BLD_push_octet_string (build.get(), OSSL_PKEY_PARAM_PUB_KEY, encoded, sizeof (encoded)) != 1)
        return {};

    ParamsPtr params (OSSL_PARAM_BLD_to_param (build.get()));
    PkeyContextPtr context (EVP_PKEY_CTX_new_from_name (nullptr, "EC", nullptr));
    if (params == nullptr || context == nullptr || EVP_PKEY_fromdata_init (context.get()) != 1)
        return {};

    // Starts null so that OpenSSL allocates the key; the smart pointer takes it over only on
    // success.
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata (context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return {};
    return PkeyPtr (key);
}

// r || s as the DER structure OpenSSL verifies.
std::vector<unsigned char> toDerSignature (const P256Signature& signature)
{
    SignaturePtr parsed (ECDSA_SIG_new());
    if (parsed == nullptr)
        return {};

    BIGNUM* r = BN_bin2bn (signature.data(), 32, nullptr);
    BIGNUM* s = BN_bin2bn (signature.data() + 32, 32, nullptr);
    if (r == nullptr || s == nullptr || ECDSA_SIG_set0 (parsed.get(), r, s) != 1)
    {
        // ECDSA_SIG_set0 takes ownership only when it succeeds, so on this path both numbers are
        // still ours. BN_free accepts null.
        BN_free (r);
        BN_free (s);
        return {};
    }

    // The DER length varies: a number with its top bit set gains a zero byte, so the maximum is 72
    // bytes. This first call only measures.
    const int length = i2d_ECDSA_SIG (parsed.get(), nullptr);
    if (length <= 0)
        return {};

    std::vector<unsigned char> der ((size_t) length);
    // The encoder advances the pointer it is given, hence a copy of der.data().
    unsigned char* out = der.data();
    if (i2d_ECDSA_SIG (parsed.get(), &out) != length)
        return {};
    return der;
}

// Returns the six-bit value of a character, or -1 for anything else, "=" included.
int base64Value (uint8_t c) noexcept
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
} // namespace

//==============================================================================
struct Sha256Stream::Context
{
    MdContextPtr digest { EVP_MD_CTX_new() };
    bool failed = false;
};

Sha256Stream::Sha256Stream() : context (std::make_unique<Context>())
{
    context->failed = context->digest == nullptr
                   || EVP_DigestInit_ex (context->digest.get(), EVP_sha256(), nullptr) != 1;
}

// Defined here because Context is an incomplete type in the header.
Sha256Stream::~Sha256Stream() = default;

bool Sha256Stream::update (const void* data, size_t size)
{
    // Empty pieces are skipped and leave the digest unchanged. A failure sticks, so a caller may
    // check only the result of finish.
    if (! context->failed && size > 0)
        context->failed = EVP_DigestUpdate (context->digest.get(), data, size) != 1;
    return ! context->failed;
}

std::optional<Sha256Digest> Sha256Stream::finish()
{
    Sha256Digest digest {};
    unsigned int length = 0;
    // `failed` is tested first, which keeps a null digest context from reaching OpenSSL.
    if (context->failed || EVP_DigestFinal_ex (context->digest.get(), digest.data(), &length) != 1 || length != digest.size())
    {
        context->failed = true;
        return std::nullopt;
    }
    context->failed = true; // finished: a second finish gives nothing
    return digest;
}

std::optional<Sha256Digest> sha256 (const void* data, size_t size)
{
    Sha256Stream stream;
    if (! stream.update (data, size))
        return std::nullopt;
    return stream.finish();
}

juce::String toLowerHex (const Sha256Digest& digest)
{
    // Group size 0 means no spaces between the bytes.
    return juce::String::toHexString (digest.data(), (int) digest.size(), 0).toLowerCase();
}

//==============================================================================
bool verifyEcdsaP256 (const P256PublicKey& publicKey, const void* message, size_t messageSize, const P256Signature& signature)
{
    const auto digest = sha256 (message, messageSize);
    if (! digest.has_value())
        return false;

    const auto key = importPublicKey (publicKey);
    const auto der = toDerSignature (signature);
    if (key == nullptr || der.empty())
        return false;

    // EVP_PKEY_verify expects the digest, not the message. It returns 0 for a wrong signature and
    // may return a negative value for an error, so only exactly 1 counts.
    PkeyContextPtr context (EVP_PKEY_CTX_new_from_pkey (nullptr, key.get(), nullptr));
    return context != nullptr
        && EVP_PKEY_verify_init (context.get()) == 1
        && EVP_PKEY_verify (context.get(), der.data(), der.size(), digest->data(), digest->size()) == 1;
}

//==============================================================================
std::optional<std::vector<uint8_t>> decodeBase64 (const void* data, size_t size)
{
    const auto* text = static_cast<const uint8_t*> (data);
    if (size == 0 || size % 4 != 0)
        return std::nullopt;

    std::vector<uint8_t> bytes;
    bytes.reserve (size / 4 * 3);

    for (size_t group = 0; group < size; group += 4)
    {
        const bool last = group + 4 == size;
        const uint8_t* g = text + group;

        int padding = 0;
        // Padding is looked for only in the last group, and "=" in third place counts only when
        // the fourth is "=" too.
        if (last && g[3] == '=')
            padding = g[2] == '=' ? 2 : 1;

        int values[4] {};
        for (int i = 0; i < 4 - padding; ++i)
            if ((values[i] = base64Value (g[i])) < 0)
                return std::nullopt; // also "=" anywhere but the end

        // With two pads only the upper two bits of the second value are used. "QQ==" gives 16, 16
        // and the byte 0x41; "QR==" gives 16, 17 and is refused because a low bit is set.
        if (padding == 2 && (values[1] & 0x0f) != 0)
            return std::nullopt;
        if (padding == 1 && (values[2] & 0x03) != 0)
            return std::nullopt;

        // Four six-bit values become three bytes: "QUJD" is 16, 20, 9, 3 and yields 0x41, 0x42,
        // 0x43. Each "=" drops one byte from the end.
        bytes.push_back ((uint8_t) ((values[0] << 2) | (values[1] >> 4)));
        if (padding < 2)
            bytes.push_back ((uint8_t) (((values[1] & 0x0f) << 4) | (values[2] >> 2)));
        if (padding < 1)
            bytes.push_back ((uint8_t) (((values[2] & 0x03) << 6) | values[3]));
    }

    return bytes;
}

std::optional<std::vector<uint8_t>> decodeBase64 (const juce::String& text)
{
    return decodeBase64 (text.toRawUTF8(), text.getNumBytesAsUTF8());
}
} // namespace orvel::services::distribution
