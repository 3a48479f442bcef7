#include "content/Sha256.h"

#include "services/UpdateCrypto.h"

#include <juce_cryptography/juce_cryptography.h>

juce::String sha256Hex (const void* data, size_t size)
{
    static const char empty = 0;
    if (data == nullptr || size == 0)
    {
        data = &empty;
        size = 0;
    }

    // OpenSSL's digest uses the processor's SHA instructions where it has them,
    // which matters for package entries of tens of megabytes.
    if (const auto digest = orvel::services::distribution::sha256 (data, size))
        return orvel::services::distribution::toLowerHex (*digest);

    return juce::SHA256 (data, size).toHexString().toLowerCase();
}

bool isSha256Hex (const juce::String& text)
{
    if (text.length() != 64)
        return false;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (! digit)
            return false;
    }
    return true;
}
