// Runs in the standalone program only, before the framework's application
// starts. The framework's standalone application opens its settings file with
// a plain open(): a FIFO (or any other non-regular file) left at that path
// would block it before the window ever shows. Such a thing is moved aside
// here, and the program starts from its default settings.
#include "platform/RegularFile.h"

#include <juce_data_structures/juce_data_structures.h>

namespace
{
juce::File frameworkStandaloneSettingsFile()
{
    // The options the framework's standalone application gives its settings file.
    juce::PropertiesFile::Options options;
    options.applicationName = "Orvel"; // the product name, as the framework takes it
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    options.folderName = "~/.config";
    return options.getDefaultFile();
}

[[maybe_unused]] const bool settingsFileChecked = orvel::platform::moveAsideUnlessRegularFile (frameworkStandaloneSettingsFile());
} // namespace
