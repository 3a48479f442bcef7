/*
 * Lists the wavetables a user can pick, turns their WAV files into playable banks, and imports,
 * trims, repairs and deletes user files. The list is a shared vector that is never edited in
 * place: each change builds a new one and swaps it in under `lock`, so a reader keeps the list it
 * started with. Asking for a rescan only raises a counter, and the next lookup that needs the
 * folders reads them under `scanLock`. Loading runs from decoding through layout analysis and
 * frame extraction to a bank, which is cached by weak reference. New audio enters the user folder
 * under a staging name and is published without replacing an existing file, after which its cached
 * bank is forgotten and the folders are read again.
 */
#include "content/OrvelWavetableLibrary.h"
#include "platform/Folders.h"

#include "content/StarterContent.h"
#include "content/WavetableFiles.h"
#include "content/WavetableLayout.h"
#include "platform/DataRoot.h"
#include "platform/RegularFile.h"
#include "processor/UntrustedXml.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace
{
using Entry = OrvelWavetableLibrary::Entry;

// Written into each description file. The reader accepts this version and lower ones, and refuses
// a higher one, so raising the number makes programs built with the old value ignore newly written
// descriptions.
constexpr int sidecarVersion = 2;
// Limits the `frames` value taken from a description file; `sourceFrames` has no upper limit of
// its own there.
constexpr int maximumBankFrames = 256;

// A description file is a few hundred bytes; a large one is not ours, and the
// recursive XML parser must not meet deep nesting.
constexpr juce::int64 maximumSidecarBytes = 16 * 1024;

// The entry has no file, so it cannot go through the decoding path: findLoadedBank answers for its
// id before loadBank looks for a WAV, and writeSidecar returns early for it.
Entry makeFactoryCoreEntry()
{
    Entry entry;
    entry.id = OrvelWavetableLibrary::factoryCoreId;
    entry.name = "Factory Core";
    entry.kind = OrvelWavetableLibrary::factoryKind;
    entry.frameSize = 2048;
    entry.frames = 4;
    entry.sourceFrames = 4;
    return entry;
}

// Copies just the analysis results and leaves id, name, kind and file alone, so it can be applied
// to a copy of an entry that is already listed.
void applyLayout (Entry& entry, const WavetableLayout& layout, double sampleRate)
{
    entry.frameSize = layout.frameSize;
    entry.sourceFrames = layout.sourceFrames;
    entry.frames = layout.frames;
    entry.confidence = layout.confidence;
    entry.sampledAudio = layout.sampledAudio;
    entry.sampleRate = sampleRate;
    entry.analysed = true;
}

// Counts reads that return fewer bytes than asked once armed: the framework's
// WAV reader fills a data chunk that runs past the end of the file with zeros
// and reports success, so a truncated file would otherwise decode.
class ShortReadWatch final : public juce::InputStream
{
public:
    // Takes ownership of the stream, which must not be null because every forwarded call
    // dereferences it.
    explicit ShortReadWatch (std::unique_ptr<juce::InputStream> streamToWatch) : source (std::move (streamToWatch)) {}

    // Reads made before this call, such as those that parse the header, do not count. Call it once
    // the reader exists and before the first audio block is read.
    void arm() noexcept { armed = true; }
    bool sawShortRead() const noexcept { return shortRead; }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 newPosition) override { return source->setPosition (newPosition); }

    // The flag stays set once raised, so a caller may test it after each block or once at the end.
    // An error result below zero also counts as short.
    int read (void* destination, int maxBytes) override
    {
        const int got = source->read (destination, maxBytes);
        if (armed && got < maxBytes)
            shortRead = true;
        return got;
    }

private:
    // The WAV reader owns the watch and the watch owns this stream, so destroying the reader
    // closes the file.
    std::unique_ptr<juce::InputStream> source;
    bool armed = false;
    bool shortRead = false;
};

// Folds the letters A to Z and compares all other characters exactly, so "Pad.WAV" equals
// "pad.wav" while an accented capital differs from its small form. The result does not depend on
// the locale.
bool isAsciiEqualIgnoringCase (const juce::String& a, const juce::String& b)
{
    auto p = a.getCharPointer();
    auto q = b.getCharPointer();
    for (;;)
    {
        auto c = p.getAndAdvance();
        auto d = q.getAndAdvance();
        if (c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        if (d >= 'A' && d <= 'Z')
            d += 'a' - 'A';
        // Tested before the end check: when one text is shorter, its terminating zero differs from
        // the other's next character and the loop stops here, so neither pointer runs past its
        // end.
        if (c != d)
            return false;
        if (c == 0)
            return true;
    }
}

// The extension is compared with its dot, so a file named just "wav" does not pass.
bool hasWavExtension (const juce::File& file)
{
    return file.getFileExtension().equalsIgnoreCase (".wav");
}

// The confidence in percent as the shortest general form with at most six
// significant digits (87.5, 100, 45.2381), independent of the C locale.
juce::String percentText (float confidence)
{
    // to_chars writes no terminator, so the last byte of the buffer is held back for the zero
    // stored at `result.ptr`. A confidence of 0.875 becomes 87.5 and then the text "87.5".
    char text[32] {};
    const auto result = std::to_chars (text, text + sizeof (text) - 1, (double) confidence * 100.0, std::chars_format::general, 6);
    *result.ptr = 0;
    return juce::String (text);
}
} // namespace

//==============================================================================
juce::File sidecarFileFor (const juce::File& wavFile)
{
    // The description sits beside the audio and swaps the extension: "Pad.wav" has "Pad.orvelwt".
    // Code that deletes or renames a WAV has to deal with this second file too.
    return wavFile.getSiblingFile (wavFile.getFileNameWithoutExtension() + ".orvelwt");
}

// The id holds the file name with its extension, so renaming a file changes its id and sounds that
// refer to the old id no longer find it. parseUserWavetableId reverses this step.
juce::String userWavetableIdFor (const juce::File& wavFile)
{
    return OrvelWavetableLibrary::userIdPrefix + wavFile.getFileName();
}

// Stores the analysis so that a scan can show frame counts without decoding the audio. The result
// of the write is ignored: without a description the entry is simply listed as not analysed, and
// loadBank analyses the audio itself in any case.
void OrvelWavetableLibrary::Entry::writeSidecar() const
{
    if (file == juce::File())
        return;

    juce::XmlElement xml ("OrvelWavetable");
    xml.setAttribute ("version", sidecarVersion);
    xml.setAttribute ("frameSize", frameSize);
    xml.setAttribute ("sourceFrames", sourceFrames);
    xml.setAttribute ("frames", frames);
    xml.setAttribute ("sampleRate", sampleRate);
    xml.setAttribute ("confidence", (double) confidence);
    xml.setAttribute ("sampledAudio", sampledAudio ? 1 : 0);

    // Written beside the target and moved over it, so a reader never sees half a file.
    sidecarFileFor (file).replaceWithText (xml.toString(), false, false, "\r\n");
}

// Fills just the analysis fields and returns false with the entry untouched when the description
// is absent, too large, malformed or out of range. Callers set id, name, kind and file themselves.
bool readWavetableSidecar (const juce::File& wavFile, OrvelWavetableLibrary::Entry& entry)
{
    juce::MemoryBlock bytes;
    if (! orvel::platform::readRegularFile (sidecarFileFor (wavFile), (size_t) maximumSidecarBytes, bytes)
        || (juce::int64) bytes.getSize() > maximumSidecarBytes)
        return false;

    juce::String refusal;
    const auto xml = orvel::parseUntrustedXml (static_cast<const char*> (bytes.getData()), bytes.getSize(), 4, refusal);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("OrvelWavetable"))
        return false;
    // A missing version reads as 0 and is accepted.
    if (xml->getIntAttribute ("version", 0) > sidecarVersion)
        return false;

    // Missing attributes fall back to values that pass the checks below: an element without
    // attributes is taken as one frame of 2048 samples with sample rate 0 and confidence 0.
    const int frameSize = xml->getIntAttribute ("frameSize", 2048);
    const int sourceFrames = xml->getIntAttribute ("sourceFrames", 1);
    const int frames = xml->getIntAttribute ("frames", 1);
    const double sampleRate = xml->getDoubleAttribute ("sampleRate", 0.0);
    const double confidence = xml->getDoubleAttribute ("confidence", 0.0);

    // Listing takes the file's word, but not a layout that no analysis can
    // produce: views divide by these sizes and step through these frames.
    if (frameSize < 1 || frameSize > OrvelWavetableLibrary::maximumSamples || sourceFrames < 1 || frames < 1
        || frames > maximumBankFrames || ! std::isfinite (sampleRate) || sampleRate < 0.0 || ! std::isfinite (confidence))
        return false;

    // Assigned after every check has passed, so a refused description cannot leave the entry half
    // filled.
    entry.frameSize = frameSize;
    entry.sourceFrames = sourceFrames;
    entry.frames = frames;
    entry.sampleRate = sampleRate;
    // A finite value outside the range is pulled in rather than refused: 1.7 becomes 1.0 and -0.2
    // becomes 0.0.
    entry.confidence = (float) juce::jlimit (0.0, 1.0, confidence);
    entry.sampledAudio = xml->getBoolAttribute ("sampledAudio", false);
    entry.analysed = true;
    return true;
}

// Splits "user:Pad.WAV" into the prefix and the file name "Pad.WAV". The 5 is the length of the
// prefix, so an id with nothing after it is refused. `fileName` is written on success and
// otherwise left as it was.
bool parseUserWavetableId (const juce::String& id, juce::String& fileName)
{
    if (id.length() <= 5 || ! id.startsWith (OrvelWavetableLibrary::userIdPrefix))
        return false;

    const auto name = id.substring (5);
    // A separator is refused because repairMissingDependency joins the name to the user folder:
    // "user:sub/Pad.wav" would otherwise point into another folder.
    if (name.containsChar ('/') || name.containsChar ('\\') || name.length() < 4
        || ! isAsciiEqualIgnoringCase (name.getLastCharacters (4), ".wav"))
        return false;

    fileName = name;
    return true;
}

// Decides whether a file found elsewhere can stand for a missing id. The whole name must agree
// apart from ASCII case: "user:Pad.wav" matches "PAD.WAV" but not "Pad 2.wav".
bool userWavetableFileNameMatches (const juce::String& id, const juce::String& candidateFileName)
{
    juce::String fileName;
    return parseUserWavetableId (id, fileName) && candidateFileName.isNotEmpty() && ! candidateFileName.containsChar ('/')
        && ! candidateFileName.containsChar ('\\') && isAsciiEqualIgnoringCase (candidateFileName, fileName);
}

// Copies the part of a WAV between two fractions of its length into a new file with the same
// sample rate, channel count and bit depth. The source is just read, and the destination name
// appears in the folder at the last step, so a failed write leaves nothing under it.
bool writeRegionWav (const juce::File& source, const juce::File& destination, double start, double end, juce::String& errorText)
{
    errorText.clear();
    // The finite tests are needed because comparisons with NaN are false: a NaN start or end would
    // pass all the range tests after them.
    if (! std::isfinite (start) || ! std::isfinite (end) || start < 0.0 || end > 1.0 || end <= start)
    {
        errorText = "Region START must be before END, within 0-100%.";
        return false;
    }

    if (destination == source || destination.exists())
    {
        errorText = "A region needs a new file; existing WAVs are never replaced.";
        return false;
    }

    auto input = orvel::platform::openRegularFile (source);
    if (input == nullptr)
    {
        errorText = "Could not open the source WAV.";
        return false;
    }

    juce::WavAudioFormat wav;
    // createReaderFor takes over the released stream and, with `true`, deletes it when it cannot
    // make a reader. If the structure check fails, the stream is not released and `input` still
    // closes it.
    const std::unique_ptr<juce::AudioFormatReader> reader (orvel::content::wavStructureIsHonest (*input, true)
                                                               ? wav.createReaderFor (input.release(), true)
                                                               : nullptr);
    // Written as "not greater than zero" so that a NaN sample rate is refused as well.
    if (reader == nullptr || ! (reader->sampleRate > 0.0) || reader->lengthInSamples < 1
        || reader->lengthInSamples > OrvelWavetableLibrary::maximumSamples || reader->numChannels < 1 || reader->numChannels > 2)
    {
        errorText = "Choose a valid mono or stereo WAV within the import length limit.";
        return false;
    }

    const auto length = (double) reader->lengthInSamples;
    // Both ends are rounded the same way and the end is exclusive, so two regions that share a
    // boundary neither overlap nor leave a gap. With 1000 samples, 0.25 to 0.5 gives 250 and 500,
    // a region of 250 samples; an end of 1.0 gives exactly the length.
    const auto first = (juce::int64) std::llround (length * start);
    const auto last = (juce::int64) std::llround (length * end);
    // Counted per channel, not per stored value: 0 to 3% of a 1000-sample file is 30 samples and
    // is refused, in stereo as in mono.
    if (last - first < 32)
    {
        errorText = "Select at least 32 source samples for the region.";
        return false;
    }

    // Written under a name the library never lists, so an interrupted write leaves no table behind.
    orvel::content::StagedFile::removeStale (destination.getParentDirectory());
    orvel::content::StagedFile temporary (destination.getParentDirectory());
    {
        // The enclosing block ends before the size check because destroying the writer completes
        // the WAV header and closes the stream. Measuring or publishing the file earlier would
        // work on unfinished data.
        auto output = temporary.isValid() ? std::make_unique<juce::FileOutputStream> (temporary.getFile(), 32768) : nullptr;
        if (output == nullptr || output->failedToOpen())
        {
            errorText = "Could not create the region WAV.";
            return false;
        }

        // The framework's WAV writer stores 32-bit data as floating point and
        // the narrower depths as integers, as the sources it reads them from.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (output.get(), reader->sampleRate, reader->numChannels, (int) reader->bitsPerSample, {}, 0));
        // On failure the stream still belongs to `output`, which deletes it on return. That is why
        // it is released after this test and not in the call above.
        if (writer == nullptr)
        {
            errorText = "Could not write the selected WAV region.";
            return false;
        }
        output.release(); // the writer owns it now

        if (! writer->writeFromAudioReader (*reader, first, last - first))
        {
            errorText = "Could not write the selected WAV region.";
            return false;
        }
    }

    // A full disk shows as a short file once the writer has closed it.
    const auto dataBytes = (last - first) * (juce::int64) reader->numChannels * (juce::int64) (reader->bitsPerSample / 8);
    // The file also holds a header, so a complete one is larger than its audio: 1000 stereo
    // samples at 24 bits need 1000 * 2 * 3 = 6000 bytes before the header is counted.
    if (temporary.getFile().getSize() < dataBytes)
    {
        errorText = "Could not write the selected WAV region.";
        return false;
    }

    // The destination is tested again because another program may have created it while the region
    // was being written.
    if (destination.exists() || ! orvel::content::publishFileWithoutReplacing (temporary.getFile(), destination))
    {
        errorText = "Could not save the region as a new WAV file.";
        return false;
    }

    return true;
}

//==============================================================================
OrvelWavetableLibrary::OrvelWavetableLibrary() : entries (std::make_shared<const std::vector<Entry>>()) {}

juce::File OrvelWavetableLibrary::getUserWavetableFolder()
{
    return orvel::platform::getUserDataRoot().getChildFile ("Wavetables");
}

namespace
{
// "Factory Core", then starter and user WAVs in natural name order.
std::vector<Entry> scanLibraryFolders()
{
    std::vector<Entry> fresh;
    // Must stay the first element: the sort below starts after it, and findEntry takes the front
    // of the list as this entry.
    fresh.push_back (makeFactoryCoreEntry());

    const auto userFolder = OrvelWavetableLibrary::getUserWavetableFolder();

    // Runs on every scan and is given the folder that holds the user wavetables, not the wavetable
    // folder itself.
    const auto starterFolder = installStarterContent (userFolder.getParentDirectory());
    if (starterFolder.isDirectory())
    {
        auto files = orvel::content::listWavFilesIn (starterFolder.getChildFile ("Wavetables"));
        std::sort (files.begin(), files.end());
        for (const auto& wav : files)
        {
            Entry entry;
            // The separate prefix keeps a starter file and a user file of the same name apart. The
            // factory kind set below makes delete, region and source overview refuse it, and keeps
            // loadBank from writing a description beside it.
            entry.id = OrvelWavetableLibrary::starterIdPrefix + wav.getFileName();
            entry.name = wav.getFileNameWithoutExtension();
            entry.kind = OrvelWavetableLibrary::factoryKind;
            entry.file = wav;
            // The result is not needed: without a usable description the file is still listed,
            // just without its layout.
            readWavetableSidecar (wav, entry);
            fresh.push_back (std::move (entry));
        }
    }

    if (! userFolder.isDirectory())
        userFolder.createDirectory();
    orvel::content::StagedFile::removeStale (userFolder);

    auto userFiles = orvel::content::listWavFilesIn (userFolder);
    std::sort (userFiles.begin(), userFiles.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0;
    });
    for (const auto& wav : userFiles)
    {
        Entry entry;
        entry.id = userWavetableIdFor (wav);
        entry.name = wav.getFileNameWithoutExtension();
        entry.kind = OrvelWavetableLibrary::userKind;
        entry.file = wav;
        entry.confidence = 0.0f;
        entry.analysed = false;
        readWavetableSidecar (wav, entry);
        fresh.push_back (std::move (entry));
    }

    // Natural order puts "Pad 2" before "Pad 10" and ignores case. The sort is stable, so a
    // starter "Bass" stays ahead of a user "bass" because starters were added first.
    std::stable_sort (fresh.begin() + 1, fresh.end(), [] (const Entry& a, const Entry& b) {
        return a.name.compareNatural (b.name, false) < 0;
    });
    return fresh;
}
} // namespace

// Touches no files, so it returns quickly; the cost falls on the next call that needs the list. A
// counter is used instead of a flag so that a request made during a running scan is not lost.
void OrvelWavetableLibrary::rescan()
{
    const std::lock_guard<std::mutex> guard (lock);
    ++requestedScan;
}

// Reads the folders even when no rescan was asked for, and returns when the new list is in place.
// It serves operations that have just changed the user folder and whose caller will look up the
// new id.
void OrvelWavetableLibrary::refreshNow() const
{
    scan (false);
}

// The lock is released before scan() is called: scan() takes the same mutex, which is not
// recursive, and would deadlock if it were still held.
void OrvelWavetableLibrary::scanIfPending() const
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (completedScan >= requestedScan)
            return;
    }
    scan (true);
}

// The locks are taken in the order `scanLock`, then `lock`, and code that needs both must keep it.
// `lock` covers just the counters and the pointer swap, so cached banks can still be looked up
// while the folders are being read.
void OrvelWavetableLibrary::scan (bool onlyIfPending) const
{
    // One scan at a time: a caller that needs the list waits for the scan in
    // progress rather than reading the folders a second time.
    const std::lock_guard<std::mutex> scanning (scanLock);
    uint64_t target = 0;
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Checked again because this thread may have waited for another scan that already did the
        // work.
        if (onlyIfPending && completedScan >= requestedScan)
            return;
        // Noted before the folders are read. If it is 3 here and a rescan raises the request to 4
        // meanwhile, the scan completes as 3 and the next reader scans again.
        target = requestedScan;
    }

    auto fresh = std::make_shared<const std::vector<Entry>> (scanLibraryFolders());

    const std::lock_guard<std::mutex> guard (lock);
    // The previous vector lives on until the last snapshot or entry reference to it is gone.
    entries = std::move (fresh);
    // A rescan asked for while the folders were read stays pending.
    completedScan = std::max (completedScan, target);
}

// May block while the folders are read. The list returned does not change afterwards, so it can be
// walked without a lock, but it can become out of date.
std::shared_ptr<const std::vector<Entry>> OrvelWavetableLibrary::snapshot() const
{
    scanIfPending();
    const std::lock_guard<std::mutex> guard (lock);
    return entries;
}

OrvelWavetableLibrary::EntryList OrvelWavetableLibrary::getEntries() const
{
    return EntryList (snapshot());
}

// The reference shares ownership of the whole list while pointing at one element, so it stays
// valid after a rescan or a deletion. Returns null for an id that is not listed.
OrvelWavetableLibrary::EntryRef OrvelWavetableLibrary::findEntry (const juce::String& id) const
{
    // The built-in bank is always listed first and never needs the folders.
    if (id == factoryCoreId)
    {
        // Used until the first scan has filled the list. After that the listed entry is returned,
        // without starting a scan that may be pending.
        static const auto core = std::make_shared<const Entry> (makeFactoryCoreEntry());
        const std::lock_guard<std::mutex> guard (lock);
        return entries->empty() ? core : EntryRef (entries, &entries->front());
    }

    const auto list = snapshot();
    for (const auto& entry : *list)
        if (entry.id == id)
            return EntryRef (list, &entry);
    return nullptr;
}

// Does nothing when no entry has both this id and this file, so an entry deleted while its bank
// was being built is not put back.
void OrvelWavetableLibrary::replaceEntry (const Entry& updated)
{
    // Copied, never changed in place: others may be reading the current list.
    const std::lock_guard<std::mutex> guard (lock);
    const auto found = std::find_if (entries->begin(), entries->end(),
                                     [&updated] (const Entry& e) { return e.id == updated.id && e.file == updated.file; });
    if (found == entries->end())
        return;
    auto copy = std::make_shared<std::vector<Entry>> (*entries);
    (*copy)[(size_t) (found - entries->begin())] = updated;
    entries = std::move (copy);
}

// Spares a full scan after a deletion. References handed out earlier still see the removed entry
// in their own list.
void OrvelWavetableLibrary::dropEntry (const juce::String& id)
{
    const std::lock_guard<std::mutex> guard (lock);
    auto copy = std::make_shared<std::vector<Entry>> (*entries);
    copy->erase (std::remove_if (copy->begin(), copy->end(), [&id] (const Entry& e) { return e.id == id; }), copy->end());
    entries = std::move (copy);
}

// Makes the next load read the file again; sounds that hold the old bank keep it. The count tells
// a load already under way that the file it read may be gone or replaced.
void OrvelWavetableLibrary::removeFromCache (const juce::String& id)
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto key = id.toStdString();
    bankCache.erase (key);
    ++cacheRemovals[key];
}

// Reads no files and starts no scan. Null means that the bank was not loaded, was removed from the
// cache, or has no holder left.
std::shared_ptr<const orvel::WavetableBank> OrvelWavetableLibrary::findLoadedBank (const juce::String& id) const
{
    if (id == factoryCoreId)
        return orvel::WavetableBank::factoryCore();
    const std::lock_guard<std::mutex> guard (lock);
    const auto cached = bankCache.find (id.toStdString());
    return cached != bankCache.end() ? cached->second.lock() : nullptr;
}

// Returns the shared bank of an id, building it when no live one is cached, or null with
// `errorText` set. The file work runs without `lock`, so two threads may build the same bank at
// once and the end of the method settles which one is shared. It also refreshes the listed entry
// from the new analysis.
std::shared_ptr<const orvel::WavetableBank> OrvelWavetableLibrary::loadBank (const juce::String& id, juce::String& errorText,
                                                                            bool writeDescription)
{
    if (auto loaded = findLoadedBank (id))
        return loaded;

    const auto key = id.toStdString();
    uint64_t removalsBefore = 0;
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Read before the entry is looked up and decoded, so that any removal from here on shows
        // in the comparison at the end. An id seen for the first time starts at 0.
        removalsBefore = cacheRemovals[key];
    }

    const auto listed = findEntry (id);
    if (listed == nullptr || ! listed->file.existsAsFile())
    {
        errorText = "Wavetable is not present in the library.";
        return {};
    }

    // Decoded and built without the lock: the other thread goes on meanwhile.
    std::vector<float> samples;
    double sampleRate = 0.0;
    if (! decodeWav (listed->file, samples, sampleRate, errorText))
        return {};

    const auto layout = analyseWavetableLayout (samples);
    auto frames = extractWavetableFrames (samples, layout);
    // Frees the decoded audio before the bank is built. At the limit of about 16 million samples
    // that is some 64 MB that need not be held beside the bank.
    samples = {};
    if (frames.empty())
    {
        errorText = "No wavetable frames could be extracted.";
        return {};
    }

    std::shared_ptr<const orvel::WavetableBank> bank = orvel::WavetableBank::fromFrames (std::move (frames), listed->name.toStdString());
    if (bank == nullptr)
    {
        errorText = "Could not build the anti-aliased wavetable bank.";
        return {};
    }

    // Works on a copy because the listed entry belongs to a list that other threads may be
    // reading.
    Entry refreshed = *listed;
    applyLayout (refreshed, layout, sampleRate);
    if (writeDescription && refreshed.kind == userKind)
        refreshed.writeSidecar();
    replaceEntry (refreshed);

    const std::lock_guard<std::mutex> guard (lock);
    // Built twice at once: everyone shares the first.
    if (const auto cached = bankCache.find (key); cached != bankCache.end())
        if (auto first = cached->second.lock())
            return first;
    // If the count went from 2 to 3 during the build, the caller still gets its bank but it is not
    // cached, so later loads read the current file. A live cached bank is preferred above this
    // test because it was stored by a load that saw no removal.
    if (cacheRemovals[key] != removalsBefore)
        return bank;

    // Expired references of other ids go as well, so the map stays as small as the set of live banks.
    for (auto it = bankCache.begin(); it != bankCache.end();)
        it = it->second.expired() ? bankCache.erase (it) : std::next (it);
    // Stored as a weak reference: the cache does not keep a bank alive, so its memory goes when
    // the last user lets go of it.
    bankCache[key] = bank;
    return bank;
}

// The WAV goes first, and if that fails nothing else is touched, so the entry stays listed and
// usable. A WAV that is already gone counts as deleted, which lets a stale entry be removed.
bool OrvelWavetableLibrary::deleteUserWavetable (const juce::String& id, juce::String& errorText)
{
    const auto entry = findEntry (id);
    if (entry == nullptr || entry->kind != userKind)
    {
        errorText = "Only user wavetables can be deleted.";
        return false;
    }

    const auto wav = entry->file;
    if (wav.existsAsFile() && ! wav.deleteFile())
    {
        errorText = "Could not delete the WAV file.";
        return false;
    }

    const auto sidecar = sidecarFileFor (wav);
    // The result is ignored because a description without its WAV is not listed.
    if (sidecar.existsAsFile())
        sidecar.deleteFile();

    removeFromCache (id);
    dropEntry (id);
    return true;
}

//==============================================================================
// Opens a WAV for decoding when its structure and header pass and its length is
// within the importer's limit: reads the chunk headers and the format, nothing
// of the audio. Every library file is a WAV, whatever its name (an import is
// analysed under a staging name).
namespace
{
// Returns null with `errorText` set on refusal. The watch belongs to the reader, so the pointer
// handed out through `watch` may be used just as long as the returned reader lives; pass null when
// no audio will be read.
std::unique_ptr<juce::AudioFormatReader> openImportableWav (const juce::File& wavFile, ShortReadWatch** watch,
                                                            juce::String& errorText)
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    // Stands when the file cannot be opened or the decoder refuses it; the structure check is
    // given the text so that it can put a more exact reason in its place.
    juce::String problem ("WAV decoder could not open the file.");
    if (auto input = orvel::platform::openRegularFile (wavFile);
        input != nullptr && orvel::content::wavStructureIsHonest (*input, true, &problem))
    {
        auto watched = std::make_unique<ShortReadWatch> (std::move (input));
        if (watch != nullptr)
            *watch = watched.get();
        juce::WavAudioFormat wav;
        reader.reset (wav.createReaderFor (watched.release(), true));
    }

    if (reader == nullptr || reader->numChannels < 1)
    {
        errorText = problem;
        return {};
    }
    if (reader->lengthInSamples <= 0)
    {
        errorText = "WAV file contains no audio samples.";
        return {};
    }
    if (reader->lengthInSamples > OrvelWavetableLibrary::maximumSamples)
    {
        errorText = "WAV is too long for the wavetable importer (maximum about 16 million samples).";
        return {};
    }
    return reader;
}
} // namespace

// Decodes a whole WAV to mono. The outputs are emptied first and filled after the last block has
// decoded, so a failure never hands back part of a file. With more than two channels, the first
// two are mixed and the rest ignored.
bool OrvelWavetableLibrary::decodeWav (const juce::File& wavFile, std::vector<float>& samples, double& sampleRate,
                                       juce::String& errorText)
{
    samples.clear();
    sampleRate = 0.0;

    ShortReadWatch* watch = nullptr;
    const auto reader = openImportableWav (wavFile, &watch, errorText);
    if (reader == nullptr)
        return false;
    const auto length = reader->lengthInSamples;

    // Read in blocks, so only one block of both channels is held beside the result.
    constexpr int blockSize = 65536;
    const int channels = reader->numChannels > 1 ? 2 : 1;
    juce::AudioBuffer<float> block (channels, blockSize);
    // The length was checked against the importer's limit when the file was opened, which bounds
    // this allocation.
    std::vector<float> mono ((size_t) length);
    // Armed here because reads near the end of the file while the header is parsed say nothing
    // about the audio.
    watch->arm();

    for (juce::int64 position = 0; position < length; position += blockSize)
    {
        // The last block is usually shorter: 100000 samples are read as 65536 and then 34464.
        const int count = (int) std::min<juce::int64> (blockSize, length - position);
        // Cleared before every read: no sample may come from memory the decoder did not write.
        block.clear();
        // Both tests are needed, since the reader reports success for a block it had to fill up
        // with zeros.
        if (! reader->read (&block, 0, count, position, true, channels > 1) || watch->sawShortRead())
        {
            errorText = "Could not decode WAV audio data.";
            return false;
        }

        const float* left = block.getReadPointer (0);
        // For a mono file this is channel 0 again, so the pointer is valid although the mix does
        // not use it.
        const float* right = block.getReadPointer (channels - 1);
        auto* out = mono.data() + position;
        for (int i = 0; i < count; ++i)
        {
            // Stereo is averaged, so 0.5 and -0.1 give 0.2 and the mix cannot exceed the louder
            // channel. The finite test follows the mix because two infinities of opposite sign add
            // up to NaN.
            const float value = channels > 1 ? (left[i] + right[i]) * 0.5f : left[i];
            // A float file may hold NaN or infinity; neither may reach a bank.
            out[i] = std::isfinite (value) ? value : 0.0f;
        }
    }

    samples = std::move (mono);
    sampleRate = reader->sampleRate;
    return true;
}

// An empty id is the sign of failure; the other identity fields stay filled, so callers must test
// the id. The list is not changed: callers rescan when the result should appear.
OrvelWavetableLibrary::Entry OrvelWavetableLibrary::analyseUserWav (const juce::File& wavFile, bool writeDescription,
                                                                    juce::String& errorText)
{
    Entry entry;
    entry.id = userWavetableIdFor (wavFile);
    entry.name = wavFile.getFileNameWithoutExtension();
    entry.kind = userKind;
    entry.file = wavFile;

    std::vector<float> samples;
    double sampleRate = 0.0;
    if (! decodeWav (wavFile, samples, sampleRate, errorText))
    {
        entry.id.clear();
        return entry;
    }

    applyLayout (entry, analyseWavetableLayout (samples), sampleRate);
    if (writeDescription)
        entry.writeSidecar();
    return entry;
}

// Brings a WAV into the user folder, or analyses it again when it is already there. The source is
// never changed or moved, and the id in the result comes from the name the copy finally received,
// which may differ from the source's.
OrvelWavetableLibrary::ImportResult OrvelWavetableLibrary::importWav (const juce::File& source)
{
    ImportResult result;
    if (! source.existsAsFile())
    {
        result.message = "File does not exist.";
        return result;
    }
    if (! hasWavExtension (source))
    {
        result.message = "Choose a WAV file to import a wavetable or create a source region.";
        return result;
    }

    const auto folder = getUserWavetableFolder();
    const bool inLibrary = source.getParentDirectory() == folder;
    juce::String error;
    // A file the decoder refuses from its header is refused before the library
    // is touched or any of it copied (it may be gigabytes).
    if (! inLibrary && openImportableWav (source, nullptr, error) == nullptr)
    {
        result.message = error;
        return result;
    }

    if (! orvel::platform::ensureFolderExists (folder))
    {
        result.message = "Cannot create the user wavetable directory.";
        return result;
    }

    Entry entry;
    if (inLibrary)
    {
        // A file of the library is its own destination: analysed in place.
        entry = analyseUserWav (source, true, error);
    }
    else
    {
        // Copied under a name the library never lists and analysed there; only
        // a table that decoded gets a library name, so a failed or interrupted
        // import leaves nothing that could be listed or picked.
        orvel::content::StagedFile::removeStale (folder);
        orvel::content::StagedFile staged (folder);
        // Everything after this works on the copy, so a source that changes or disappears during
        // the import does not matter.
        if (! staged.isValid() || ! orvel::platform::copyRegularFile (source, staged.getFile()))
        {
            result.message = "Could not copy WAV into the Orvel user library.";
            return result;
        }

        // No description is written yet because it would carry the staging name; it follows once
        // the final name is known.
        entry = analyseUserWav (staged.getFile(), false, error);
        if (entry.id.isNotEmpty())
        {
            // A name can be taken between choosing and publishing; then take the next.
            const auto baseName = source.getFileNameWithoutExtension();
            bool published = false;
            // Each round asks for a free name again: if "Pad.wav" is taken, the next candidate is
            // "Pad2.wav". The limit keeps a folder that refuses every publish from holding the
            // import in an endless loop.
            for (int attempt = 0; attempt < 16 && ! published; ++attempt)
            {
                entry.file = folder.getNonexistentChildFile (baseName, ".wav", false);
                published = orvel::content::publishFileWithoutReplacing (staged.getFile(), entry.file);
            }
            if (! published)
            {
                result.message = "Could not copy WAV into the Orvel user library.";
                return result;
            }
            // Replaces the id and name that were derived from the staging file; the description is
            // then written beside the published WAV.
            entry.id = userWavetableIdFor (entry.file);
            entry.name = entry.file.getFileNameWithoutExtension();
            entry.writeSidecar();
        }
    }

    if (entry.id.isEmpty())
    {
        result.message = error.isNotEmpty() ? error : juce::String ("Could not analyse WAV file.");
        return result;
    }

    // A library file analysed in place keeps its id while its audio may have changed, so a bank
    // cached under it must be forgotten. The folders are read at once so that the caller can look
    // up `result.id` straight away.
    removeFromCache (entry.id);
    refreshNow();

    result.ok = true;
    result.id = entry.id;
    // For 64 frames of 2048 samples at confidence 0.875 this reads "Imported Pad - 64 frames x
    // 2048 samples (confidence 87.5%)."
    result.message = "Imported " + entry.name + " - " + juce::String (entry.frames) + " frames x " + juce::String (entry.frameSize)
                   + (entry.sampledAudio ? juce::String (" samples (audio scan; WT POS scans the recording).")
                                         : " samples (confidence " + percentText (entry.confidence) + "%).");
    return result;
}

//==============================================================================
OrvelWavetableLibrary::SourceOverview OrvelWavetableLibrary::readSourceOverview (const juce::String& id,
                                                                                 juce::String& errorText) const
{
    SourceOverview overview;
    errorText.clear();

    // An id that is unknown or not a user file returns `ok` false with an empty error text, so
    // callers can tell "nothing to show" from a file that could not be read.
    const auto entry = findEntry (id);
    if (entry == nullptr || entry->kind != userKind)
        return overview;

    auto input = orvel::platform::openRegularFile (entry->file);
    if (input == nullptr)
    {
        errorText = "Could not open the source WAV.";
        return overview;
    }

    juce::WavAudioFormat wav;
    const std::unique_ptr<juce::AudioFormatReader> reader (orvel::content::wavStructureIsHonest (*input, true)
                                                               ? wav.createReaderFor (input.release(), true)
                                                               : nullptr);
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->lengthInSamples > maximumSamples
        || ! (reader->sampleRate > 0.0) || reader->numChannels < 1)
    {
        errorText = "Could not read the source WAV overview.";
        return overview;
    }

    const auto length = reader->lengthInSamples;
    // `levels` has room for two channels, so no more are read. The channel count reported further
    // down is the file's own.
    const int channels = (int) std::min (reader->numChannels, 2u);
    for (int column = 0; column < SourceOverview::columnCount; ++column)
    {
        // The multiplication is done in 64 bits and before the division, so each column begins
        // exactly where the previous one ends and the last reaches the end of the file.
        const auto start = (juce::int64) column * length / SourceOverview::columnCount;
        // A file with fewer samples than columns would give some columns no samples; they read one
        // instead, so neighbouring columns repeat a value rather than show a gap.
        const auto count = std::max<juce::int64> (1, (juce::int64) (column + 1) * length / SourceOverview::columnCount - start);
        juce::Range<float> levels[2];
        reader->readMaxLevels (start, count, levels, channels);

        // Starting at zero keeps the centre line inside every column: samples between 0.2 and 0.6
        // are drawn as 0.0 to 0.6.
        float low = 0.0f, high = 0.0f;
        for (int c = 0; c < channels; ++c)
        {
            low = std::min (low, levels[c].getStart());
            high = std::max (high, levels[c].getEnd());
        }
        overview.minimum[(size_t) column] = low;
        overview.maximum[(size_t) column] = high;
    }

    overview.sampleRate = reader->sampleRate;
    overview.lengthInSamples = length;
    overview.numChannels = (int) reader->numChannels;
    overview.bitsPerSample = (int) reader->bitsPerSample;
    overview.ok = true;
    return overview;
}

// Makes a new user wavetable from the part of an existing one between `start` and `end`, given as
// fractions of its length. The range is checked by writeRegionWav, which runs before any file is
// created.
OrvelWavetableLibrary::ImportResult OrvelWavetableLibrary::createRegion (const juce::String& id, float start, float end)
{
    ImportResult result;
    const auto entry = findEntry (id);
    if (entry == nullptr || entry->kind != userKind)
    {
        result.message = "Select a User WAV to create a region.";
        return result;
    }

    const auto source = entry->file;
    // The name records the range in percent: 0.25 to 0.5 of "Pad.wav" gives "Pad - Region
    // 25.00-50.00.wav". Making the same region again yields the next free name instead of
    // replacing the first.
    const auto baseName = source.getFileNameWithoutExtension() + " - Region " + juce::String ((double) start * 100.0, 2) + "-"
                        + juce::String ((double) end * 100.0, 2);
    const auto destination = getUserWavetableFolder().getNonexistentChildFile (baseName, ".wav", false);

    juce::String error;
    if (! writeRegionWav (source, destination, (double) start, (double) end, error))
    {
        result.message = error;
        return result;
    }

    // The region gets its own analysis, since its layout need not match that of the whole file. It
    // already has its library name at this point, so a failure has to delete it; no description
    // exists then, because one is written after a successful decode.
    const auto region = analyseUserWav (destination, true, error);
    if (region.id.isEmpty())
    {
        destination.deleteFile();
        result.message = error;
        return result;
    }

    // A bank still held under a removed file's id must not stand in for the new file.
    removeFromCache (region.id);
    result.ok = true;
    result.id = region.id;
    result.message = "Created " + region.name + " (" + juce::String (region.frames) + " frames). Select LOAD TO OSC to use this region.";
    refreshNow();
    return result;
}

// Makes a missing id resolve again by installing the chosen audio under the exact file name in the
// id, so sounds that refer to it need no change. An existing file of that name is never
// overwritten.
OrvelWavetableLibrary::RepairResult OrvelWavetableLibrary::repairMissingDependency (const juce::String& id,
                                                                                    const juce::File& chosenWav)
{
    RepairResult result;
    juce::String fileName;
    if (! parseUserWavetableId (id, fileName))
    {
        result.message = "Only missing user:*.wav dependencies can be repaired.";
        return result;
    }

    if (! chosenWav.existsAsFile() || ! hasWavExtension (chosenWav))
    {
        result.message = "Select an existing WAV file.";
        return result;
    }

    const auto folder = getUserWavetableFolder();
    if (! orvel::platform::ensureFolderExists (folder))
    {
        result.message = "Cannot create the Orvel user wavetable directory.";
        return result;
    }

    const auto expected = folder.getChildFile (fileName);
    if (expected.exists())
    {
        // The file may have been put back by hand since the last scan. The request makes the
        // lookup below read the folders first.
        rescan();
        if (findEntry (id) != nullptr)
        {
            result.ok = true;
            result.repairedCount = 1;
            result.id = id;
            result.message = "Dependency is already available: " + id;
        }
        else
        {
            result.message = "Expected destination exists but is not a valid indexed wavetable.";
        }
        return result;
    }

    orvel::content::StagedFile::removeStale (folder);
    orvel::content::StagedFile staged (folder);
    if (! staged.isValid() || ! orvel::platform::copyRegularFile (chosenWav, staged.getFile()))
    {
        result.message = "Could not stage the selected WAV for relink.";
        return result;
    }

    juce::String error;
    // Run just to see whether the audio can be used, so the entry is dropped and no description is
    // written under the staging name.
    if (analyseUserWav (staged.getFile(), false, error).id.isEmpty())
    {
        result.message = error.isNotEmpty() ? error : juce::String ("Selected WAV could not be analysed as a wavetable.");
        return result;
    }

    if (! orvel::content::publishFileWithoutReplacing (staged.getFile(), expected))
    {
        result.message = "Could not install the repaired WAV into the user library.";
        return result;
    }
    staged.remove(); // before any rescan can list it

    // This second analysis writes the description for the final name and confirms that the file
    // really answers to the requested id. A failed decode gives an empty id and takes the same way
    // out, which removes both files again.
    if (analyseUserWav (expected, true, error).id != id)
    {
        expected.deleteFile();
        sidecarFileFor (expected).deleteFile();
        result.message = "Relink produced an unexpected dependency identity.";
        return result;
    }

    removeFromCache (id);
    refreshNow();
    result.ok = true;
    result.repairedCount = 1;
    result.id = id;
    result.message = "Repaired wavetable dependency: " + id;
    return result;
}

// Searches and repairs in one blocking call. The two halves can also be called separately when the
// search should be stoppable.
OrvelWavetableLibrary::RepairResult OrvelWavetableLibrary::relinkMissingFromFolder (const juce::File& folder,
                                                                                    const juce::StringArray& ids)
{
    return applyRelinkSearch (searchRelinkFolder (folder, ids));
}

// Reads the given folder and none of the library's own state, so it can run apart from
// applyRelinkSearch while another thread sets `stop`. `stop` may be null.
OrvelWavetableLibrary::RelinkSearch OrvelWavetableLibrary::searchRelinkFolder (const juce::File& folder,
                                                                              const juce::StringArray& ids,
                                                                              const std::atomic<bool>* stop)
{
    RelinkSearch search;
    search.folderExists = folder.isDirectory();
    if (! search.folderExists)
        return search;

    const auto files = orvel::content::listFilesBelow (folder, stop);
    // An interrupted listing may be incomplete and could make an ambiguous name look unique. The
    // result therefore carries no matches, and applying it repairs nothing.
    if (stop != nullptr && stop->load())
    {
        search.stopped = true;
        return search;
    }
    search.folderHasFiles = ! files.empty();
    for (const auto& id : ids)
    {
        std::vector<juce::File> matches;
        for (const auto& file : files)
            if (hasWavExtension (file) && userWavetableFileNameMatches (id, file.getFileName()))
                matches.push_back (file);
        // Ids without a match are recorded as well, so that they can be counted as not found
        // later.
        search.matches.emplace_back (id, std::move (matches));
    }
    return search;
}

// Repairs an id when exactly one file matched. With two or more candidates nothing in the names
// tells which is right, so the id is skipped and counted.
OrvelWavetableLibrary::RepairResult OrvelWavetableLibrary::applyRelinkSearch (const RelinkSearch& search)
{
    RepairResult result;
    if (! search.folderExists)
    {
        result.message = "Select a folder containing the moved wavetable files.";
        return result;
    }

    int repaired = 0, ambiguous = 0, notFound = 0;

    for (const auto& [id, matches] : search.matches)
    {
        juce::String fileName;
        // The library is asked again for each id, so one that came back since the search, or a
        // duplicate repaired earlier in this loop, is passed over without being counted.
        if (id.isEmpty() || findEntry (id) != nullptr || ! parseUserWavetableId (id, fileName))
            continue;

        if (! search.folderHasFiles)
        {
            ++notFound;
            continue;
        }

        if (matches.size() == 1)
        {
            // A file that matched but could not be installed is counted as not found, and its own
            // message is not shown.
            if (repairMissingDependency (id, matches.front()).ok)
                ++repaired;
            else
                ++notFound;
        }
        else if (matches.empty())
        {
            ++notFound;
        }
        else
        {
            ++ambiguous;
        }
    }

    // One repair is enough for success, so callers should show the message too. Two repairs and
    // one ambiguous id give "Repaired 2 missing wavetable(s). 1 ambiguous match(es) skipped."
    result.ok = repaired > 0;
    result.repairedCount = repaired;
    result.message = "Repaired " + juce::String (repaired) + " missing wavetable(s).";
    if (ambiguous > 0)
        result.message << " " << ambiguous << " ambiguous match(es) skipped.";
    if (notFound > 0)
        result.message << " " << notFound << " file(s) not found.";
    return result;
}
