// The ARP / SEQ page rendered into an image: pinned regions show what a user
// sees of the pattern length and of the diagram over the page background.
#include "EditorTestSupport.h"

#include "ui/widgets/OrvelModuleVisual.h"

using Access = OrvelEditorTestAccess;

namespace
{
juce::Image render (juce::Component& page)
{
    juce::Image image (juce::Image::ARGB, page.getWidth(), page.getHeight(), true);
    juce::Graphics g (image);
    page.paintEntireComponent (g, false);
    return image;
}

// Mean RGB distance between two renderings over an area.
double meanDistance (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    double sum = 0.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            sum += std::abs ((int) p.getRed() - (int) q.getRed()) + std::abs ((int) p.getGreen() - (int) q.getGreen())
                   + std::abs ((int) p.getBlue() - (int) q.getBlue());
        }
    return sum / (double) juce::jmax (1, area.getWidth() * area.getHeight());
}
} // namespace

TEST (PagePixels, StepsPastLengthAreDimmerAndTheDiagramCoversTheBackground)
{
    orvel::test::ScopedEditorEnvironment environment;
    OrvelAudioProcessor processor;
    processor.parameterState.state.setProperty ("uiScale", 1.0, nullptr);
    OrvelAudioProcessorEditor editor (processor);
    editor.showPage (arpSeqPage);

    auto& arp = Access::arpSeqPage (editor);
    auto& page = *arp.stepButtons[0].getParentComponent();
    ASSERT_EQ (page.getWidth(), 1600);

    auto setLength = [&] (float steps)
    {
        auto* length = processor.parameterState.getParameter ("seqLength");
        length->setValueNotifyingHost (length->convertTo0to1 (steps));
        Access::refreshSequencerStepDetails (editor);
    };

    setLength (32.0f);
    const auto full = render (page);
    setLength (12.0f);
    const auto short12 = render (page);

    // What lies under the step buttons: the same page without them.
    for (auto& button : arp.stepButtons)
        button.setVisible (false);
    const auto bare = render (page);
    for (int s = 0; s < 16; ++s)
        arp.stepButtons[(size_t) s].setVisible (true);

    // Step 2 (within both lengths) and step 14 (past 12): the button's
    // contrast against what lies under it.
    const auto within = arp.stepButtons[1].getBounds();
    const auto past = arp.stepButtons[13].getBounds();
    const auto withinContrast = meanDistance (short12, bare, within);
    const auto pastFullContrast = meanDistance (full, bare, past);
    const auto pastShortContrast = meanDistance (short12, bare, past);

    EXPECT_GT (pastFullContrast, 5.0) << "the step button draws nothing";
    EXPECT_NEAR (meanDistance (full, short12, within), 0.0, 0.5);
    EXPECT_LT (pastShortContrast, 0.75 * pastFullContrast);
    EXPECT_GT (pastShortContrast, 0.3 * pastFullContrast) << "dimmed, not gone";
    EXPECT_GT (withinContrast, pastShortContrast);

    // The sequencer diagram paints over the background, not under it.
    OrvelModuleVisual* diagram = nullptr;
    for (auto* child : page.getChildren())
        if (auto* visual = dynamic_cast<OrvelModuleVisual*> (child))
            diagram = visual;
    ASSERT_NE (diagram, nullptr);
    ASSERT_TRUE (diagram->isVisible());
    const auto area = diagram->getBounds();
    const auto withDiagram = render (page);
    diagram->setVisible (false);
    const auto withoutDiagram = render (page);
    EXPECT_GT (meanDistance (withDiagram, withoutDiagram, area), 2.0);
    // The background around it is the same either way.
    EXPECT_NEAR (meanDistance (withDiagram, withoutDiagram, area.translated (0, -area.getHeight() - 4)), 0.0, 0.5);
}
