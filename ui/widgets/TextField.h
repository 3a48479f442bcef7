#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvel::ui
{
// A text editor whose caret exists only while it has the keyboard focus. The
// framework's caret keeps a blink timer running for the editor's whole life,
// focused or not (it only hides itself): a dozen idle fields would wake the
// process about 30 times a second. The caret is shown only with the focus
// anyway, so what the user sees does not change (a read-only field has no caret
// at all). Message thread only.
class TextField : public juce::TextEditor
{
public:
    TextField();

protected:
    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;

private:
    void updateCaret();
};
} // namespace orvel::ui
