#include "content/OrvelPresetManager.h"
#include "platform/Folders.h"

#include "content/PresetFormat.h"
#include "content/PresetIds.h"
#include "content/PresetLibrary.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

// Saving, editing, duplicating and deleting user presets. A file changes only
// by whole replacement (writeXmlAtomically) or deletion, and a refusal leaves
// files, identity and lists as they were.

namespace
{
using PresetInfo = OrvelPresetManager::PresetInfo;

// A user preset with no author names none: it never claims the maker.
constexpr const char* defaultAuthor = "";

// The preset's name stays whole; its file name is cut, between characters, to
// what the file system can hold with the extension (a long name of emoji or CJK
// characters exceeds 255 bytes well before 128 characters).
juce::File presetFileIn (const juce::File& folder, const juce::String& trimmedName, const char* fallbackName)
{
    const auto room = orvel::platform::maximumFileNameBytes - std::strlen (presetFileExtension);
    auto legalName = orvel::platform::limitUtf8Bytes (juce::File::createLegalFileName (trimmedName), room).trimEnd();
    if (legalName.isEmpty())
        legalName = fallbackName;
    return folder.getChildFile (legalName + presetFileExtension);
}

// Writes a preset file; 0 or the errno of the failure. Only a file that the
// operation means to rewrite is replaced: under a new name the file is
// published exclusively, so a file another instance published under that name
// meanwhile is found (EEXIST), never silently replaced.
int writePresetFile (const juce::File& target, const juce::XmlElement& document, bool rewritesTarget)
{
    using orvel::platform::ExistingTarget;
    return writeXmlAtomicallyWithError (target, document, rewritesTarget ? ExistingTarget::replace : ExistingTarget::keep);
}

// Whether two paths name one file, as the file system decides: equal device and
// inode when both exist. Letter case alone decides nothing, so on a
// case-sensitive volume "bass" is never taken for another preset's "Bass".
bool isSameFile (const juce::File& a, const juce::File& b)
{
    struct stat first {};
    struct stat second {};
    const bool hasFirst = ::stat (a.getFullPathName().toRawUTF8(), &first) == 0;
    const bool hasSecond = ::stat (b.getFullPathName().toRawUTF8(), &second) == 0;
    if (hasFirst && hasSecond)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    if (hasFirst != hasSecond)
        return false;
    return a.getFullPathName() == b.getFullPathName();
}

int clampPercent (int32_t value)
{
    return juce::jlimit (0, 100, (int) value);
}

juce::String trimmedOr (const juce::String& text, const char* fallback)
{
    const auto trimmed = text.trim();
    return trimmed.isNotEmpty() ? trimmed : juce::String (fallback);
}

// The factory bank is the maker's: a user preset taken from a factory sound
// goes to the user's own bank.
juce::String userBank (const juce::String& bank)
{
    return bank.trim().equalsIgnoreCase ("Factory") ? juce::String ("User") : trimmedOr (bank, "User");
}

void writeMetadata (juce::XmlElement& root, const PresetInfo& record, const juce::String& category, const juce::String& author,
                    const juce::String& description)
{
    auto* metadata = root.getChildByName ("Metadata");
    if (metadata == nullptr)
        metadata = root.createNewChildElement ("Metadata");

    metadata->setAttribute ("bank", userBank (record.bank));
    metadata->setAttribute ("author", author);
    metadata->setAttribute ("description", description);
    metadata->setAttribute ("type", category);
    metadata->setAttribute ("character", record.character.trim());
    metadata->setAttribute ("genre", record.genre.trim());
    metadata->setAttribute ("tags", record.tags.trim());
    metadata->setAttribute ("brightness", clampPercent (record.brightness));
    metadata->setAttribute ("motion", clampPercent (record.motion));
    metadata->setAttribute ("mpe", record.mpe ? 1 : 0);
    metadata->setAttribute ("cpu", clampPercent (record.cpu));
}

std::unique_ptr<juce::XmlElement> parsePresetDocument (const juce::File& file)
{
    auto document = orvel::presets::parseXmlFile (file);
    if (document == nullptr || ! document->hasTagName ("OrvelPreset"))
        return {};
    return document;
}
} // namespace

//==============================================================================
bool OrvelPresetManager::saveUserPreset (const PresetInfo& record)
{
    const auto name = record.name.trim();
    if (name.isEmpty())
    {
        status = "Enter a preset name first.";
        return false;
    }

    const auto userFolder = getUserPresetFolder();
    const bool currentIsUserFile = currentSource == SourceKind::user && currentFile.existsAsFile();
    const auto folder = (currentIsUserFile && currentFile.isAChildOf (userFolder)) ? currentFile.getParentDirectory() : userFolder;
    if (! orvel::platform::ensureFolderExists (folder))
    {
        status = "Cannot create the user preset directory.";
        return false;
    }

    const auto target = presetFileIn (folder, name, "Preset");

    PresetInfo copy (record);
    copy.name = name;
    copy.category = trimmedOr (record.category, "User");
    copy.bank = userBank (record.bank);
    copy.author = trimmedOr (record.author, defaultAuthor);
    copy.description = record.description.trim();
    copy.character = record.character.trim();
    copy.genre = record.genre.trim();
    copy.tags = record.tags.trim();
    copy.brightness = clampPercent (record.brightness);
    copy.motion = clampPercent (record.motion);
    copy.cpu = clampPercent (record.cpu);

    juce::String id, createdUtc;
    const bool replacesOwnFile = target.existsAsFile();
    if (replacesOwnFile)
    {
        PresetInfo existing;
        if (! readPresetHeader (target, existing))
        {
            status = "A file with that preset name already exists and is not a readable Orvel preset.";
            return false;
        }

        // Only the current preset's own file is rewritten: the ids must agree and,
        // while the current file is there, the file system must call them one file
        // (a copy that carries the same id is another file and is kept).
        const bool isCurrentPreset = currentSource == SourceKind::user && currentId.isNotEmpty() && existing.id == currentId
                                  && (! currentFile.existsAsFile() || isSameFile (target, currentFile));
        if (! isCurrentPreset)
        {
            status = "A different user preset with that name already exists.";
            return false;
        }
        id = existing.id;
        createdUtc = existing.createdUtc;
    }
    else if (currentSource == SourceKind::user && currentId.startsWith (userPresetIdPrefix)
             && ! currentId.startsWith (legacyUserPresetIdPrefix))
    {
        // The current preset under a new name keeps its id and creation time.
        id = currentId;
        PresetInfo existing;
        if (currentFile.existsAsFile() && readPresetHeader (currentFile, existing))
            createdUtc = existing.createdUtc;
    }

    if (id.isEmpty())
        id = makeRandomUserPresetId();
    if (createdUtc.isEmpty())
        createdUtc = nowUtcText();

    const auto document = createPresetXml (id, createdUtc, copy.name, copy.category, copy.author, copy.description, &copy);
    if (document == nullptr)
    {
        status = "Could not create preset data.";
        return false;
    }

    // Decided before the write: the atomic write gives the target a new file.
    const auto oldFile = currentFile;
    const auto oldId = currentId;
    const auto oldSource = currentSource;
    const bool oldFileIsTarget = isSameFile (oldFile, target);

    const auto error = writePresetFile (target, *document, replacesOwnFile);
    if (error == EEXIST) // another instance saved that name meanwhile
    {
        status = "A different user preset with that name already exists.";
        return false;
    }
    if (error != 0)
    {
        status = "Could not write preset file atomically.";
        return false;
    }

    // A save under another name moves the preset; a failed delete only leaves a copy.
    const bool moved = oldSource == SourceKind::user && oldFile.existsAsFile() && ! oldFileIsTarget && oldFile.deleteFile();

    currentName = copy.name;
    currentCategory = copy.category;
    currentId = id;
    currentSource = SourceKind::user;
    currentFile = target;
    writePresetIdentity();

    if (oldSource == SourceKind::user && oldId.isNotEmpty() && oldId != id)
        renameBrowserId (oldId, id);
    pushRecent (id);

    status = "Saved v2 user preset: " + copy.name;
    orvel::presets::applyUserFileChange (*this, moved ? oldFile : target, target);
    return true;
}

bool OrvelPresetManager::saveCurrentAsUserPreset (const juce::String& name, const juce::String& category,
                                                  const juce::String& author, const juce::String& description)
{
    PresetInfo record;
    if (const auto* listed = findPreset (currentId))
        record = *listed;

    record.name = name;
    record.category = category;
    record.author = author;
    record.description = description;
    if (record.bank.isEmpty())
        record.bank = "User";
    return saveUserPreset (record);
}

//==============================================================================
bool OrvelPresetManager::updateUserPresetMetadata (const juce::String& presetId, const PresetInfo& record)
{
    // A copy: the list the pointer points into changes at the end.
    const auto* listed = findPreset (presetId);
    if (listed == nullptr || listed->source != SourceKind::user)
    {
        status = "Only user presets can be managed.";
        return false;
    }
    const auto preset = *listed;

    if (preset.legacy)
    {
        status = "Legacy v1 preset must be loaded and saved to upgrade before metadata editing.";
        return false;
    }

    auto document = parsePresetDocument (preset.file);
    if (document == nullptr)
    {
        status = "Could not read preset file.";
        return false;
    }

    const auto name = record.name.trim();
    if (name.isEmpty())
    {
        status = "Preset name cannot be empty.";
        return false;
    }

    const auto userFolder = getUserPresetFolder();
    const auto folder = preset.file.isAChildOf (userFolder) ? preset.file.getParentDirectory() : userFolder;
    const auto target = presetFileIn (folder, name, "Preset");
    const bool targetIsOwnFile = isSameFile (target, preset.file);
    if (! targetIsOwnFile && target.existsAsFile())
    {
        status = "A user preset with that file name already exists.";
        return false;
    }

    const auto category = trimmedOr (record.category, "User");
    const auto author = trimmedOr (record.author, defaultAuthor);
    const auto description = record.description.trim();

    document->setAttribute ("pluginVersion", presetPluginVersion);
    document->setAttribute ("name", name);
    document->setAttribute ("category", category);
    document->setAttribute ("author", author);
    document->setAttribute ("description", description);
    document->setAttribute ("modifiedUtc", nowUtcText());
    writeMetadata (*document, record, category, author, description);

    const auto error = writePresetFile (target, *document, targetIsOwnFile);
    if (error == EEXIST)
    {
        status = "A user preset with that file name already exists.";
        return false;
    }
    if (error != 0)
    {
        status = "Could not update preset metadata atomically.";
        return false;
    }

    if (! targetIsOwnFile && preset.file.existsAsFile() && ! preset.file.deleteFile())
    {
        // Two files with one id would both be listed; the original stays.
        target.deleteFile();
        status = "Could not complete preset rename safely.";
        return false;
    }

    if (currentId == preset.id)
    {
        currentName = name;
        currentCategory = category;
        currentFile = target;
        writePresetIdentity();
    }

    status = "Updated user preset metadata: " + name;
    orvel::presets::applyUserFileChange (*this, preset.file, target);
    return true;
}

bool OrvelPresetManager::duplicateUserPreset (const juce::String& sourceId, const juce::String& newName, juce::String& newId)
{
    newId.clear();

    const auto* listed = findPreset (sourceId);
    if (listed == nullptr || listed->source != SourceKind::user)
    {
        status = "Only user presets can be duplicated directly.";
        return false;
    }
    const auto source = *listed;

    if (source.legacy)
    {
        status = "Upgrade the legacy preset to v2 before duplicating it.";
        return false;
    }

    const auto name = newName.trim();
    if (name.isEmpty())
    {
        status = "Enter a name for the duplicate.";
        return false;
    }

    // Always the top of the user folder, wherever the source lies.
    const auto target = presetFileIn (getUserPresetFolder(), name, "Preset Copy");
    if (target.existsAsFile())
    {
        status = "A user preset with that duplicate name already exists.";
        return false;
    }

    auto document = parsePresetDocument (source.file);
    if (document == nullptr)
    {
        status = "Could not read source preset for duplication.";
        return false;
    }

    newId = makeRandomUserPresetId();
    const auto stamp = nowUtcText();
    document->setAttribute ("formatVersion", presetWriterFormatVersion);
    document->setAttribute ("minimumReaderVersion", 1);
    document->setAttribute ("stateSchemaVersion", 1);
    document->setAttribute ("dependencySchemaVersion", 1);
    document->setAttribute ("pluginVersion", presetPluginVersion);
    document->setAttribute ("presetId", newId);
    document->setAttribute ("name", name);
    document->setAttribute ("createdUtc", stamp);
    document->setAttribute ("modifiedUtc", stamp);

    if (const auto error = writePresetFile (target, *document, false); error != 0)
    {
        newId.clear();
        status = error == EEXIST ? "A user preset with that duplicate name already exists." : "Could not write duplicate preset atomically.";
        return false;
    }

    status = "Duplicated user preset: " + name;
    orvel::presets::applyUserFileChange (*this, {}, target);
    return true;
}

//==============================================================================
bool OrvelPresetManager::deleteUserPreset (const juce::String& presetId)
{
    const auto* listed = findPreset (presetId);
    if (listed == nullptr || listed->source != SourceKind::user)
    {
        status = "Only user presets can be deleted.";
        return false;
    }
    const auto preset = *listed;

    if (preset.file.existsAsFile() && ! preset.file.deleteFile())
    {
        status = "Could not delete preset file.";
        return false;
    }

    if (preset.id.isNotEmpty())
        forgetBrowserId (preset.id);

    orvel::presets::applyUserFileChange (*this, preset.file, {});
    if (currentId == preset.id)
    {
        currentFile = juce::File();
        loadInitPreset();
    }

    status = "Deleted user preset: " + preset.name;
    return true;
}

bool OrvelPresetManager::deleteCurrentPreset()
{
    if (currentSource == SourceKind::user && currentId.isNotEmpty())
        return deleteUserPreset (currentId);

    status = "Only user presets can be deleted.";
    return false;
}
