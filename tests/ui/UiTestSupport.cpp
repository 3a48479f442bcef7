/*
 * Changes the language and text size for the whole program and puts back what was set before, so
 * nested scopes must end in reverse order.
 */
#include "UiTestProcessor.h"

#include "ui/foundation/LanguagePreference.h"
#include "ui/widgets/TextSizePreference.h"

namespace orvel::test
{
ScopedInterfaceSettings::ScopedInterfaceSettings (const juce::String& language, int textSizeIndex)
    : previousLanguage (orvel::ui::getPreferredLanguage()),
      previousTextSize (orvel::ui::getTextSizeIndex())
{
    // Both former values were read in the initialisers above, before anything changes.
    orvel::ui::setInterfaceLanguage (language, false);
    orvel::ui::setTextSizeIndex (textSizeIndex, false);
}

ScopedInterfaceSettings::~ScopedInterfaceSettings()
{
    orvel::ui::setInterfaceLanguage (previousLanguage, false);
    orvel::ui::setTextSizeIndex (previousTextSize, false);
}
} // namespace orvel::test
