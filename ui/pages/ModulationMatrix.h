#pragma once

#include "ui/pages/ModulationRoutes.h"
#include "ui/pages/PageControls.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// One of the eight matrix rows. The same rows serve all 64 routes: a rows
// refresh rebinds them to the routes of the current bank.
struct MatrixRowControls
{
    juce::Label number, status;
    juce::ToggleButton enabled;
    juce::ComboBox source, polarity, via, destination, curveMode;
    orvel::ui::ParameterSlider amount, curve, smoothing;
    juce::TextButton menu { "..." };
    int route = -1; // the route the row shows, -1 for none
    juce::String fxNamingKey; // what the FX entries of `destination` were named for
    int slidersHeld = 0; // AMOUNT, CURVE or SMOOTH between drag start and end

    // Declared after the controls, so they go first.
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> enabledAttachment;
    ComboSlot sourceAttachment, polarityAttachment, viaAttachment, curveModeAttachment;
    SliderSlot amountAttachment, curveAttachment, smoothingAttachment;

    void unbind()
    {
        enabledAttachment.reset();
        sourceAttachment.reset();
        polarityAttachment.reset();
        viaAttachment.reset();
        curveModeAttachment.reset();
        amountAttachment.reset();
        curveAttachment.reset();
        smoothingAttachment.reset();
    }
};

// The MOD MATRIX view: header, filters, banks and the eight rows.
struct ModulationMatrixMembers
{
    static constexpr int rowCount = 8;

    std::vector<int> visibleRoutes; // routes passing the filters, ascending
    int page = 0;                   // the bank shown
    MatrixRouteSnapshot copiedRoute;
    orvel::ui::LocalisedText statusMessage; // rendered on every refresh, so it follows the language
    double statusExpiryMs = 0.0;
    bool statusIsError = false;
    bool details = false;
    int rowsRebuilt = 0; // counts rows refreshes, so a test can see a pass that rebuilt none
    // The FX targets' names as the chain shows them now, and what they were made for.
    juce::StringArray fxTargetNames;
    juce::String fxNamingKey;
    int routeWalks = 0;  // counts the timer's walks over every route, likewise
    std::uint64_t routeWalkKey = 0; // what the last walk read; see runHeavyPass

    juce::Label status;
    juce::ComboBox viewFilter, sourceFilter;
    juce::TextButton detailsButton { "DETAILS" };
    juce::Label midiCcTitle, bankTitle;
    juce::ComboBox midiCc, bank;
    juce::TextButton previous { "<" }, next { ">" };
    juce::Label empty;
    std::array<juce::Label, 9> headers;
    std::array<MatrixRowControls, rowCount> rows;
    ComboSlot midiCcAttachment;
};
