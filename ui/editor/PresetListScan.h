#pragma once

class OrvelAudioProcessorEditor;
class OrvelPresetManager;

namespace orvel::ui
{
// The editor's preset list refresh with the library read on the manager's
// worker: the toolbar's status, the browser's filters and its list follow each
// batch of headers as it arrives, and the message thread never waits for them.
// A closed editor is left alone.
void beginPresetListScan (OrvelAudioProcessorEditor& editor, OrvelPresetManager& manager);
} // namespace orvel::ui
