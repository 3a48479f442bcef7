/*
 * Keeps favourites and recents in step with a shared XML file, and builds and applies the
 * snapshots used by Compare. A change to the lists is passed as a function that edits both;
 * updateBrowserState locks, rereads the file, applies the function, writes the result and then
 * adopts it in memory. Recents that could not be written wait in unsavedRecents and are merged in
 * ahead of the next change. A snapshot is a value tree of parameter values, wavetable ids and some
 * state children, which is applied as one undo transaction.
 */
#include "content/OrvelPresetManager.h"
#include "platform/Folders.h"

#include "content/PresetFormat.h"
#include "platform/NamedLock.h"

#include <unordered_set>

// Favourites and recents in BrowserState.xml, and the in-memory Compare snapshots.

juce::File OrvelPresetManager::getBrowserStateFile()
{
    return getPresetRootFolder().getChildFile ("BrowserState.xml");
}

namespace
{
struct BrowserLists
{
    juce::StringArray favorites, recents;
};

// A missing, unreadable, foreign or newer file gives empty lists. Repeats and
// entries beyond the limits are dropped; a set keeps a long file linear.
BrowserLists readBrowserLists (const juce::File& file)
{
    BrowserLists lists;
    const auto xml = orvel::presets::parseXmlFile (file);
    if (xml == nullptr || ! xml->hasTagName ("OrvelPresetBrowserState")
        || orvel::presets::integerAttribute (*xml, "version", 1) > 1)
        return lists;

    std::unordered_set<juce::String> favorites;
    for (const auto* child : xml->getChildIterator())
    {
        const auto id = child->getStringAttribute ("id");
        if (id.isEmpty())
            continue;
        if (child->hasTagName ("Favorite"))
        {
            // The size is tested first, so a full list stops the set from growing too. For a
            // repeated id insert reports false, and the first position stands.
            if (lists.favorites.size() < OrvelPresetManager::maximumFavorites && favorites.insert (id).second)
                lists.favorites.add (id);
        }
        else if (child->hasTagName ("Recent") && lists.recents.size() < OrvelPresetManager::maximumRecents
                 && ! lists.recents.contains (id))
        {
            // The newest id comes first in the file, so keeping the first of two equal ids keeps
            // the more recent position, and the limit cuts off the old end.
            lists.recents.add (id);
        }
    }
    return lists;
}

// Removing before inserting keeps each id unique: pushing C onto A, B, C gives C, A, B.
void putRecentFirst (juce::StringArray& list, const juce::String& id)
{
    list.removeString (id);
    list.insert (0, id);
    while (list.size() > OrvelPresetManager::maximumRecents)
        list.remove (list.size() - 1);
}

// 0 or the errno of the failed write.
int writeBrowserLists (const juce::File& file, const BrowserLists& lists)
{
    juce::XmlElement xml ("OrvelPresetBrowserState");
    xml.setAttribute ("version", 1);
    for (const auto& id : lists.favorites)
        xml.createNewChildElement ("Favorite")->setAttribute ("id", id);
    for (const auto& id : lists.recents)
        xml.createNewChildElement ("Recent")->setAttribute ("id", id);
    return writeXmlAtomicallyWithError (file, xml, orvel::platform::ExistingTarget::replace);
}
} // namespace

void OrvelPresetManager::loadBrowserState()
{
    if (browserStateLoaded)
        return;

    // Set before reading, so a file that yields empty lists is not read again by a later call.
    browserStateLoaded = true;
    auto lists = readBrowserLists (getBrowserStateFile());
    favorites = std::move (lists.favorites);
    recents = std::move (lists.recents);
}

// Returns an empty string on success, the refusal text that change gave, or a message naming the
// step that failed. A refusal leaves the file, the lists in memory and unsavedRecents as they
// were. With keepChangeOnFailure a failed lock or write still applies the change to this
// instance's lists. After a failed write the function has then run twice, on different lists, so
// it must not depend on running once.
juce::String OrvelPresetManager::updateBrowserState (const BrowserChange& change, bool keepChangeOnFailure)
{
    // Every instance of every process shares the file: each change is applied to
    // what the file holds now, under a lock, so that no instance writes back an
    // old copy of the lists over another's change.
    const auto root = getPresetRootFolder();
    const auto file = getBrowserStateFile();
    juce::String failure;

    if (! orvel::platform::ensureFolderExists (root))
    {
        failure = "cannot create " + root.getFullPathName() + " ("
                + orvel::platform::describeSystemError (orvel::platform::folderCreationError (root)) + ")";
    }
    else
    {
        orvel::platform::NamedLock lock ("BrowserState", root);
        int error = 0;
        if (! lock.enter (browserStateLockTimeoutMs, error))
        {
            failure = error == 0 ? "another instance keeps " + lock.getLockFile().getFullPathName() + " locked"
                                 : "cannot lock " + lock.getLockFile().getFullPathName() + " ("
                                       + orvel::platform::describeSystemError (error) + ")";
        }
        else
        {
            auto lists = readBrowserLists (file);
            // Loads whose recents could not be written (the lock was busy, the
            // disk full) go in first, in the order they happened.
            for (const auto& id : unsavedRecents)
                putRecentFirst (lists.recents, id);
            if (const auto refusal = change (lists.favorites, lists.recents); refusal.isNotEmpty())
            {
                lock.exit();
                return refusal;
            }
            error = writeBrowserLists (file, lists);
            lock.exit();

            if (error == 0)
            {
                // Adopts the lists as written, which also brings in what other instances have
                // changed since this one last read the file.
                favorites = std::move (lists.favorites);
                recents = std::move (lists.recents);
                unsavedRecents.clear();
                return {};
            }
            failure = "cannot write " + file.getFullPathName() + " (" + orvel::platform::describeSystemError (error) + ")";
        }
    }

    if (keepChangeOnFailure)
        change (favorites, recents);
    return "Could not save favorites and recents: " + failure;
}

// Serves changes whose failure is shown to the user: the reason goes to status, and the lists in
// memory stay as they were.
bool OrvelPresetManager::updateBrowserStateReporting (const BrowserChange& change)
{
    const auto failure = updateBrowserState (change, false);
    if (failure.isEmpty())
        return true;
    status = failure;
    return false;
}

// Puts this instance's lists in place of those in the file, where the other changes edit what the
// file holds. The lists are copied first because, on failure, the function is applied to the
// members themselves.
bool OrvelPresetManager::saveBrowserState()
{
    const auto mine = BrowserLists { favorites, recents };
    return updateBrowserState ([&mine] (juce::StringArray& f, juce::StringArray& r) {
               f = mine.favorites;
               r = mine.recents;
               return juce::String();
           }, true).isEmpty();
}

void OrvelPresetManager::pushRecent (const juce::String& id)
{
    if (id.isEmpty())
        return;

    // A load is not the place to stop and report: a push that cannot be
    // written shows in this instance's list and is written with the next
    // change of the browser state that succeeds.
    const auto failure = updateBrowserState ([&id] (juce::StringArray&, juce::StringArray& r) {
        putRecentFirst (r, id);
        return juce::String();
    }, true);
    if (failure.isEmpty())
        return;
    // Moving the id to the end keeps the list unique and in the order of the loads, which the
    // replay in updateBrowserState relies on. Beyond the limit the oldest goes first.
    unsavedRecents.removeString (id);
    unsavedRecents.add (id);
    while (unsavedRecents.size() > maximumRecents)
        unsavedRecents.remove (0);
}

void OrvelPresetManager::forgetBrowserId (const juce::String& id)
{
    if (id.isEmpty())
        return;

    updateBrowserState ([&id] (juce::StringArray& f, juce::StringArray& r) {
        f.removeString (id);
        r.removeString (id);
        return juce::String();
    }, true);
}

// Keeps the place among the recents: renaming B to X in A, B, C gives A, X, C. If X is already a
// recent, it stays where it is and B just disappears. A renamed favourite moves to the end of its
// list, since adding appends.
void OrvelPresetManager::renameBrowserId (const juce::String& oldId, const juce::String& newId)
{
    if (oldId.isEmpty() || newId.isEmpty() || oldId == newId)
        return;

    updateBrowserState ([&] (juce::StringArray& f, juce::StringArray& r) {
        const bool wasFavorite = f.contains (oldId);
        // Both facts have to be read before the removals below erase them.
        const auto recentPosition = r.indexOf (oldId);
        f.removeString (oldId);
        r.removeString (oldId);

        if (wasFavorite)
            f.addIfNotAlreadyThere (newId);
        if (recentPosition >= 0 && ! r.contains (newId))
            r.insert (juce::jmin (recentPosition, r.size()), newId);
        return juce::String();
    }, true);
}

//==============================================================================
juce::ValueTree OrvelPresetManager::createCompareSnapshot()
{
    // Values are stored in the host's 0 to 1 range, one property per parameter id, so
    // applyCompareSnapshot can tell a missing parameter from one that is zero.
    juce::ValueTree snapshot ("OrvelCompareSnapshot");
    juce::ValueTree parameters ("Parameters");
    for (size_t i = 0; i < catalogue.size(); ++i)
    {
        const auto& id = catalogue[i].id;
        if (auto* parameter = catalogueParameter (i); parameter != nullptr && isPresetParameter (id))
            parameters.setProperty (id, (double) parameter->getValue(), nullptr);
    }
    snapshot.appendChild (parameters, nullptr);

    const auto& state = parameterState.state;
    for (const auto* property : orvel::presets::wavetableIdProperties)
        snapshot.setProperty (property, state.getProperty (property, "factory:core"), nullptr);

    for (const auto* type : { "PatternBanks", "Macro2State", "FxRackState", "SceneMetadata" })
    {
        const auto child = state.getChildWithName (type);
        // A ValueTree is a handle to shared data. Without the copy, later edits of the live state
        // would change the snapshot as well, and a child cannot have two parents.
        if (child.isValid())
            snapshot.appendChild (child.createCopy(), nullptr);
    }
    return snapshot;
}

// Both checks come before the first change, so a snapshot that is empty or has no parameters
// leaves the sound alone and gives false with a reason in status.
bool OrvelPresetManager::applyCompareSnapshot (const juce::ValueTree& snapshot, const juce::String& transactionName)
{
    if (! snapshot.isValid() || ! snapshot.hasType ("OrvelCompareSnapshot"))
    {
        status = "Compare snapshot is empty.";
        return false;
    }

    const auto parameters = snapshot.getChildWithName ("Parameters");
    if (! parameters.isValid())
    {
        status = "Compare snapshot contains no parameter data.";
        return false;
    }

    // Edits still pending go into the tree before the new transaction opens, so that undoing the
    // restore does not take them back too.
    flushParametersIntoTree();
    if (undoManager != nullptr)
        undoManager->beginNewTransaction (transactionName);

    for (const auto& entry : catalogue)
    {
        if (! isPresetParameter (entry.id))
            continue;
        // A parameter the snapshot lacks keeps its present value, except that ids ending in
        // SynthTargetV2 go to 0.
        if (const auto* value = parameters.getPropertyPointer (entry.id))
            setParameterValue (entry.id, (float) (double) *value);
        else if (entry.id.endsWith ("SynthTargetV2"))
            setParameterValue (entry.id, 0.0f);
    }

    std::array<juce::String, 4> wavetableIds;
    for (size_t i = 0; i < 4; ++i)
        wavetableIds[i] = snapshot.getProperty (orvel::presets::wavetableIdProperties[i], "factory:core").toString();
    setWavetableIds (wavetableIds);

    // With lockFx set the current FxRackState child stays, while the other three are still
    // replaced. A child missing from the snapshot is passed on as an invalid tree.
    const bool keepFxRack = (bool) parameterState.state.getProperty ("lockFx", false);
    for (const auto* type : { "PatternBanks", "Macro2State", "FxRackState", "SceneMetadata" })
    {
        if (keepFxRack && juce::String (type) == "FxRackState")
            continue;
        const auto child = snapshot.getChildWithName (type);
        setStateChild (type, child.isValid() ? child.createCopy() : juce::ValueTree());
    }

    // Flushed again while the transaction is open, so the restored values belong to it and are in
    // the tree when the callback runs. The unnamed transaction afterwards keeps later edits out of
    // this undo step.
    flushParametersIntoTree();
    if (onStateLoaded)
        onStateLoaded();
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
    return true;
}
