#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class OrvelAudioProcessor;

// The WAVETABLE page: browser, audition and import.
class OrvelWavetableBrowser : public juce::Component
{
public:
    explicit OrvelWavetableBrowser (OrvelAudioProcessor& processor);

    void setTargetOscillator (int oscillator);
    int getTargetOscillator() const noexcept { return targetOscillator; }
    void refreshAuditionState();

private:
    OrvelAudioProcessor& processor;
    int targetOscillator = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelWavetableBrowser)
};

// The MSEG page.
class OrvelMsegEditor : public juce::Component
{
public:
    explicit OrvelMsegEditor (OrvelAudioProcessor& processor);
    ~OrvelMsegEditor() override;

    void resized() override;

    // The curve editor of one MSEG. Keeps no copy of the envelope: it reads the
    // parameters' raw values and writes parameters, one undo step and one
    // change gesture per parameter for each interaction.
    class Graph : public juce::Component
    {
    public:
        explicit Graph (juce::AudioProcessorValueTreeState& state);
        ~Graph() override;

        std::function<void (int point, int segment)> onSelectionChanged;

        void setMsegIndex (int index);
        int getMsegIndex() const noexcept { return msegIndex; }
        void setSelection (int point, int segment);
        int getSelectedPoint() const noexcept { return selectedPoint; }
        int getSelectedSegment() const noexcept { return selectedSegment; }

        int getPointCount() const;
        float getPointValue (int index) const;
        bool usesCustomPointTimes() const;
        float getStoredPointTime (int index) const;
        int getGridDivisions() const;
        int getSegmentType (int segment) const;
        float getSegmentCurve (int segment) const;
        juce::String getParameterPrefix() const;
        // Effective time 0..1: rising by at least 0.0005 from point to point, whatever is stored.
        float getPointTime (int index) const;
        juce::Point<float> getPointPosition (int index, juce::Rectangle<float> plot) const;
        juce::Rectangle<float> getPlotArea() const;

        void beginEdit (const juce::String& name, bool startTransaction);
        void setParameterInEdit (const juce::String& id, float value);
        void endGestures();

        void setPointValue (int index, float value);
        void setPointTime (int index, float time);
        void useEqualPointTimes();
        void setSelectedPointTime (float percent);
        void repairPointTimes (int count);

        static float shapeCurve (float t, float curve);

        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void visibilityChanged() override;

    private:
        float raw (const juce::String& suffix, float fallback) const;
        bool hasParameter (const juce::String& suffix) const;

        juce::AudioProcessorValueTreeState& parameterState;
        int msegIndex = 0;
        int dragPoint = -1;
        int selectedPoint = 0;
        int selectedSegment = 0;
        bool editOpen = false;
        std::vector<juce::RangedAudioParameter*> gestureParameters;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Graph)
    };

    Graph& getGraph() noexcept { return graph; }

private:
    OrvelAudioProcessor& processor;
    Graph graph;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelMsegEditor)
};
