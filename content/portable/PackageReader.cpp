/*
 * Reads a portable archive and returns a Package once each layer has passed: ZIP directory,
 * manifest, digests, and then the preset, WAV and settings content. openVerifiedArchive drives
 * this and ends with Package::checkInventory, which an export also runs on its entries before
 * writing them. Sizes, counts and nesting are tested ahead of the decompression, parsing or
 * decoding they bound, so the order of the checks matters. A failed check ends in a Failure; the
 * small helpers return null, -1 or NaN instead, and their callers refuse those values.
 */
#include "content/portable/PackageZip.h"
#include "platform/RegularFile.h"
#include "content/portable/PortablePackage.h"

#include "content/Sha256.h"
#include "content/WavetableFiles.h"
#include "content/WavetableLayout.h"
#include "platform/UntrustedJson.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

namespace orvel::portable
{
namespace
{
// Tested by a scan of the raw bytes before the XML parser runs, because that parser goes one call
// deeper for each level of nesting.
constexpr int maximumXmlDepth = 32;
// Start and end tags both count, so an element with a separate end tag uses two.
constexpr int maximumXmlTags = 25000;
constexpr int maximumParameters = 10000;
constexpr int maximumParameterIdLength = 100;
constexpr int maximumFactoryIdLength = 256;
constexpr juce::int64 maximumWavFrames = 16777216;
// WAV data is decoded in blocks of this size, so the decode buffer stays the same however long the
// file is.
constexpr int wavBlockFrames = 4096;

// The manifest as written nests three levels and has no number above nine digits.
constexpr int maximumJsonDepth = 16;
// The framework's number readers accumulate an exponent without an overflow check.
constexpr int maximumExponentDigits = 4;

// A number attribute as the framework reads it, except that an exponent of
// more than four digits (which its reader accumulates without an overflow
// check) reads as not finite: such a value is out of every range here anyway.
double numberAttribute (const juce::XmlElement& element, const juce::String& name, double absentValue)
{
    // The caller picks the value for a missing attribute, and may pick one that fails its own
    // range test, as the parameter check does with -1.
    if (! element.hasAttribute (name))
        return absentValue;

    const auto text = element.getStringAttribute (name);
    // Stays at -1 outside an exponent and counts digits after an e. A sign keeps the count and
    // other characters end it. 1e5 counts one digit, while 1e00001 counts five and reads as NaN
    // although its value is small.
    int exponentDigits = -1;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == 'e' || c == 'E')
            exponentDigits = 0;
        else if (c >= '0' && c <= '9' && exponentDigits >= 0 && ++exponentDigits > maximumExponentDigits)
            return std::numeric_limits<double>::quiet_NaN();
        else if (! (c >= '0' && c <= '9') && c != '+' && c != '-')
            exponentDigits = -1;
    }

    return text.getDoubleValue();
}

// "bytes" read as a 64-bit integer; a number that is not a whole value in
// range can never equal an entry size, so it reads as -1.
juce::int64 readInteger (const juce::var& value)
{
    if (value.isInt() || value.isInt64() || value.isBool())
        return (juce::int64) value;

    if (value.isDouble())
    {
        const auto d = (double) value;
        // 9.0e15 lies just below 2 to the power 53, so whole numbers in this range are exact as
        // doubles and the cast loses nothing.
        if (! std::isfinite (d) || std::abs (d) > 9.0e15 || d != std::floor (d))
            return -1;
        return (juce::int64) d;
    }

    if (value.isString())
        return value.toString().getLargeIntValue();

    // A missing value ends here. Zero cannot match an entry either, since the directory check
    // refuses sizes below 1.
    return 0;
}

// Accepts 1 and 1.0, but not true or the text "1", which readInteger would take.
bool readsAsIntegerOne (const juce::var& value)
{
    if (value.isInt() || value.isInt64())
        return (juce::int64) value == 1;
    return value.isDouble() && (double) value == 1.0;
}

juce::String userFileName (const juce::String& id)
{
    return id.substring (5); // after "user:"
}

std::unique_ptr<juce::AudioFormatReader> openWav (const juce::MemoryBlock& bytes)
{
    // The structure check uses up a stream of its own, and the reader gets a fresh one. Neither
    // copies the data, so bytes must outlive the returned reader.
    juce::MemoryInputStream structure (bytes, false);
    if (! content::wavStructureIsHonest (structure))
        return nullptr;

    juce::WavAudioFormat format;
    // With true, the format deletes the stream if it cannot open it; otherwise the reader owns it.
    return std::unique_ptr<juce::AudioFormatReader> (
        format.createReaderFor (new juce::MemoryInputStream (bytes, false), true));
}
} // namespace

//==============================================================================
juce::String decodeUtf8Text (const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const uint8_t*> (bytes.getData());
    size_t textBytes = 0;
    // fromUTF8 takes its length as an int, hence the upper bound. textBytes receives the length of
    // the text, and just that much is converted.
    if (bytes.getSize() > 2147483647u || ! zip::isStrictUtf8 (data, bytes.getSize(), true, &textBytes))
        throw Failure ("The package contains invalid UTF-8 text.");

    return juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) textBytes);
}

std::unique_ptr<juce::XmlElement> checkPortableXml (const juce::MemoryBlock& bytes, juce::int64 maximumBytes)
{
    // Comes first, so that the scans below run over a bounded number of bytes.
    if (bytes.getSize() == 0 || (juce::int64) bytes.getSize() > maximumBytes)
        throw Failure ("XML exceeds the portable preset limit.");

    const auto text = decodeUtf8Text (bytes);

    const auto* data = static_cast<const uint8_t*> (bytes.getData());

    // This covers comments and CDATA as well as declarations. The tag scan depends on it, since it
    // takes a '<' between tags for the start of a tag or an instruction.
    for (size_t i = 0; i + 1 < bytes.getSize(); ++i)
        if (data[i] == '<' && data[i + 1] == '!')
            throw Failure ("XML declarations/entities are not allowed in portable presets.");

    // The scan covers exactly what the parser will see: the text ends at the
    // first zero byte, and bytes after it must not balance what comes before.
    const auto size = (size_t) (std::find (data, data + bytes.getSize(), 0) - data);

    int depth = 0;
    int tags = 0;
    for (size_t i = 0; i < size; ++i)
    {
        if (data[i] != '<')
            continue;

        const bool endTag = i + 1 < size && data[i + 1] == '/';
        const bool instruction = i + 1 < size && data[i + 1] == '?';

        // Instructions end at the first "?>", as the framework's parser reads
        // them (quotes mean nothing there). That parser loops forever on an
        // instruction followed by text inside an element, and can be led to
        // read one out of a malformed tag, so instructions may only come
        // before the root element, and no "<?" may follow its start.
        if (instruction)
        {
            // Starts behind the opening "<?", so its question mark cannot also serve as the end:
            // the three characters "<?>" do not form a whole instruction.
            size_t end = i + 2;
            while (end + 1 < size && ! (data[end] == '?' && data[end + 1] == '>'))
                ++end;
            if (end + 1 >= size)
                throw Failure ("Malformed portable XML.");
            // Points at the '>', and the loop's own step moves past it.
            i = end + 1;
            continue;
        }

        // Runs once, at the first tag, and looks through the rest of the text. Quotes are ignored,
        // so "<?" inside an attribute value is refused too.
        if (tags == 0)
            for (size_t k = i; k + 1 < size; ++k)
                if (data[k] == '<' && data[k + 1] == '?')
                    throw Failure ("Cannot parse portable XML.");

        // Looks for the '>' that ends the tag. One inside quotes belongs to a value, as in
        // name="a>b", and a quote of the other kind inside a value does not close it.
        size_t close = i + 1;
        uint8_t quote = 0;
        for (; close < size; ++close)
        {
            const auto c = data[close];
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '>')
            {
                break;
            }
        }

        if (close >= size)
            throw Failure ("Malformed portable XML.");

        // A slash before the '>' marks an element without content, which leaves the depth alone. A
        // root with one ordinary child goes 1, 2, 1, 0.
        if (endTag)
            --depth;
        else if (data[close - 1] != '/')
            ++depth;

        // Depth is tested at each tag and not just at the end, because an end tag followed by a
        // start tag would bring the count back to zero.
        if (depth > maximumXmlDepth || depth < 0 || ++tags > maximumXmlTags)
            throw Failure ("Portable XML nesting or element limit exceeded.");

        i = close;
    }

    // Only the counts have been balanced so far; tag names are left to the parser.
    if (depth != 0)
        throw Failure ("Unbalanced portable XML.");

    auto element = juce::XmlDocument (text).getDocumentElement();
    if (element == nullptr)
        throw Failure ("Cannot parse portable XML.");

    return element;
}

//==============================================================================
void checkWavetableSettingsDocument (const juce::XmlElement& settings)
{
    // Does not return, so each test can rely on the ones before it.
    const auto fail = [] { throw Failure ("Invalid wavetable import settings."); };

    if (! settings.getTagName().equalsIgnoreCase ("OrvelWavetable"))
        fail();

    const auto version = settings.getIntAttribute ("version", 0);
    if (version != 1 && version != 2)
        fail();

    // Version 1 may leave out confidence, sampleRate and sampledAudio. The other three are needed
    // there too, because their default of 0 fails the range tests below.
    if (version == 2)
        for (auto* name : { "frameSize", "sourceFrames", "frames", "sampleRate", "confidence", "sampledAudio" })
            if (! settings.hasAttribute (name))
                fail();

    const auto frameSize = settings.getIntAttribute ("frameSize", 0);
    if (frameSize < 32 || frameSize > 65536 || ! juce::isPowerOfTwo (frameSize))
        fail();

    const auto frames = settings.getIntAttribute ("frames", 0);
    if (frames < 1 || frames > 256)
        fail();

    const auto sourceFrames = settings.getIntAttribute ("sourceFrames", 0);
    // frames is at least 1 here, so a missing sourceFrames, read as 0, fails.
    if (sourceFrames < frames || sourceFrames > 16777216)
        fail();

    const auto confidence = numberAttribute (settings, "confidence", 0.0);
    // NaN is neither below 0 nor above 1, so it needs the separate finite test.
    if (! std::isfinite (confidence) || confidence < 0.0 || confidence > 1.0)
        fail();

    const auto sampleRate = numberAttribute (settings, "sampleRate", 0.0);
    // A written rate of 0 passes in version 1 just as a missing one does; version 2 refuses both.
    const bool rateAbsentInVersion1 = version == 1 && sampleRate == 0.0;
    if (! rateAbsentInVersion1 && (! std::isfinite (sampleRate) || sampleRate < 8000.0 || sampleRate > 384000.0))
        fail();

    const auto sampled = settings.getStringAttribute ("sampledAudio", "0");
    if (sampled != "0" && sampled != "1")
        fail();
}

// Checks the parts of a preset that a package depends on and returns the wavetable ids in the
// order A to D. Export and install both index or walk the result in that order.
std::array<juce::String, 4> validatePresetDocument (const juce::XmlElement& preset)
{
    // A missing formatVersion reads as 0 and fails. The other three read as 1 when missing and
    // pass.
    if (! preset.getTagName().equalsIgnoreCase ("OrvelPreset")
        || preset.getIntAttribute ("formatVersion", 0) != 2
        || preset.getIntAttribute ("minimumReaderVersion", 1) > 2
        || preset.getIntAttribute ("stateSchemaVersion", 1) > 1
        || preset.getIntAttribute ("dependencySchemaVersion", 1) > 1)
        throw Failure ("Unsupported portable preset format.");

    const auto* parameters = preset.getChildByName ("Parameters");
    if (parameters == nullptr || parameters->getNumChildElements() < 1 || parameters->getNumChildElements() > maximumParameters)
        throw Failure ("The portable preset has no valid parameter data.");

    // insert returns false for an id that is already there, which makes a duplicate an error in
    // the same pass.
    std::set<juce::String> parameterIds;
    for (auto* parameter : parameters->getChildIterator())
    {
        const auto id = parameter->getStringAttribute ("id");
        const auto value = numberAttribute (*parameter, "value", -1.0);
        if (! parameter->getTagName().equalsIgnoreCase ("Parameter") || id.isEmpty() || id.length() > maximumParameterIdLength
            || ! parameterIds.insert (id).second || ! parameter->hasAttribute ("value")
            || ! std::isfinite (value) || value < 0.0 || value > 1.0)
            throw Failure ("Invalid or duplicated preset parameter.");
    }

    static const juce::StringArray allowedChildren { "Parameters", "Metadata", "Dependencies", "PatternBanks",
                                                      "Macro2State", "SceneMetadata", "FxRackState" };
    // Tags are compared with case here, and each allowed one may appear once. An unknown child is
    // an error, not something to skip.
    juce::StringArray seen;
    for (auto* child : preset.getChildIterator())
    {
        const auto tag = child->getTagName();
        if (child->isTextElement() || ! allowedChildren.contains (tag) || seen.contains (tag))
            throw Failure ("Unexpected or duplicated data in portable preset.");
        seen.add (tag);
    }

    const auto* dependencies = preset.getChildByName ("Dependencies");
    if (dependencies == nullptr || dependencies->getNumChildElements() != 4)
        throw Failure ("The portable preset must declare all four oscillator dependencies.");

    std::array<juce::String, 4> ids;
    static const char* const letters[4] { "A", "B", "C", "D" };
    for (size_t i = 0; i < 4; ++i)
    {
        const juce::String letter (letters[i]);
        const auto id = preset.getStringAttribute ("osc" + letter + "WavetableId");

        // A factory id names no file in the package, so its prefix and length are all that is
        // tested.
        const bool factory = id.startsWith ("factory:") && id.length() <= maximumFactoryIdLength;
        // The part after the prefix becomes a file name on export and install, so it has to pass
        // the same test as a bank name.
        const bool user = id.startsWith ("user:") && isValidBankName (userFileName (id)) && id.endsWithIgnoreCase (".wav");
        if (! factory && ! user)
            throw Failure ("Unsafe or unsupported wavetable dependency.");

        int declared = 0;
        for (auto* dependency : dependencies->getChildIterator())
        {
            if (dependency->getStringAttribute ("oscillator") != letter)
                continue;

            // Each id is stored twice, on the root and in its dependency element, and the two must
            // be equal. A missing policy counts as "reference".
            if (! dependency->getTagName().equalsIgnoreCase ("Wavetable") || dependency->getStringAttribute ("id") != id
                || dependency->getStringAttribute ("policy", "reference") != "reference")
                throw Failure ("Conflicting wavetable dependency references.");
            ++declared;
        }

        // There are four children in all, so exactly one for each of the four letters leaves no
        // room for an element with another oscillator name.
        if (declared != 1)
            throw Failure ("Duplicated or missing oscillator dependency.");

        ids[i] = id;
    }

    return ids;
}

//==============================================================================
void decodeWavDependency (const juce::MemoryBlock& wavBytes)
{
    // Decodes the whole file once and drops the samples, because a good header says nothing about
    // the data behind it.
    auto reader = openWav (wavBytes);
    if (reader == nullptr || reader->lengthInSamples < 1 || reader->lengthInSamples > maximumWavFrames
        || (reader->numChannels != 1 && reader->numChannels != 2)
        || ! std::isfinite (reader->sampleRate) || reader->sampleRate < 8000.0 || reader->sampleRate > 384000.0)
        throw Failure ("Invalid or oversized WAV dependency.");

    const auto channels = (int) reader->numChannels;
    juce::AudioBuffer<float> block (channels, wavBlockFrames);
    for (juce::int64 start = 0; start < reader->lengthInSamples; start += wavBlockFrames)
    {
        // The last block is shorter: 10000 frames are read as 4096, 4096 and 1808.
        const auto count = (int) std::min<juce::int64> (wavBlockFrames, reader->lengthInSamples - start);
        if (! reader->read (&block, 0, count, start, true, true))
            throw Failure ("Cannot decode WAV dependency.");

        for (int c = 0; c < channels; ++c)
        {
            const auto* samples = block.getReadPointer (c);
            // Floating-point WAV data can hold NaN or infinity, which would spread through sums
            // such as the mono mix in deriveWavetableSettings.
            for (int s = 0; s < count; ++s)
                if (! std::isfinite (samples[s]))
                    throw Failure ("WAV dependency contains non-finite samples.");
        }
    }
}

juce::MemoryBlock deriveWavetableSettings (const juce::MemoryBlock& wavBytes)
{
    // Has to come first: it bounds the length and the channel count that size the buffers below.
    decodeWavDependency (wavBytes);

    auto reader = openWav (wavBytes);
    if (reader == nullptr)
        throw Failure ("Cannot derive wavetable import settings.");

    const auto channels = (int) reader->numChannels;
    // One float for each frame, so at most 16777216 frames or 64 MiB.
    std::vector<float> mono ((size_t) reader->lengthInSamples);
    juce::AudioBuffer<float> block (channels, wavBlockFrames);
    for (juce::int64 start = 0; start < reader->lengthInSamples; start += wavBlockFrames)
    {
        const auto count = (int) std::min<juce::int64> (wavBlockFrames, reader->lengthInSamples - start);
        if (! reader->read (&block, 0, count, start, true, true))
            throw Failure ("Cannot derive WAV layout.");

        for (int s = 0; s < count; ++s)
        {
            const auto left = block.getSample (0, s);
            // Stereo is averaged, so 0.5 and -0.1 give 0.2 and the mix cannot exceed the louder
            // side.
            mono[(size_t) (start + s)] = channels == 2 ? 0.5f * (left + block.getSample (1, s)) : left;
        }
    }

    const auto layout = analyseWavetableLayout (mono);

    // Writes the version 2 form with its six required attributes. During an export, checkInventory
    // reads this document back like one from disk.
    juce::XmlElement settings ("OrvelWavetable");
    settings.setAttribute ("version", 2);
    settings.setAttribute ("frameSize", layout.frameSize);
    settings.setAttribute ("sourceFrames", layout.sourceFrames);
    settings.setAttribute ("frames", layout.frames);
    settings.setAttribute ("sampleRate", reader->sampleRate);
    settings.setAttribute ("confidence", (double) layout.confidence);
    settings.setAttribute ("sampledAudio", layout.sampledAudio ? 1 : 0);
    return xmlBytes (settings);
}

//==============================================================================
void Package::checkInventory()
{
    // Requires the entries to be the preset, plus one WAV and one settings file for each user id
    // it names, and nothing else. It also fills presetDocument, which is parsed from the preset's
    // bytes.
    const PackageEntry* preset = nullptr;
    for (const auto& entry : entries)
    {
        if (entry.path == presetPath)
        {
            preset = &entry;
            break;
        }
    }

    if (preset == nullptr || preset->kind != "preset" || preset->dependencyId.isNotEmpty())
        throw Failure ("Portable preset entry is missing.");

    presetDocument = checkPortableXml (preset->bytes, presetLimit);
    const auto ids = validatePresetDocument (*presetDocument);

    std::set<juce::String> referenced;
    // The set merges ids that several oscillators share, so a shared table is expected once.
    for (const auto& id : ids)
        if (id.startsWith ("user:"))
            referenced.insert (id);

    std::set<juce::String> withWav, withSettings;
    for (const auto& entry : entries)
    {
        // Skips the entry found above by address and not by path, so a second one with the same
        // path still goes through the tests below.
        if (&entry == preset)
            continue;

        // The manifest must not be among the entries at this point: it has no dependency id and
        // would be refused here. Export adds it after this call for that reason.
        if (referenced.count (entry.dependencyId) == 0)
            throw Failure ("The archive contains an unreferenced wavetable.");

        // Paths follow from the id: user:Pad.wav calls for Pad.wav and Pad.orvelwt under the
        // wavetable prefix.
        const auto wavPath = wavetableFolderPrefix + userFileName (entry.dependencyId);
        const auto settingsPath = wavPath.upToLastOccurrenceOf (".", false, false) + ".orvelwt";

        if (entry.kind == "wavetable")
        {
            if (entry.path != wavPath || ! withWav.insert (entry.dependencyId).second)
                throw Failure ("Invalid wavetable inventory entry.");
            decodeWavDependency (entry.bytes);
        }
        else
        {
            if (entry.kind != "wavetable-settings" || entry.path != settingsPath || ! withSettings.insert (entry.dependencyId).second)
                throw Failure ("Invalid wavetable settings inventory entry.");
            checkWavetableSettingsDocument (*checkPortableXml (entry.bytes, settingsLimit));
        }
    }

    // Extra and repeated entries were refused in the loop, so a difference here means that a file
    // is missing.
    if (withWav != referenced || withSettings != referenced)
        throw Failure ("A referenced wavetable or its frame settings is missing from the archive.");
}

//==============================================================================
Package openVerifiedArchive (const juce::File& archive)
{
    // A first test before the file is opened. A missing file gets -1 and fails the lower bound.
    const auto size = archive.existsAsFile() ? archive.getSize() : -1;
    if (size < minimumArchiveBytes || size > maximumArchiveBytes)
        throw Failure ("The portable archive is missing or exceeds 256 MiB.");

    const auto in = platform::openRegularFile (archive);
    if (in == nullptr)
        throw Failure ("The portable archive is missing or exceeds 256 MiB.");

    // The size read at open time is the one every check uses.
    return openVerifiedArchive (*in, in->getTotalLength());
}

Package openVerifiedArchive (juce::InputStream& archive, juce::int64 archiveBytes)
{
    // Also covers a file whose size changed between the first test and the opening, and callers
    // that come with a stream of their own.
    if (archiveBytes < minimumArchiveBytes || archiveBytes > maximumArchiveBytes)
        throw Failure ("The portable archive is missing or exceeds 256 MiB.");

    // The loop below works on the directory's figures alone; no entry has been decompressed yet.
    const auto entries = zip::readDirectory (archive, archiveBytes);
    if ((int) entries.size() < minimumEntries || (int) entries.size() > maximumEntries)
        throw Failure ("Invalid portable archive entry count.");

    juce::StringArray lowerNames;
    juce::int64 total = 0;
    int manifestIndex = -1;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& entry = entries[i];
        const auto lower = entry.name.toLowerCase();
        if (! entry.readable || entry.symbolicLink || ! isAllowedEntryName (entry.name) || lowerNames.contains (lower))
            throw Failure ("Unsafe, linked, duplicated or case-colliding archive path.");
        lowerNames.add (lower);

        if (entry.uncompressedSize < 1 || entry.uncompressedSize > entryLimitFor (entry.name))
            throw Failure ("An archive file exceeds its declared portable limit.");

        total += entry.uncompressedSize;
        // Testing the running sum in each round stops it at the first entry that goes over. The
        // ratio sets the whole sum against the size of the whole archive, not one entry against
        // its own compressed size.
        if (total > maximumTotalBytes || total > maximumExpansionRatio * archiveBytes)
            throw Failure ("Archive expansion or compression-ratio limit exceeded.");

        if (entry.name == manifestPath)
            manifestIndex = (int) i;
    }

    if (manifestIndex < 0)
        throw Failure ("Portable manifest is missing.");

    const auto& manifestEntry = entries[(size_t) manifestIndex];
    juce::var manifest;
    {
        auto stream = zip::openEntry (archive, manifestEntry);
        if (stream == nullptr)
            throw Failure ("Cannot read portable manifest.");

        const auto text = decodeUtf8Text (readEntryFully (*stream, manifestEntry.uncompressedSize, manifestLimit));
        // Text that fails this test is not parsed. manifest then stays empty and is refused by the
        // object test below.
        if (platform::isJsonSafeToParse (text, maximumJsonDepth))
            manifest = juce::JSON::parse (text);
    }

    auto* object = manifest.getDynamicObject();
    // The isString tests matter because toString would also turn a number or a boolean into text.
    if (object == nullptr || manifest.isArray()
        || ! object->getProperty ("format").isString() || object->getProperty ("format").toString() != manifestFormat
        || ! readsAsIntegerOne (object->getProperty ("schemaVersion"))
        || ! object->getProperty ("presetPath").isString() || object->getProperty ("presetPath").toString() != presetPath)
        throw Failure ("Unsupported portable manifest.");

    const auto* files = object->getProperty ("files").getArray();
    // The one extra entry is the manifest, which does not list itself.
    if (files == nullptr || entries.size() != (size_t) files->size() + 1)
        throw Failure ("Manifest inventory does not match archive contents.");

    Package package;
    package.uncompressedBytes = total;

    juce::StringArray listedLower;
    for (const auto& file : *files)
    {
        const auto path = file.getProperty ("path", {}).toString();
        const auto digest = file.getProperty ("sha256", {}).toString();
        const auto declaredBytes = readInteger (file.getProperty ("bytes", {}));

        const zip::Entry* entry = nullptr;
        // Names are unique after the directory loop, so at most one candidate matches.
        for (const auto& candidate : entries)
            if (candidate.name == path)
                entry = &candidate;

        const auto lower = path.toLowerCase();
        if (path == manifestPath || ! isAllowedEntryName (path) || listedLower.contains (lower) || entry == nullptr
            || declaredBytes != entry->uncompressedSize || ! isSha256Hex (digest))
            throw Failure ("Invalid portable manifest inventory.");
        // No path is listed twice, each one exists in the archive, and the counts agree, so the
        // list covers each entry except the manifest.
        listedLower.add (lower);

        auto stream = zip::openEntry (archive, *entry);
        if (stream == nullptr)
            throw Failure ("Cannot decompress portable asset.");

        // declaredBytes equals the directory's size by now, and that was held to the limit for
        // this name, so wavLimit is just an outer cap.
        auto bytes = readEntryFully (*stream, declaredBytes, wavLimit);
        // The manifest may give its digest in upper or lower case.
        if (sha256Of (bytes) != digest.toLowerCase())
            throw Failure ("Portable asset SHA-256 verification failed: " + path);

        package.entries.push_back ({ path,
                                     file.getProperty ("kind", {}).toString(),
                                     file.getProperty ("dependencyId", {}).toString(),
                                     std::move (bytes) });
    }

    package.checkInventory();
    // kind and dependencyId came straight from the manifest; checkInventory has tied them to the
    // preset's ids and set presetDocument, which the install uses without a null test.
    return package;
}
} // namespace orvel::portable
