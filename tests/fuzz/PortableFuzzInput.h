#pragma once

#include "content/portable/PortablePackage.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// One fuzz input: the first byte picks the check, the rest is its input. Every
// check runs on its own as well as through the archive, since an archive
// rarely gets a document past its SHA-256. Shared by the libFuzzer target and
// the test that replays the kept cases.
namespace orvel::portable::fuzz
{
// A stored (uncompressed) ZIP with correct CRCs, so that the input reaches
// the manifest parser instead of stopping at a checksum.
inline juce::MemoryBlock storedZip (const std::vector<std::pair<juce::String, juce::MemoryBlock>>& entries)
{
    juce::MemoryOutputStream out, directory;
    for (const auto& [name, data] : entries)
    {
        const auto crc = (int) crc32 (0, static_cast<const Bytef*> (data.getData()), (uInt) data.getSize());
        const auto offset = (int) out.getPosition();
        const auto nameBytes = (short) name.getNumBytesAsUTF8();
        for (auto* header : { static_cast<juce::OutputStream*> (&out), static_cast<juce::OutputStream*> (&directory) })
        {
            const bool central = header == &directory;
            header->writeInt (central ? 0x02014b50 : 0x04034b50);
            if (central)
                header->writeShort (20);
            header->writeShort (20);
            header->writeShort (0x0800);
            header->writeShort (0);
            header->writeInt (0);
            header->writeInt (crc);
            header->writeInt ((int) data.getSize());
            header->writeInt ((int) data.getSize());
            header->writeShort (nameBytes);
            header->writeShort (0);
            if (central)
            {
                header->writeShort (0);
                header->writeShort (0);
                header->writeShort (0);
                header->writeInt (0);
                header->writeInt (offset);
            }
            header->write (name.toRawUTF8(), (size_t) nameBytes);
            if (! central)
                header->write (data.getData(), data.getSize());
        }
    }
    const auto directoryOffset = (int) out.getPosition();
    out << directory.getMemoryBlock();
    out.writeInt (0x06054b50);
    out.writeShort (0);
    out.writeShort (0);
    out.writeShort ((short) entries.size());
    out.writeShort ((short) entries.size());
    out.writeInt ((int) directory.getDataSize());
    out.writeInt (directoryOffset);
    out.writeShort (0);
    return out.getMemoryBlock();
}

inline const char* fuzzPreset()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<OrvelPreset formatVersion=\"2\" oscAWavetableId=\"factory:core\" "
           "oscBWavetableId=\"factory:core\" oscCWavetableId=\"factory:core\" oscDWavetableId=\"factory:core\">"
           "<Parameters><Parameter id=\"p\" value=\"0.5\"/></Parameters><Dependencies>"
           "<Wavetable oscillator=\"A\" id=\"factory:core\"/><Wavetable oscillator=\"B\" id=\"factory:core\"/>"
           "<Wavetable oscillator=\"C\" id=\"factory:core\"/><Wavetable oscillator=\"D\" id=\"factory:core\"/>"
           "</Dependencies></OrvelPreset>\r\n";
}

// Returns normally, or by a Failure (the layer's only exception), which is
// caught here; anything else escapes to the caller.
inline void runInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return;

    const juce::MemoryBlock bytes (data + 1, size - 1);
    try
    {
        switch (data[0] % 5)
        {
            case 0:
            {
                juce::MemoryInputStream in (bytes, false);
                openVerifiedArchive (in, (juce::int64) bytes.getSize());
                break;
            }
            case 1:
                validatePresetDocument (*checkPortableXml (bytes, presetLimit));
                break;
            case 2:
                checkWavetableSettingsDocument (*checkPortableXml (bytes, settingsLimit));
                break;
            case 3:
                deriveWavetableSettings (bytes);
                break;
            default:
            {
                // The input is the manifest of an otherwise valid package.
                const juce::String preset (fuzzPreset());
                const auto archive = storedZip ({ { presetPath, juce::MemoryBlock (preset.toRawUTF8(), preset.getNumBytesAsUTF8()) },
                                                  { manifestPath, bytes } });
                juce::MemoryInputStream in (archive, false);
                openVerifiedArchive (in, (juce::int64) archive.getSize());
                break;
            }
        }
    }
    catch (const Failure&)
    {
    }
}
} // namespace orvel::portable::fuzz
