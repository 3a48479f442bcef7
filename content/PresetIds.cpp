/*
 * Builds the text ids of presets from a name, a file path or a random UUID. Names go through
 * slugify and paths through a hash, so the same input gives the same id in every run; changing
 * either would break references already saved.
 */
#include "content/PresetIds.h"

namespace
{
bool isAsciiAlphanumeric (unsigned char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
} // namespace

std::string slugify (const std::string& utf8)
{
    std::string result;
    bool lastWasHyphen = false;
    for (const char byte : utf8)
    {
        const auto c = (unsigned char) byte;
        // Bytes of multi-byte characters fail this test and act as separators: " Deep  Bass!"
        // becomes "deep-bass". Names that differ only in separators therefore share a slug.
        if (isAsciiAlphanumeric (c))
        {
            result += (char) ((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
            lastWasHyphen = false;
        }
        else if (! result.empty() && ! lastWasHyphen)
        {
            result += '-';
            lastWasHyphen = true;
        }
    }

    while (! result.empty() && result.back() == '-')
        result.pop_back();
    return result.empty() ? std::string ("preset") : result;
}

std::string makeFactoryPresetId (const std::string& utf8Name)
{
    return factoryPresetIdPrefix + slugify (utf8Name);
}

juce::String factoryPresetIdForName (const juce::String& name)
{
    return juce::String (makeFactoryPresetId (name.toStdString()));
}

std::string makeLegacyUserPresetId (const std::string& utf8)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char byte : utf8)
    {
        // The unsigned cast stops a byte such as 0xC3 from being sign-extended into the upper
        // bits.
        hash ^= (uint64_t) (unsigned char) byte;
        hash *= 0x100000001b3ull;
    }

    static const char* const digits = "0123456789abcdef";
    std::string text (16, '0');
    // Filling from the right keeps leading zeros, so the text stays 16 digits long.
    for (int i = 15; i >= 0; --i, hash >>= 4)
        text[(size_t) i] = digits[hash & 0xf];
    return legacyUserPresetIdPrefix + text;
}

juce::String legacyUserPresetIdForFile (const juce::String& fullPath)
{
    return juce::String (makeLegacyUserPresetId (fullPath.replaceCharacter ('\\', '/').toStdString()));
}

juce::String makeRandomUserPresetId()
{
    // The framework's UUID is version 4 and prints as 32 lower-case digits.
    return userPresetIdPrefix + juce::Uuid().toString();
}

bool isSupportedPresetFormatVersion (int32_t version) noexcept
{
    return version == 1 || version == 2;
}
