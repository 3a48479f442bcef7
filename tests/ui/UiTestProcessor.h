/*
 * Provides an audio processor that leaves its buffers untouched, with a parameter tree that
 * controls can be attached to, and builds mouse events that can be handed straight to a component.
 * The constructor calls createLayout for the parameters and connects the tree to the undo manager;
 * a test then moves a control and reads the result back in plain units through value. mouseEventAt
 * is a press without movement and goes through mouseDragEventAt.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orvel::test
{
// A small processor whose parameter state holds a few parameters with the
// program's ids and typical ranges, for binding controls in tests.
class UiTestProcessor : public juce::AudioProcessor
{
public:
    UiTestProcessor()
        : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo())),
          parameterState (*this, &undoManager, "OrvelState", createLayout())
    {
    }

    // Static because it runs in the constructor's initialiser list, before parameterState exists.
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
    {
        using Float = juce::AudioParameterFloat;
        using Range = juce::NormalisableRange<float>;
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        // The id also serves as the displayed name. A step of 0 makes the range continuous.
        const auto add = [&layout] (const char* id, float lo, float hi, float step, float initial)
        {
            layout.add (std::make_unique<Float> (juce::ParameterID { id, 1 }, id, Range (lo, hi, step), initial));
        };

        add ("testFreqHz", 0.0f, 20000.0f, 0.0f, 440.0f);
        add ("filterCutoffHz", 20.0f, 20000.0f, 0.0f, 1000.0f);
        // The one stepped range: 0 to 10 in steps of 0.5 gives 21 positions, so a control must
        // land on 2.0 or 2.5 and not between them.
        add ("steppedAmount", 0.0f, 10.0f, 0.5f, 2.0f);
        add ("attackMs", 1.0f, 10000.0f, 0.0f, 10.0f);
        add ("releaseMs", 1.0f, 10000.0f, 0.0f, 300.0f);
        add ("env2ReleaseMs", 1.0f, 10000.0f, 0.0f, 300.0f);
        add ("env4AttackMs", 1.0f, 10000.0f, 0.0f, 10.0f);
        add ("vectorAmount", 0.0f, 100.0f, 0.0f, 0.0f);
        add ("lfo2RateHz", 2.0f, 20.0f, 0.0f, 4.0f);
        add ("lfo2SlewMs", 0.0f, 1000.0f, 0.0f, 0.0f);
        add ("lfo3RateHz", 0.01f, 20.0f, 0.0f, 2.0f);
        add ("mseg1Amount", 0.0f, 100.0f, 0.0f, 50.0f);
        add ("oscillatorGain", -60.0f, 6.0f, 0.0f, 0.0f);
        add ("subGain", -60.0f, 0.0f, 0.0f, -12.0f);
        // A range on both sides of zero: the initial 0 lies at the normalised position 0.5.
        add ("masterPan", -100.0f, 100.0f, 0.0f, 0.0f);
        // The plain value of a choice is its index. With three entries the normalised values are
        // 0, 0.5 and 1, so HP is 0.5 and reads back as 1.
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "filterType", 1 }, "filterType",
                                                                  juce::StringArray { "LP", "HP", "BP" }, 0));
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "lfo1Shape", 1 }, "lfo1Shape",
                                                                  juce::StringArray { "Sine", "Saw" }, 0));
        return layout;
    }

    // Converts the stored 0 to 1 value into the parameter's own unit: steppedAmount at 0.2 gives
    // 2.0. The id must be one from createLayout, because the pointer is used without a check.
    float value (const juce::String& id) const
    {
        const auto* parameter = parameterState.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    }

    const juce::String getName() const override { return "UiTest"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    using AudioProcessor::processBlock;
    // Declaring this override alone would hide the double-precision overload of the base class,
    // which the using line keeps visible.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    // Nothing is written on saving and the data is ignored on loading, so parameters keep their
    // values across both calls.
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    // Must stay above parameterState: members are built in this order and destroyed in reverse,
    // and the parameter state holds a pointer to the undo manager.
    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState parameterState;
};

// A mouse event on a component, as the framework delivers it; pressedAt is
// where the button went down (the start of a drag).
inline juce::MouseEvent mouseDragEventAt (juce::Component& component, juce::Point<float> position,
                                          juce::Point<float> pressedAt,
                                          juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier)
{
    // One time serves for the press and the event, so the press has no length. The final arguments
    // say one click and not dragged: a handler sees the distance from pressedAt, but
    // mouseWasDraggedSinceMouseDown gives false.
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, pressedAt, now, 1, false);
}

inline juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position,
                                      juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier)
{
    // The press point equals the position, so the drag offset is zero. For a release, pass empty
    // modifiers, since no button is down then.
    return mouseDragEventAt (component, position, position, modifiers);
}

// Switches the interface language (and text size) for one test and back.
class ScopedInterfaceSettings
{
public:
    // Takes effect at once and lasts until the object goes, so it has to be a named local; a
    // temporary would switch back at the end of its statement.
    ScopedInterfaceSettings (const juce::String& language, int textSizeIndex);
    ~ScopedInterfaceSettings();

private:
    juce::String previousLanguage;
    int previousTextSize = 0;
};
} // namespace orvel::test
