#include "content/OrvelPresetManager.h"
#include "platform/Folders.h"

#include "content/PresetFormat.h"

// Favourites and recents in BrowserState.xml, and the in-memory Compare snapshots.

juce::File OrvelPresetManager::getBrowserStateFile()
{
    return getPresetRootFolder().getChildFile ("BrowserState.xml");
}

void OrvelPresetManager::loadBrowserState()
{
    if (browserStateLoaded)
        return;

    browserStateLoaded = true;
    favorites.clear();
    recents.clear();

    // A missing, unreadable, foreign or newer file leaves both lists empty.
    const auto xml = orvel::presets::parseXmlFile (getBrowserStateFile());
    if (xml == nullptr || ! xml->hasTagName ("OrvelPresetBrowserState")
        || orvel::presets::integerAttribute (*xml, "version", 1) > 1)
        return;

    for (const auto* child : xml->getChildIterator())
    {
        const auto id = child->getStringAttribute ("id");
        if (id.isEmpty())
            continue;
        if (child->hasTagName ("Favorite"))
            favorites.addIfNotAlreadyThere (id);
        else if (child->hasTagName ("Recent") && ! recents.contains (id) && recents.size() < maximumRecents)
            recents.add (id);
    }
}

bool OrvelPresetManager::saveBrowserState()
{
    const auto root = getPresetRootFolder();
    if (! orvel::platform::ensureFolderExists (root))
        return false;

    juce::XmlElement xml ("OrvelPresetBrowserState");
    xml.setAttribute ("version", 1);
    for (const auto& id : favorites)
        xml.createNewChildElement ("Favorite")->setAttribute ("id", id);
    for (const auto& id : recents)
        xml.createNewChildElement ("Recent")->setAttribute ("id", id);
    return writeXmlAtomically (getBrowserStateFile(), xml);
}

void OrvelPresetManager::pushRecent (const juce::String& id)
{
    if (id.isEmpty())
        return;

    recents.removeString (id);
    recents.insert (0, id);
    while (recents.size() > maximumRecents)
        recents.remove (recents.size() - 1);
    saveBrowserState();
}

void OrvelPresetManager::forgetBrowserId (const juce::String& id)
{
    if (id.isEmpty())
        return;

    favorites.removeString (id);
    recents.removeString (id);
    saveBrowserState();
}

void OrvelPresetManager::renameBrowserId (const juce::String& oldId, const juce::String& newId)
{
    if (oldId.isEmpty() || newId.isEmpty() || oldId == newId)
        return;

    const bool wasFavorite = favorites.contains (oldId);
    const auto recentPosition = recents.indexOf (oldId);
    favorites.removeString (oldId);
    recents.removeString (oldId);

    if (wasFavorite)
        favorites.addIfNotAlreadyThere (newId);
    if (recentPosition >= 0 && ! recents.contains (newId))
        recents.insert (juce::jmin (recentPosition, recents.size()), newId);
    saveBrowserState();
}

//==============================================================================
juce::ValueTree OrvelPresetManager::createCompareSnapshot()
{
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
        if (child.isValid())
            snapshot.appendChild (child.createCopy(), nullptr);
    }
    return snapshot;
}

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

    flushParametersIntoTree();
    if (undoManager != nullptr)
        undoManager->beginNewTransaction (transactionName);

    for (const auto& entry : catalogue)
    {
        if (! isPresetParameter (entry.id))
            continue;
        if (const auto* value = parameters.getPropertyPointer (entry.id))
            setParameterValue (entry.id, (float) (double) *value);
        else if (entry.id.endsWith ("SynthTargetV2"))
            setParameterValue (entry.id, 0.0f);
    }

    std::array<juce::String, 4> wavetableIds;
    for (size_t i = 0; i < 4; ++i)
        wavetableIds[i] = snapshot.getProperty (orvel::presets::wavetableIdProperties[i], "factory:core").toString();
    setWavetableIds (wavetableIds);

    const bool keepFxRack = (bool) parameterState.state.getProperty ("lockFx", false);
    for (const auto* type : { "PatternBanks", "Macro2State", "FxRackState", "SceneMetadata" })
    {
        if (keepFxRack && juce::String (type) == "FxRackState")
            continue;
        const auto child = snapshot.getChildWithName (type);
        setStateChild (type, child.isValid() ? child.createCopy() : juce::ValueTree());
    }

    flushParametersIntoTree();
    if (onStateLoaded)
        onStateLoaded();
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
    return true;
}
