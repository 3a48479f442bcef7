/*
 * Builds portable presets, WAV files, manifests and ZIP archives in memory and turns thrown
 * failures into strings that a test can compare. The text and WAV builders fill Listed records,
 * manifestJson describes those records, craftPackage adds the manifest as the last entry, and
 * craftZip writes the bytes that readerSentence gives to the reader. A test makes one claim false
 * by changing an argument or a RawEntry field. Only the fixture at the end works on disk; the
 * other helpers keep no state between calls.
 */
#pragma once

#include "content/OrvelPresetManager.h"
#include "content/OrvelWavetableLibrary.h"
#include "content/Sha256.h"
#include "content/portable/PortablePackage.h"
#include "platform/DataRoot.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

namespace orvel::test
{
inline juce::MemoryBlock bytesOf (const std::string& text) { return { text.data(), text.size() }; }

// The sentence of the Failure that the call throws; empty when it throws nothing.
template <typename Function>
std::string failureOf (Function&& function)
{
    // Only portable::Failure becomes text; another exception passes through and fails the calling
    // test.
    try
    {
        function();
    }
    catch (const orvel::portable::Failure& failure)
    {
        return failure.what();
    }
    return {};
}

// A 32-bit float WAV; sample (channel, frame) from the function.
inline juce::MemoryBlock makeWav (int channels, int frames, double rate,
                                  const std::function<float (int, int)>& sample = {})
{
    // The block lives outside the inner scope because the writer must be destroyed before the
    // return: that is when the WAV header gets its final sizes and the stream trims the block to
    // the bytes written.
    juce::MemoryBlock block;
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::MemoryOutputStream (block, false), rate, (unsigned int) channels, 32, {}, 0));
        juce::AudioBuffer<float> buffer (channels, frames);
        // Without a sample function each channel gets the same sine with a period of 256 frames,
        // so 1024 frames hold 4 whole cycles. Zero frames give a header without samples.
        for (int c = 0; c < channels; ++c)
            for (int f = 0; f < frames; ++f)
                buffer.setSample (c, f, sample ? sample (c, f) : std::sin (juce::MathConstants<float>::twoPi * (float) f / 256.0f));
        writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    }
    return block;
}

inline std::string settingsXml (const std::string& attributes = "version=\"2\" frameSize=\"256\" sourceFrames=\"4\" frames=\"4\" sampleRate=\"48000\" confidence=\"0.9\" sampledAudio=\"0\"")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<OrvelWavetable " + attributes + "/>\r\n";
}

// A preset document that passes every portable check, with the four ids.
inline std::string portablePreset (const std::array<std::string, 4>& ids, const std::string& name = "Glass Pad",
                                   const std::string& extraChildren = "")
{
    // The name, the ids and extraChildren go in without XML escaping, so they must already be
    // valid markup.
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<OrvelPreset formatVersion=\"2\" name=\"" + name
                     + "\" presetId=\"user:0123456789abcdef0123456789abcdef\"";
    const char* letters = "ABCD";
    for (int i = 0; i < 4; ++i)
        text += std::string (" osc") + letters[i] + "WavetableId=\"" + ids[(size_t) i] + "\"";
    text += ">\r\n<Parameters><Parameter id=\"masterVolume\" value=\"0.5\"/><Parameter id=\"cutoff\" value=\"1\"/></Parameters>\r\n"
            "<Metadata bank=\"Mine\" category=\"Pad\"/>\r\n<Dependencies>";
    // Each id is written a second time here, because validation compares both places. A test for a
    // conflict has to edit the finished text, since this function cannot produce one.
    for (int i = 0; i < 4; ++i)
        text += std::string ("<Wavetable oscillator=\"") + letters[i] + "\" id=\"" + ids[(size_t) i] + "\" policy=\"reference\"/>";
    return text + "</Dependencies>\r\n" + extraChildren + "</OrvelPreset>\r\n";
}

inline std::array<std::string, 4> factoryIds() { return { "factory:core", "factory:core", "factory:core", "factory:core" }; }

//==============================================================================
// Crafts ZIP archives byte by byte, so that every header value can lie.
struct RawEntry
{
    RawEntry (std::string entryName, juce::MemoryBlock content) : name (std::move (entryName)), data (std::move (content)) {}

    std::string name;
    juce::MemoryBlock data;       // uncompressed content
    bool deflate = true;
    // Overrides of what the headers claim (negative: the true value).
    juce::int64 claimedSize = -1;
    // Zero counts as a claim. The field is wider than the 32-bit header value, so -1 stays free as
    // the marker.
    juce::int64 claimedCrc = -1;
    uint16_t flags = 0x0800;
    // The high byte 3 names Unix as the host, which makes the upper 16 bits of externalAttributes
    // a file mode: 0x81a4 is octal 100644.
    uint16_t madeBy = 0x0314;
    uint32_t externalAttributes = 0x81a40000u; // a regular Unix file, rw-r--r--
    std::string localName;                     // empty: the same name
    size_t gapBefore = 0;                      // unused bytes before the local header
};

inline juce::MemoryBlock rawDeflate (const juce::MemoryBlock& data)
{
    z_stream z {};
    // The negative window size gives a bare deflate stream without the zlib header and checksum,
    // which is the form that ZIP entries hold.
    deflateInit2 (&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound covers the worst case for the settings made by deflateInit2, so it must come
    // after that call, and one deflate with Z_FINISH then completes the stream without a loop.
    std::vector<Bytef> out (deflateBound (&z, (uLong) data.getSize()) + 16);
    z.next_in = (Bytef*) data.getData();
    z.avail_in = (uInt) data.getSize();
    z.next_out = out.data();
    z.avail_out = (uInt) out.size();
    deflate (&z, Z_FINISH);
    const auto size = out.size() - z.avail_out;
    deflateEnd (&z);
    return { out.data(), size };
}

inline juce::MemoryBlock craftZip (const std::vector<RawEntry>& entries, const std::string& comment = "")
{
    juce::MemoryOutputStream out;
    // The central directory must follow the last entry, so it grows in its own stream and is
    // appended after the loop.
    juce::MemoryOutputStream directory;
    for (const auto& e : entries)
    {
        const auto stored = e.deflate ? rawDeflate (e.data) : e.data;
        const auto crc = e.claimedCrc >= 0 ? (uint32_t) e.claimedCrc
                                           : (uint32_t) crc32 (0, (const Bytef*) e.data.getData(), (uInt) e.data.getSize());
        const auto size = e.claimedSize >= 0 ? (uint32_t) e.claimedSize : (uint32_t) e.data.getSize();
        // A deflated entry keeps its true compressed size. If 50 bytes shrink to 20 and
        // claimedSize is 10, the headers say 20 and 10; stored without compression, they say 10
        // and 10.
        const auto compressed = e.deflate ? (uint32_t) stored.getSize() : size;
        // The gap is written before the offset is taken, so the directory still points at the real
        // header. With gapBefore 5 the first header is at offset 5 and no entry covers the 5
        // bytes.
        out.writeRepeatedByte (0, e.gapBefore);
        const auto offset = (uint32_t) out.getPosition();
        const auto& localName = e.localName.empty() ? e.name : e.localName;

        // writeInt and writeShort put the low byte first on any host, as ZIP requires.
        out.writeInt (0x04034b50);
        out.writeShort (20);
        out.writeShort ((short) e.flags);
        out.writeShort (e.deflate ? 8 : 0);
        out.writeInt (0);
        out.writeInt ((int) crc);
        out.writeInt ((int) compressed);
        out.writeInt ((int) size);
        out.writeShort ((short) localName.size());
        out.writeShort (0);
        out.write (localName.data(), localName.size());
        out.write (stored.getData(), stored.getSize());

        directory.writeInt (0x02014b50);
        directory.writeShort ((short) e.madeBy);
        directory.writeShort (20);
        directory.writeShort ((short) e.flags);
        directory.writeShort (e.deflate ? 8 : 0);
        directory.writeInt (0);
        directory.writeInt ((int) crc);
        directory.writeInt ((int) compressed);
        directory.writeInt ((int) size);
        directory.writeShort ((short) e.name.size());
        // Extra field length, comment length, disk number and internal attributes, all zero.
        directory.writeShort (0);
        directory.writeShort (0);
        directory.writeShort (0);
        directory.writeShort (0);
        directory.writeInt ((int) e.externalAttributes);
        directory.writeInt ((int) offset);
        directory.write (e.name.data(), e.name.size());
    }

    // Must be read before the directory is appended, since the end record needs its start. With no
    // entries this is 0, and the archive is just the end record and the comment.
    const auto directoryOffset = (uint32_t) out.getPosition();
    out.write (directory.getData(), directory.getDataSize());
    out.writeInt (0x06054b50);
    out.writeShort (0);
    out.writeShort (0);
    out.writeShort ((short) entries.size());
    out.writeShort ((short) entries.size());
    out.writeInt ((int) directory.getDataSize());
    out.writeInt ((int) directoryOffset);
    out.writeShort ((short) comment.size());
    out.write (comment.data(), comment.size());
    return out.getMemoryBlock();
}

// One line of "files": path, kind, dependency id, then the bytes it describes.
struct Listed
{
    std::string path, kind, dependencyId;
    juce::MemoryBlock bytes;
};

inline std::string manifestJson (const std::vector<Listed>& files, const std::string& format = "OrvelPortablePreset",
                                 const std::string& schema = "1")
{
    // The schema goes in without quotes, so a test can pass a number, a quoted string or another
    // JSON token.
    std::string text = "{\"format\":\"" + format + "\",\"schemaVersion\":" + schema
                     + ",\"producerVersion\":\"1.0.19\",\"presetPath\":\"Preset.orvelpreset\",\"presetName\":\"x\",\"files\":[";
    for (size_t i = 0; i < files.size(); ++i)
    {
        const auto& f = files[i];
        // Size and hash come from the listed bytes, so they match the archive unless the caller
        // gives craftPackage a manifest made from another list.
        text += (i > 0 ? "," : "") + std::string ("{\"path\":\"") + f.path + "\",\"kind\":\"" + f.kind + "\",\"dependencyId\":\""
              + f.dependencyId + "\",\"bytes\":" + std::to_string (f.bytes.getSize()) + ",\"sha256\":\""
              + sha256Hex (f.bytes.getData(), f.bytes.getSize()).toStdString() + "\"}";
    }
    return text + "]}";
}

// The listed files and the given manifest text, last.
inline juce::MemoryBlock craftPackage (const std::vector<Listed>& files, const std::string& manifest)
{
    std::vector<RawEntry> entries;
    for (const auto& f : files)
        entries.push_back ({ f.path, f.bytes });
    entries.push_back ({ "manifest.json", bytesOf (manifest) });
    return craftZip (entries);
}

// A well-formed package: the listed files and a manifest of them.
inline juce::MemoryBlock craftPackage (const std::vector<Listed>& files) { return craftPackage (files, manifestJson (files)); }

inline std::vector<Listed> presetWithPad (const juce::MemoryBlock& wav)
{
    // Oscillators A and C share one user bank, so two references need one WAV and one settings
    // file. The settings are the default text, 4 frames of 256 samples, whatever WAV is passed.
    return { { "Preset.orvelpreset", "preset", "", bytesOf (portablePreset ({ "user:Pad.wav", "factory:core", "user:Pad.wav", "factory:core" })) },
             { "Wavetables/Pad.wav", "wavetable", "user:Pad.wav", wav },
             { "Wavetables/Pad.orvelwt", "wavetable-settings", "user:Pad.wav", bytesOf (settingsXml()) } };
}

// The reader over bytes in memory: the sentence it fails with, or "".
inline std::string readerSentence (const juce::MemoryBlock& archive)
{
    return failureOf ([&] {
        // The stream reads the archive in place without a copy; the archive outlives the call.
        juce::MemoryInputStream in (archive, false);
        orvel::portable::openVerifiedArchive (in, (juce::int64) archive.getSize());
    });
}

//==============================================================================
// Every test starts from an empty user library under the test data root.
class PortableLibraryTest : public ::testing::Test
{
protected:
    // Clearing before each test as well as after it removes what an interrupted run left, because
    // TearDown did not run then.
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }

    static void clear()
    {
        // The paths come from the real managers, so the data root must point to a test folder
        // before this runs. Only the export folder is made again; put creates the others on
        // demand.
        OrvelPresetManager::getPresetRootFolder().deleteRecursively();
        OrvelWavetableLibrary::getUserWavetableFolder().deleteRecursively();
        exportFolder().deleteRecursively();
        exportFolder().createDirectory();
    }

    // Beside the data root, inside this test process's own temporary folder.
    static juce::File exportFolder() { return orvel::platform::getUserDataRoot().getParentDirectory().getChildFile ("exports"); }
    static juce::File wavetables() { return OrvelWavetableLibrary::getUserWavetableFolder(); }
    static juce::File userPresets() { return OrvelPresetManager::getUserPresetFolder(); }

    static juce::File put (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        file.getParentDirectory().createDirectory();
        // For an empty block replaceWithData deletes the target, so no file is left.
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }

    static std::unique_ptr<juce::XmlElement> parse (const std::string& text) { return juce::parseXML (juce::String::fromUTF8 (text.c_str())); }
};
} // namespace orvel::test
