#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <set>
#include <vector>

namespace orvel::test
{
// A walk over a component tree for the texts a user would meet in the current
// language. Each showing component is painted on its own (so every finding
// names it), every tooltip client is asked for its tooltip and draws it through
// its look-and-feel, every combo box shows its items, every text editor its
// placeholder. Three kinds of findings, one line each:
// - missing: a text that reached translate() without a catalogue entry
//   (numbers, versions and allowlisted texts left out);
// - cut: a label or button text that does not fit its rectangle even at the
//   0.72 squeeze, measured with its real font;
// - glyphs: a text whose font lacks glyphs for it, or glyphs drawn with a bare
//   juce::Font (not makeFont()/makeDefaultSansFont()) that has none for them;
// - overlap: two texts, or a text and a control, that cover each other on what
//   one visit shows. The texts are those of labels and buttons (measured as
//   their look-and-feel draws them) and those painters draw through
//   drawScaledText(), which reports each one; the controls are the showing
//   buttons, sliders, combo boxes, labels and text editors. Texts and controls
//   under different children of `layersUnder` (drawers and panels over a page)
//   are not compared with each other.
// A drawn text is also cut when it reaches outside the clip it is drawn in.
// Install one sweep at a time (it sets the translation observer). Message thread.
class TextSweep
{
public:
    TextSweep();
    ~TextSweep();

    // Reads the allowlist: one text a line, in double quotes, then its reason;
    // blank lines and lines starting with "#" are skipped. A line without a
    // reason is a finding of its own.
    void loadAllowlist (const juce::File& file);
    void allow (const juce::String& text) { allowed.insert (text); }

    // Walks root (shown or not) and its showing descendants. `state` names
    // what is shown ("page SYNTH"); `language` (with the text size, "de 100%")
    // is set by the caller. A finding seen in several languages or states is
    // one line that lists the languages and names the first state.
    void visit (juce::Component& root, const juce::String& state);
    juce::String language;
    juce::Component* layersUnder = nullptr;

    // The findings of one kind, one line each.
    juce::StringArray lines (const juce::String& kind) const;

    // The component's place in the tree: ids, names or class names from root.
    static juce::String describe (const juce::Component& component, const juce::Component* root);

    juce::StringArray allowlistProblems;
    // At 130 % text size cut texts are reported ("cut130"), not failed ("cut"): set false there.
    bool fitFails = true;
    int componentsVisited = 0;

private:
    friend struct SweepContext;
    static void observe (void* context, const juce::String& text, const juce::String& piece);
    void visitComponent (juce::Component& component, juce::Component& root);
    void checkFit (const juce::String& text, const juce::Font& font, juce::Rectangle<int> area, int lines);
    void checkGlyphs (const juce::String& text, const juce::Font& font);
    void noteText (const juce::String& text, juce::Rectangle<float> ink, juce::Component& owner, juce::Component& root);
    void checkOverlaps (juce::Component& root);
    bool paintedAnything (juce::Rectangle<int> area) const;
    static bool paintedIn (const juce::Image& picture, juce::Rectangle<int> area);
    void add (const juce::String& kind, const juce::String& subject, const juce::String& detail = {});
    bool isExempt (const juce::String& piece) const;

    std::set<juce::String> allowed;
    std::set<juce::String> tooltipsChecked;
    struct Finding
    {
        juce::String kind, message;
        juce::StringArray languages;
    };
    std::map<juce::String, Finding> findings;
    std::vector<juce::String> order;
    juce::String where, current;
    juce::Image image { juce::Image::ARGB, 1600, 1000, true };

    // What one visit shows, in the root's coordinates.
    struct Placed
    {
        juce::String text; // empty for a control
        juce::Rectangle<float> box, ownerBox;
        juce::Component* owner;
        juce::String ownerName;
        bool overChildren;
        juce::Image picture; // a control's own painting, from its top left
    };
    std::vector<Placed> placed;
    struct SweepContext* painting = nullptr;
    juce::Component* paintingOwner = nullptr;
    juce::Component* visitRoot = nullptr;
    bool overChildren = false;
};
} // namespace orvel::test
