/*
 * Presents two parameters as one list of fifteen noise entries. bind() fills the list and attaches
 * to both parameters, whose callbacks cache the rounded values and reselect the matching item. A
 * user's choice travels the other way, through userChoseItem(), which writes the parameters inside
 * a named undo transaction. bind() has to run first, since the list is empty and choices are
 * ignored until then.
 */
#include "ui/widgets/OrvelNoiseSelector.h"
#include "processor/OrvelParameterState.h"

#include <cmath>

OrvelNoiseSelector::~OrvelNoiseSelector()
{
    typeAttachment.reset();
    extensionAttachment.reset();
}

// Ids are the list index plus one. Type 2 with extension 0 gives id 3, "Brown"; extension 1 gives
// id 4, "Blue", whatever the type.
int OrvelNoiseSelector::itemIdFor (int noiseType, int noiseExtension)
{
    return noiseExtension > 0 ? noiseExtension + 3 : noiseType + 1;
}

void OrvelNoiseSelector::showCurrentItem()
{
    // Silent, so that a parameter change doesn't reach onChange and get written back as a user
    // edit.
    setSelectedId (itemIdFor (noiseTypeValue, noiseExtensionValue), juce::dontSendNotification);
}

void OrvelNoiseSelector::bind (juce::AudioProcessorValueTreeState& parameterState)
{
    state = &parameterState;
    const auto readInt = [&parameterState] (const char* id)
    {
        const auto* raw = parameterState.getRawParameterValue (id);
        return raw != nullptr ? (int) raw->load() : 0;
    };
    noiseTypeValue = readInt ("noiseType");
    noiseExtensionValue = readInt ("noiseExtension");

    clear (juce::dontSendNotification);
    const char* items[] { "White", "Pink", "Brown", "Blue", "Violet", "Air", "Dark", "Crackle",
                          "Geiger", "Rain", "Wind", "Ocean", "Digital", "Radio", "Steam" };
    for (int i = 0; i < 15; ++i)
        addItem (items[i], i + 1);

    typeAttachment.reset();
    extensionAttachment.reset();
    if (auto* type = parameterState.getParameter ("noiseType"))
    {
        typeAttachment = std::make_unique<juce::ParameterAttachment> (*type, [this] (float value)
        {
            noiseTypeValue = juce::roundToInt (value);
            showCurrentItem();
        });
        typeAttachment->sendInitialUpdate();
    }
    if (auto* extension = parameterState.getParameter ("noiseExtension"))
    {
        extensionAttachment = std::make_unique<juce::ParameterAttachment> (*extension, [this] (float value)
        {
            noiseExtensionValue = juce::roundToInt (value);
            showCurrentItem();
        });
        extensionAttachment->sendInitialUpdate();
    }

    onChange = [this] { userChoseItem(); };
    setTooltip ("Procedural noise colour or texture. SUB OCTAVE changes only the sub oscillator.");
}

void OrvelNoiseSelector::userChoseItem()
{
    // Read once, before any write: changing noiseType can reselect the old texture while
    // noiseExtension is still above 0.
    const auto i = getSelectedItemIndex();
    if (state == nullptr || i < 0)
        return;

    auto* undo = state->undoManager;
    orvel::flushParameterEdits (*state); // flushes the parameter values into the tree before the transaction opens
    if (undo != nullptr)
        undo->beginNewTransaction ("Select noise texture");
    if (i > 2)
    {
        // Inverse of itemIdFor: index 3, "Blue", becomes extension 1. noiseType keeps its value.
        setParameterValue ("noiseExtension", (float) (i - 2));
    }
    else
    {
        setParameterValue ("noiseType", (float) i);
        setParameterValue ("noiseExtension", 0.0f);
    }
    orvel::flushParameterEdits (*state);
    // Later edits then start a fresh transaction instead of joining this one.
    if (undo != nullptr)
        undo->beginNewTransaction();
}

void OrvelNoiseSelector::setParameterValue (const juce::String& parameterId, float value)
{
    auto* parameter = state != nullptr ? state->getParameter (parameterId) : nullptr;
    if (parameter == nullptr)
        return;
    // Compared in real units, so an unchanged value opens no gesture.
    if (std::abs (parameter->convertFrom0to1 (parameter->getValue()) - value) < 0.001f)
        return;
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    parameter->endChangeGesture();
}
