#include "TextSweep.h"

#include "ui/foundation/Fonts.h"
#include "ui/foundation/LanguagePreference.h"
#include "ui/foundation/Translation.h"
#include "ui/widgets/BoundControlRegistry.h"
#include "ui/widgets/DrawingSupport.h"
#include "ui/widgets/TextSizePreference.h"

#include <algorithm>
#include <cxxabi.h>
#include <cmath>
#include <cstdlib>

namespace orvel::test
{
namespace
{
TextSweep* activeSweep = nullptr;

juce::String quoted (const juce::String& text)
{
    return "\"" + text.replace ("\n", "\\n") + "\"";
}

juce::String className (const juce::Component& component)
{
    int status = 0;
    const auto* mangled = typeid (component).name();
    char* demangled = abi::__cxa_demangle (mangled, nullptr, nullptr, &status);
    juce::String name (status == 0 && demangled != nullptr ? demangled : mangled);
    std::free (demangled);
    return name;
}

bool flag (const juce::Component& component, const juce::Identifier& name)
{
    return (bool) component.getProperties().getWithDefault (name, false);
}

// Where the glyphs of a fitted text land, less the line spacing above and below
// them, so that two lines set one under the other do not count as touching.
juce::Rectangle<float> inkOf (const juce::String& text, const juce::Font& font, juce::Rectangle<int> area,
                              juce::Justification justification, int lines, float minimumHorizontalScale)
{
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, text, (float) area.getX(), (float) area.getY(), (float) area.getWidth(),
                          (float) area.getHeight(), justification, juce::jmax (1, lines), minimumHorizontalScale);
    const auto box = glyphs.getBoundingBox (0, -1, false);
    return box.isEmpty() ? box : box.reduced (1.0f, juce::jmin (box.getHeight() * 0.3f, font.getHeight() * 0.1f));
}

bool isControl (const juce::Component& component)
{
    return dynamic_cast<const juce::Button*> (&component) != nullptr || dynamic_cast<const juce::Slider*> (&component) != nullptr
           || dynamic_cast<const juce::ComboBox*> (&component) != nullptr
           || dynamic_cast<const juce::TextEditor*> (&component) != nullptr;
}

bool isLiteral (const juce::Component& component)
{
    if (flag (component, orvel::ui::properties::literalText))
        return true;
    const auto* parent = component.getParentComponent();
    return parent != nullptr && flag (*parent, orvel::ui::properties::literalText);
}

} // namespace

//==============================================================================
// Paints like the software renderer but draws no glyph: it looks at each one
// instead, for glyphs a bare juce::Font has no outline for. Unless told to
// rasterise, it fills no pixel either: only a label's or a control's picture is
// read back, and filling every page background and card of every visit was
// most of the sweep's time. Clip, transform and font are kept all the same.
// Such a context calls itself a vector device, so that painters which would
// render a layer into an image of their own to blit it here paint in place.
struct SweepContext final : public juce::LowLevelGraphicsSoftwareRenderer
{
    SweepContext (const juce::Image& image, TextSweep& owner, juce::Component* painted, bool rasteriseFills)
        : juce::LowLevelGraphicsSoftwareRenderer (image), sweep (owner), previous (owner.painting), previousOwner (owner.paintingOwner),
          rasterise (rasteriseFills)
    {
        sweep.painting = this;
        sweep.paintingOwner = painted;
    }

    ~SweepContext() override
    {
        sweep.painting = previous;
        sweep.paintingOwner = previousOwner;
    }

    // From the current user space to the painted component's own coordinates.
    juce::AffineTransform transform() const { return stack->transform.getTransform(); }

    void drawGlyph (int glyphNumber, const juce::AffineTransform& transform) override
    {
        const auto& font = getFont();
        glyphs.push_back ({ transform.getTranslationX(), transform.getTranslationY(), glyphNumber });
        if (orvel::ui::hasScriptFallback (font))
            return; // shaped fonts: their texts are checked by findMissingGlyphs

        // A bare font's glyph numbers are characters, and a character the face
        // lacks comes out as the face's "missing" box: the outline of a
        // character no face has.
        auto typeface = font.getTypefacePtr();
        juce::Path outline, missingBox;

        if (typeface == nullptr || ! typeface->getOutlineForGlyph (glyphNumber, outline) || outline.isEmpty())
            return;

        typeface->getOutlineForGlyph (0xFFFF, missingBox);

        if (outline.toString() == missingBox.toString())
            sweep.add ("glyphs", "draws " + quoted (juce::String::charToString ((juce::juce_wchar) glyphNumber))
                                     + " with the bare font " + quoted (typeface->getName())
                                     + ", which has no glyph for it: draw it with makeFont()");
    }

    bool isVectorDevice() const override { return ! rasterise; }

    void fillAll() override
    {
        if (rasterise)
            LowLevelGraphicsSoftwareRenderer::fillAll();
    }
    void fillRect (const juce::Rectangle<int>& area, bool replace) override
    {
        if (rasterise)
            LowLevelGraphicsSoftwareRenderer::fillRect (area, replace);
    }
    void fillRect (const juce::Rectangle<float>& area) override
    {
        if (rasterise)
            LowLevelGraphicsSoftwareRenderer::fillRect (area);
    }
    void fillRectList (const juce::RectangleList<float>& areas) override
    {
        if (rasterise)
            LowLevelGraphicsSoftwareRenderer::fillRectList (areas);
    }
    void fillPath (const juce::Path& path, const juce::AffineTransform& transform) override
    {
        if (rasterise)
            LowLevelGraphicsSoftwareRenderer::fillPath (path, transform);
    }
    void drawImage (const juce::Image& picture, const juce::AffineTransform& transform) override
    {
        if (rasterise)
            LowLevelGraphicsSoftwareRenderer::drawImage (picture, transform);
    }
    void drawLine (const juce::Line<float>& line) override
    {
        if (rasterise)
            LowLevelGraphicsSoftwareRenderer::drawLine (line);
    }

    TextSweep& sweep;
    SweepContext* previous;
    juce::Component* previousOwner;
    const bool rasterise;
    struct Glyph
    {
        float x, y;
        int number;
    };
    std::vector<Glyph> glyphs; // drawn, in drawing order
};

//==============================================================================
TextSweep::TextSweep()
{
    jassert (activeSweep == nullptr);
    activeSweep = this;
    orvel::ui::setMissingTranslationObserver (&TextSweep::observe, this);
    orvel::ui::setDrawnTextObserver (
        [] (void* context, const juce::String& text, const juce::Font& font, juce::Rectangle<int> area,
            juce::Justification justification, int lines, float minimumScale)
        {
            auto& sweep = *static_cast<TextSweep*> (context);
            if (sweep.where.isEmpty())
                return;
            sweep.checkFit (text, font, area, lines);
            sweep.checkGlyphs (text, font);

            // A painter's text: where it lands, for the overlap check, and whether the clip cuts it.
            if (auto* drawing = sweep.painting; drawing != nullptr && sweep.paintingOwner != nullptr && text.trim().isNotEmpty())
            {
                const auto ink = inkOf (text, font, area, justification, lines, minimumScale);
                const auto clip = drawing->getClipBounds().toFloat().expanded (1.0f);
                if (! ink.isEmpty() && ! clip.contains (ink))
                    sweep.add (sweep.fitFails ? "cut" : "cut130", quoted (text),
                               " is drawn at " + ink.toNearestInt().toString() + ", outside the clip " + clip.toNearestInt().toString());
                sweep.noteText (text, ink.transformedBy (drawing->transform()), *sweep.paintingOwner, *sweep.visitRoot);
            }

            // Right to left in "ar": a text holding Arabic starts at the right.
            if ((justification.getFlags() & juce::Justification::left) != 0 && orvel::ui::getEffectiveLanguage() == "ar"
                && orvel::ui::containsArabicScript (text))
                sweep.add ("rtl", quoted (text) + " is drawn left-justified: pass its justification through justificationForText()");
        },
        this);
}

TextSweep::~TextSweep()
{
    orvel::ui::setMissingTranslationObserver (nullptr, nullptr);
    orvel::ui::setDrawnTextObserver (nullptr, nullptr);
    activeSweep = nullptr;
}

void TextSweep::loadAllowlist (const juce::File& file)
{
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());

    for (const auto& raw : lines)
    {
        const auto line = raw.trim();

        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;

        const auto close = line.indexOfChar (1, '"');

        if (! line.startsWithChar ('"') || close < 0 || line.substring (close + 1).trim().isEmpty())
        {
            allowlistProblems.add (file.getFileName() + ": " + quoted (line)
                                   + " is not a text in double quotes followed by the reason it is left untranslated");
            continue;
        }

        allowed.insert (line.substring (1, close));
    }
}

void TextSweep::observe (void* context, const juce::String& text, const juce::String& piece)
{
    auto& sweep = *static_cast<TextSweep*> (context);

    // Only what a visit shows: the editor's own walks also translate titles of hidden components.
    if (sweep.where.isEmpty() || sweep.isExempt (piece) || sweep.allowed.count (text) > 0)
        return;

    sweep.add ("missing", "no translation of " + quoted (piece) + (piece == text ? juce::String() : " in " + quoted (text)));
}

bool TextSweep::isExempt (const juce::String& piece) const
{
    if (allowed.count (piece) > 0 || allowed.count (piece.trim()) > 0)
        return true;

    // A piece made only of numbers ("0.0%", "-inf", "12/64", versions "v1.0.19"),
    // protected terms ("LFO", "R", "dB") and allowlisted words: "LFO 2", "-inf   R".
    juce::StringArray tokens;
    tokens.addTokens (piece, " ", {});
    tokens.removeEmptyStrings();

    for (auto token : tokens)
    {
        token = token.trimCharactersAtStart ("([").trimCharactersAtEnd (")],:");

        bool hasLetter = false;
        for (auto p = token.getCharPointer(); ! p.isEmpty() && ! hasLetter;)
            hasLetter = juce::CharacterFunctions::isLetter (p.getAndAdvance());

        const auto isVersion = token.length() > 1 && (token[0] == 'v' || token[0] == 'V')
                               && token.substring (1).containsOnly ("0123456789.");

        if (hasLetter && ! isVersion && token != "inf" && token != "-inf" && ! orvel::ui::getProtectedTerms().contains (token)
            && allowed.count (token) == 0)
            return false;
    }

    return true;
}

void TextSweep::add (const juce::String& kind, const juce::String& subject, const juce::String& detail)
{
    const auto key = kind + "|" + current + "|" + subject;
    auto [found, isNew] = findings.try_emplace (key);

    if (isNew)
    {
        found->second.kind = kind;
        found->second.message = kind + " | " + current + " | " + subject + detail + " | first in: " + where;
        order.push_back (key);
    }

    if (! found->second.languages.contains (language))
        found->second.languages.add (language);
}

juce::StringArray TextSweep::lines (const juce::String& kind) const
{
    juce::StringArray result;

    for (const auto& key : order)
        if (const auto& finding = findings.at (key); finding.kind == kind)
            result.add (finding.message + " | languages: " + finding.languages.joinIntoString (" "));

    return result;
}

juce::String TextSweep::describe (const juce::Component& component, const juce::Component* root)
{
    juce::StringArray path;

    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
    {
        auto name = c->getComponentID();
        if (name.isEmpty())
            name = c->getName();
        if (name.isEmpty())
            name = className (*c);
        else
            name << " (" << className (*c) << ")";
        path.insert (0, name);

        if (c == root)
            break;
    }

    return path.joinIntoString (" > ");
}

//==============================================================================
void TextSweep::checkFit (const juce::String& text, const juce::Font& font, juce::Rectangle<int> area, int lines)
{
    if (text.trim().isEmpty() || area.isEmpty())
        return;

    juce::StringArray textLines;
    textLines.addLines (text);
    lines = juce::jmax (1, lines);

    float widest = 0.0f, total = 0.0f;
    for (const auto& line : textLines)
    {
        const auto width = font.getStringWidthFloat (line);
        widest = juce::jmax (widest, width);
        total += width;
    }

    constexpr float squeeze = 0.72f;
    const auto room = (float) area.getWidth() + 0.5f;
    const auto linesThatFit = juce::jmax (1, juce::jmin (lines, (int) std::floor ((float) area.getHeight() / (font.getHeight() * 0.95f))));
    // One line: the squeezed width. Several: the words may wrap over the lines that fit.
    const bool fits = lines == 1 || textLines.size() > 1 ? widest * squeeze <= room && textLines.size() <= linesThatFit
                                                         : total * squeeze <= room * (float) linesThatFit;

    // Wrapped over several lines, a word wider than a line is broken inside (a number split in two).
    if (fits && lines > 1 && textLines.size() == 1)
    {
        juce::StringArray words;
        words.addTokens (text, " ", {});
        for (const auto& word : words)
            if (font.getStringWidthFloat (word) * squeeze > room)
            {
                add (fitFails ? "cut" : "cut130", quoted (text), " breaks the word " + quoted (word) + " to wrap it into " + juce::String (area.getWidth()) + " px");
                return;
            }
    }

    if (fits)
        return;

    const auto needed = (lines == 1 || textLines.size() > 1 ? widest : total) * squeeze;
    add (fitFails ? "cut" : "cut130", quoted (text),
         " needs " + juce::String (juce::roundToInt (needed)) + " px at the 0.72 squeeze, has " + juce::String (area.getWidth())
             + " x " + juce::String (area.getHeight()) + " px (font " + juce::String (font.getHeight(), 1) + " px, "
             + juce::String (lines) + (lines == 1 ? " line)" : " lines)"));
}

void TextSweep::checkGlyphs (const juce::String& text, const juce::Font& font)
{
    if (const auto missingGlyphs = orvel::ui::findMissingGlyphs (font, text); missingGlyphs.isNotEmpty())
        add ("glyphs", quoted (text) + " has no glyph for " + quoted (missingGlyphs) + " in the font "
                           + quoted (font.getTypefaceName()));
}

bool TextSweep::paintedAnything (juce::Rectangle<int> area) const
{
    return paintedIn (image, area);
}

bool TextSweep::paintedIn (const juce::Image& picture, juce::Rectangle<int> area)
{
    const auto r = area.getIntersection (picture.getBounds());
    if (r.isEmpty())
        return false;
    const juce::Image::BitmapData pixels (picture, r.getX(), r.getY(), r.getWidth(), r.getHeight());
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            if (pixels.getPixelColour (x, y).getAlpha() != 0)
                return true;
    return false;
}

//==============================================================================
void TextSweep::noteText (const juce::String& text, juce::Rectangle<float> ink, juce::Component& owner, juce::Component& root)
{
    // What shows of it: the owner and each parent up to the root clip it.
    auto box = ink;
    for (auto* c = &owner; c != nullptr && c != &root; c = c->getParentComponent())
    {
        box = box.getIntersection (c->getLocalBounds().toFloat()) + c->getPosition().toFloat();
        if (c->getParentComponent() == nullptr)
            return;
    }
    box = box.getIntersection (root.getLocalBounds().toFloat());

    if (! box.isEmpty())
        placed.push_back ({ text, box, root.getLocalArea (&owner, owner.getLocalBounds()).toFloat(), &owner,
                            describe (owner, &root), overChildren, {} });
}

void TextSweep::checkOverlaps (juce::Component& root)
{
    const auto layerOf = [this, &root] (juce::Component* c) -> juce::Component*
    {
        for (; c != nullptr && c != &root; c = c->getParentComponent())
            if (c->getParentComponent() == layersUnder)
                return c;
        return nullptr;
    };
    const auto within = [] (juce::Component* inner, juce::Component* outer) { return inner == outer || outer->isParentOf (inner); };

    for (size_t i = 0; i < placed.size(); ++i)
    {
        const auto& a = placed[i];
        if (a.text.isEmpty())
            continue;

        for (size_t j = 0; j < placed.size(); ++j)
        {
            const auto& b = placed[j];
            if (i == j || (b.text.isNotEmpty() && j < i) || layerOf (a.owner) != layerOf (b.owner))
                continue;
            // A text inside a control is its own, and so is one drawn over it on purpose: in
            // paintOverChildren, or by a component laid over the whole control (a drop target).
            // The same text drawn twice in one place (a glow) is one.
            if (b.text.isEmpty() ? within (a.owner, b.owner) || (a.overChildren && a.owner->isParentOf (b.owner))
                                       || (! a.owner->isParentOf (b.owner) && a.ownerBox.contains (b.box))
                                 : (a.text == b.text && a.box == b.box))
                continue;

            const auto common = a.box.getIntersection (b.box);
            if (common.getWidth() < 1.0f || common.getHeight() < 1.0f)
                continue;
            if (b.picture.isValid() && ! paintedIn (b.picture, (common - b.ownerBox.getPosition()).toNearestInt()))
                continue;

            current = a.ownerName;
            add ("overlap", quoted (a.text) + " at " + a.box.toNearestInt().toString(),
                 b.text.isEmpty() ? " lies over the control " + b.ownerName + " at " + b.box.toNearestInt().toString()
                                  : " and " + quoted (b.text) + " at " + b.box.toNearestInt().toString() + " of " + b.ownerName
                                        + " cover each other");
        }
    }
    current.clear();
}

void TextSweep::visit (juce::Component& root, const juce::String& state)
{
    where = language + " | " + state;
    visitRoot = &root;
    placed.clear();
    visitComponent (root, root);
    checkOverlaps (root);
    visitRoot = nullptr;
    where.clear();
    current.clear();
}

void TextSweep::visitComponent (juce::Component& component, juce::Component& root)
{
    if (&component != &root && ! component.isVisible())
        return;

    if (component.getWidth() <= 0 || component.getHeight() <= 0)
        return;

    ++componentsVisited;
    current = describe (component, &root);
    auto& lookAndFeel = component.getLookAndFeel();

    auto* label = dynamic_cast<juce::Label*> (&component);
    const auto control = isControl (component) && (component.getParentComponent() == nullptr || ! isControl (*component.getParentComponent()));
    // Only these are read back (paintedAnything, a control's picture).
    const auto readBack = label != nullptr || control;
    if (readBack)
        image.clear (component.getLocalBounds());
    const auto placedBefore = placed.size();

    {
        SweepContext context (image, *this, &component, readBack);
        juce::Graphics g (context);
        g.reduceClipRegion (component.getLocalBounds());
        component.paint (g);
        overChildren = true; // a legend drawn over the children is meant to lie on them
        component.paintOverChildren (g);
        overChildren = false;
    }
    const auto drewTexts = placed.size() > placedBefore;

    // Controls take their place; a control inside another (a slider's text box) is part of it,
    // and one that paints nothing (a hit area over its parent's picture) hides nothing.
    if (control && paintedAnything (component.getLocalBounds()))
    {
        noteText ({}, component.getLocalBounds().toFloat(), component, root);
        // What it painted: it hides a text only where it paints (a graph's handle does not hide the legend under it).
        if (! placed.empty() && placed.back().owner == &component)
            placed.back().picture = image.getClippedImage (component.getLocalBounds().getIntersection (image.getBounds())).createCopy();
    }

    const auto literal = isLiteral (component);
    const auto shown = [literal] (const juce::String& text) { return literal ? text : orvel::ui::translate (text); };

    // The texts the look-and-feel draws for labels and buttons, measured as it draws them.
    if (label != nullptr && ! label->isBeingEdited())
    {
        const auto text = shown (label->getText());
        const auto scaled = lookAndFeel.getLabelFont (*label);
        const auto font = orvel::ui::makeFont (scaled.getHeight(), scaled.getStyleFlags());
        const auto area = label->getBorderSize().subtractedFrom (label->getLocalBounds());
        const int lines = juce::jmax (1, (int) std::floor ((float) area.getHeight() / (font.getHeight() * 1.15f)));

        if (! literal)
            checkFit (text, font, area, lines);
        checkGlyphs (text, font);
        // A label that paints nothing (one that only hosts an editor) shows no text.
        if (paintedAnything (component.getLocalBounds()))
            noteText (text, inkOf (text, font, area, orvel::ui::justificationForText (text, label->getJustificationType()), lines, 0.72f),
                      component, root);
    }
    else if (auto* textButton = dynamic_cast<juce::TextButton*> (&component);
             textButton != nullptr && ! flag (component, orvel::ui::properties::power)
             && ! flag (component, orvel::ui::properties::transparent))
    {
        const auto fxRow = flag (component, orvel::ui::properties::fxRow);
        const auto sourceRow = flag (component, orvel::ui::properties::sourceRow);
        const int w = component.getWidth(), h = component.getHeight();
        const int inset = textButton->getToggleState() || flag (component, orvel::ui::properties::primaryAction) ? 7 : 5;
        auto area = fxRow || sourceRow ? juce::Rectangle<int> (21, 0, juce::jmax (0, w - 26), h)
                                       : juce::Rectangle<int> (inset, 0, juce::jmax (0, w - 2 * inset), h);
        if (fxRow)
            area.removeFromRight (juce::jmin (31, area.getWidth()));

        const auto text = shown (textButton->getButtonText());
        // The look-and-feel draws a long text in a smaller font (down to 70 %)
        // before it squeezes it; that is not cut, but it is listed, as wording to shorten.
        const auto nominal = lookAndFeel.getTextButtonFont (*textButton, h);
        const auto font = orvel::ui::fontFittingWidth (nominal, text, area.getWidth(), 0.72f);

        if (! literal)
        {
            checkFit (text, font, area, 1);
            if (font.getHeight() < nominal.getHeight() - 0.05f)
                add ("shrunk", quoted (text) + " is drawn at " + juce::String (font.getHeight(), 1) + " px instead of "
                                   + juce::String (nominal.getHeight(), 1) + " px to fit " + juce::String (area.getWidth()) + " px");
        }
        checkGlyphs (text, font);
        // Where the look-and-feel would put it, unless the button draws its texts itself.
        const auto justification = fxRow || sourceRow ? juce::Justification::centredLeft : juce::Justification::centred;
        if (! drewTexts)
            noteText (text, inkOf (text, font, area, orvel::ui::justificationForText (text, justification), 1, 0.72f), component, root);
    }
    else if (auto* toggle = dynamic_cast<juce::ToggleButton*> (&component))
    {
        const float w = (float) component.getWidth();
        const float zone = juce::jmin (w - 1.0f, 24.0f);
        const juce::Rectangle<int> area ((int) (0.5f + zone + 2.0f), 0, juce::jmax (0, (int) (w - 1.0f - zone - 4.0f)),
                                         component.getHeight());
        const auto text = shown (toggle->getButtonText());
        const auto font = orvel::ui::makeFont (12.0f * orvel::ui::getTextScale(),
                                               toggle->getToggleState() ? juce::Font::bold : juce::Font::plain);
        if (! literal)
            checkFit (text, font, area, 1);
        checkGlyphs (text, font);
        noteText (text, inkOf (text, font, area, orvel::ui::justificationForText (text, juce::Justification::centredLeft), 1, 0.72f),
                  component, root);
    }

    // An accessible title the owner gave ("HOME editor page"); titles from
    // button and label texts are the texts checked above.
    static const juce::Identifier sourceTitle { "orvelSourceTitle" };
    if (const auto* title = component.getProperties().getVarPointer (sourceTitle); title != nullptr && ! literal)
    {
        current = describe (component, &root) + " accessibility title";
        orvel::ui::translate (title->toString());
    }

    // Tooltips, through the look-and-feel that shows them.
    if (auto* client = dynamic_cast<juce::TooltipClient*> (&component))
    {
        const auto tip = client->getTooltip();
        const auto subject = describe (component, &root) + " tooltip";
        // The same tooltip of the same component in the same language finds what it found before.
        if (tip.isNotEmpty() && tooltipsChecked.insert (language + "|" + subject + "|" + tip).second)
        {
            current = subject;
            const auto bounds = lookAndFeel.getTooltipBounds (tip, {}, { 0, 0, image.getWidth(), image.getHeight() });
            SweepContext context (image, *this, nullptr, false);
            {
                juce::Graphics g (context);
                lookAndFeel.drawTooltip (g, tip, bounds.getWidth(), bounds.getHeight());
            }

            // Right to left in "ar": the first word of an Arabic tooltip ends its
            // first line (glyphs are drawn from the left), not begins it.
            const auto translated = orvel::ui::translate (tip);
            const auto firstWord = translated.upToFirstOccurrenceOf (" ", false, false);

            if (orvel::ui::getEffectiveLanguage() == "ar" && orvel::ui::containsArabicScript (firstWord)
                && firstWord.length() < translated.trim().length() && ! context.glyphs.empty())
            {
                juce::Array<int> wordGlyphs;
                juce::Array<float> offsets;
                orvel::ui::makeFont (13.0f * orvel::ui::getTextScale(), juce::Font::plain).getGlyphPositions (firstWord, wordGlyphs, offsets);

                std::vector<int> line;
                const auto firstBaseline = std::min_element (context.glyphs.begin(), context.glyphs.end(),
                                                             [] (const auto& a, const auto& b) { return a.y < b.y; })->y;
                for (const auto& glyph : context.glyphs)
                    if (std::abs (glyph.y - firstBaseline) < 1.0f)
                        line.push_back (glyph.number);

                const auto n = (size_t) wordGlyphs.size();
                const auto matchesAt = [&] (size_t start)
                {
                    for (size_t i = 0; i < n; ++i)
                        if (line[start + i] != wordGlyphs[(int) i])
                            return false;
                    return true;
                };

                if (n > 0 && line.size() > n && matchesAt (0) && ! matchesAt (line.size() - n))
                    add ("rtl", "the tooltip " + quoted (translated) + " is laid out left to right");
            }
        }
    }

    // Combo items, as the popup menu would measure and draw them.
    if (auto* box = dynamic_cast<juce::ComboBox*> (&component))
    {
        current = describe (component, &root) + " item";
        const auto options = juce::PopupMenu::Options().withTargetComponent (box);

        for (juce::PopupMenu::MenuItemIterator items (*box->getRootMenu(), true); items.next();)
        {
            const auto& item = items.getItem();
            int width = 0, height = 0;
            if (item.text.isNotEmpty() && ! item.isSeparator)
                lookAndFeel.getIdealPopupMenuItemSizeWithOptions (item.text, false, 20, width, height, options);
        }

        if (box->getTextWhenNothingSelected().isNotEmpty())
            shown (box->getTextWhenNothingSelected());
    }

    // Placeholders of text editors.
    if (auto* editor = dynamic_cast<juce::TextEditor*> (&component))
    {
        current = describe (component, &root) + " placeholder";
        if (const auto* placeholder = editor->getProperties().getVarPointer (orvel::ui::properties::placeholder))
            orvel::ui::translate (placeholder->toString());
    }

    for (auto* child : component.getChildren())
        visitComponent (*child, root);
}
} // namespace orvel::test
