/*
 * Scans a text once, before it is parsed, and stops at the first limit exceeded. It follows
 * strings, nesting depth and the current run of digits, but does not check that the JSON is valid.
 */
#include "platform/UntrustedJson.h"

namespace orvel::platform
{
namespace
{
constexpr int maximumDigits = 18;
constexpr int maximumExponentDigits = 4;
} // namespace

bool isJsonSafeToParse (const juce::String& text, int maximumNesting)
{
    int depth = 0, digits = 0;
    bool inString = false, escaped = false, inExponent = false;
    juce::juce_wchar previous = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); previous = *p, ++p)
    {
        const auto c = *p;
        if (inString)
        {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }

        const bool previousIsDigit = previous >= '0' && previous <= '9';
        if (c >= '0' && c <= '9')
        {
            if (++digits > (inExponent ? maximumExponentDigits : maximumDigits))
                return false;
            continue;
        }

        // The "e" in "true" follows a letter and starts no exponent. In "1e12345" the count
        // restarts here and the fifth exponent digit is refused.
        if ((c == 'e' || c == 'E') && (previousIsDigit || previous == '.'))
        {
            inExponent = true;
            digits = 0;
            continue;
        }

        if ((c == '+' || c == '-') && inExponent && (previous == 'e' || previous == 'E'))
            continue;

        // A decimal point also lands here, so the digits after it are counted afresh.
        digits = 0;
        inExponent = false;

        if (c == '"')
        {
            inString = true;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maximumNesting)
                return false;
        }
        else if (c == ']' || c == '}')
        {
            --depth;
        }
    }
    return true;
}
} // namespace orvel::platform
