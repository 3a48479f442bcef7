/*
 * Shows the caret while the field itself has the keyboard focus and hides it otherwise, checking
 * at construction and at each focus change.
 */
#include "ui/widgets/TextField.h"

namespace orvel::ui
{
TextField::TextField()
{
    updateCaret();
}

void TextField::focusGained (FocusChangeType cause)
{
    updateCaret(); // before the framework places it
    juce::TextEditor::focusGained (cause);
}

void TextField::focusLost (FocusChangeType cause)
{
    juce::TextEditor::focusLost (cause);
    updateCaret();
}

void TextField::updateCaret()
{
    setCaretVisible (hasKeyboardFocus (false));
}
} // namespace orvel::ui
