#include "platform/DataRoot.h"
#include "platform/RegistrySettings.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// The program's language preference reads the machine-wide registry
// substitute on first use. In this test program that scope is an empty
// folder under the temporary data root, never /etc.
class MachineSettingsUnderDataRoot final : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const auto folder = orvel::platform::getUserDataRoot().getChildFile ("machine-settings");
        ::setenv (orvel::platform::machineSettingsEnvironmentVariable, folder.getFullPathName().toRawUTF8(), 1);
    }
};

[[maybe_unused]] auto* const machineSettingsEnvironment = ::testing::AddGlobalTestEnvironment (new MachineSettingsUnderDataRoot);
} // namespace
