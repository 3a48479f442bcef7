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
// instead, for glyphs a bare juce::Font has no outline for.
struct SweepContext final : public juce::LowLevelGraphicsSoftwareRenderer
{
    SweepContext (const juce::Image& image, TextSweep& owner) : juce::LowLevelGraphicsSoftwareRenderer (image), sweep (owner) {}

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

    TextSweep& sweep;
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
            juce::Justification justification, int lines, float)
        {
            auto& sweep = *static_cast<TextSweep*> (context);
            if (sweep.where.isEmpty())
                return;
            sweep.checkFit (text, font, area, lines);
            sweep.checkGlyphs (text, font);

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

//==============================================================================
void TextSweep::visit (juce::Component& root, const juce::String& state)
{
    where = language + " | " + state;
    visitComponent (root, root);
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

    {
        SweepContext context (image, *this);
        juce::Graphics g (context);
        g.reduceClipRegion (component.getLocalBounds());
        component.paint (g);
        component.paintOverChildren (g);
    }

    const auto literal = isLiteral (component);
    const auto shown = [literal] (const juce::String& text) { return literal ? text : orvel::ui::translate (text); };

    // The texts the look-and-feel draws for labels and buttons, measured as it draws them.
    if (auto* label = dynamic_cast<juce::Label*> (&component); label != nullptr && ! label->isBeingEdited())
    {
        const auto text = shown (label->getText());
        const auto scaled = lookAndFeel.getLabelFont (*label);
        const auto font = orvel::ui::makeFont (scaled.getHeight(), scaled.getStyleFlags());
        const auto area = label->getBorderSize().subtractedFrom (label->getLocalBounds());
        const int lines = juce::jmax (1, (int) std::floor ((float) area.getHeight() / (font.getHeight() * 1.15f)));

        if (! literal)
            checkFit (text, font, area, lines);
        checkGlyphs (text, font);
    }
    else if (auto* textButton = dynamic_cast<juce::TextButton*> (&component);
             textButton != nullptr && ! flag (component, orvel::ui::properties::power)
             && ! flag (component, orvel::ui::properties::transparent))
    {
        const auto fxRow = flag (component, orvel::ui::properties::fxRow);
        const auto sourceRow = flag (component, orvel::ui::properties::sourceRow);
        const int w = component.getWidth(), h = component.getHeight();
        auto area = fxRow || sourceRow ? juce::Rectangle<int> (21, 0, juce::jmax (0, w - 26), h)
                                       : juce::Rectangle<int> (5, 0, juce::jmax (0, w - 10), h);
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
        if (const auto tip = client->getTooltip(); tip.isNotEmpty())
        {
            current = describe (component, &root) + " tooltip";
            const auto bounds = lookAndFeel.getTooltipBounds (tip, {}, { 0, 0, image.getWidth(), image.getHeight() });
            SweepContext context (image, *this);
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
