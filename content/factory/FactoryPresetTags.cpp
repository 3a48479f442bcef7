/*
 * Fills the browser fields of a preset record from two constant tables. The category picks a row
 * that sets the general description, then the preset's name may pick a second row that refines it.
 * The order matters: the name row overrides single fields and extends the tags the type row
 * assigned. A record that matches neither table stays as it was.
 */
#include "content/OrvelPresetManager.h"

// Browser fields of a built-in preset: first by its type, then by a few per-name
// exceptions. The rescan calls this once on a fresh record.

void OrvelPresetManager::PresetInfo::applyFactoryTags()
{
    struct TypeRow
    {
        const char* key;
        const char* character;
        const char* genre;
        const char* tags;
        int brightness, motion, cpu; // -1 keeps the field
    };
    // Keys must be lower case, because the category is lowered before the comparison.
    static constexpr TypeRow typeRows[] {
        { "init", "Neutral", "Utility", "init clean default", -1, 0, 5 },
        { "bass", "Warm", "Electronic", "bass low mono punch", 38, 28, 36 },
        { "lead", "Bright", "Electronic", "lead wide performance", 72, 55, 46 },
        { "pad", "Wide", "Ambient", "pad stereo evolving", 56, 62, 56 },
        { "keys", "Bright", "Electronic", "keys glass metallic", 68, 44, 42 },
        { "pluck", "Organic", "Electronic", "pluck transient resonant", 60, 34, 38 },
        { "brass", "Warm", "Cinematic", "brass analog warm", 48, 30, 40 },
        { "sequence", "Motion", "Electronic", "sequence rhythmic movement", 62, 82, 52 },
        { "performance", "Expressive", "Electronic", "performance macro aftertouch expressive", 60, 66, 48 },
        { "atmosphere", "Dark", "Cinematic", "atmosphere texture evolving cinematic", 42, 76, 62 },
    };

    struct NameRow
    {
        const char* name;
        const char* character; // null keeps the field
        const char* genre;
        const char* tagSuffix;
        int brightness, motion, cpu;
        bool mpe;
    };
    static constexpr NameRow nameRows[] {
        { "Dark Reactor Pad", "Dark", "Cinematic", " reactor slow", 34, 72, -1, false },
        { "Metal Keys", "Metallic", nullptr, " fm ringmod", 82, -1, -1, false },
        { "Glass Motion", "Glassy", "Ambient", " shimmer morph", 84, 68, -1, false },
        { "Nuclear Atmosphere", "Dark", "Cinematic", " nuclear noise dual-filter", 32, 84, 68, false },
        { "Wide Chorus Heaven", "Wide", "Ambient", " chorus reverb lush", 64, -1, -1, false },
        { "Tape Space Bass", "Dark", nullptr, " tape delay driven", 38, -1, -1, false },
        { "Durer Ovavori", "Motion", nullptr, " phaser sync", -1, 86, -1, false },
        { "Cathedral Glass", "Glassy", "Ambient", " cathedral reverb shimmer", 80, -1, -1, false },
        { "Pressure Sweep", "Expressive", nullptr, " pressure modwheel mpe", -1, -1, -1, true },
    };

    // Zero is a real value here, so the init row does set motion to 0 while its brightness of -1
    // leaves that field alone.
    auto setIfGiven = [] (int32_t& field, int value) {
        if (value >= 0)
            field = value;
    };

    const auto key = category.toLowerCase();
    for (const auto& row : typeRows)
    {
        if (key == row.key)
        {
            character = row.character;
            genre = row.genre;
            tags = row.tags;
            setIfGiven (brightness, row.brightness);
            setIfGiven (motion, row.motion);
            setIfGiven (cpu, row.cpu);
            break;
        }
    }

    for (const auto& row : nameRows)
    {
        // Unlike the category, the name must match in letter case too.
        if (name == row.name)
        {
            if (row.character != nullptr)
                character = row.character;
            if (row.genre != nullptr)
                genre = row.genre;
            // The suffix begins with a space so it joins the existing list. For Metal Keys in
            // category keys the tags become "keys glass metallic fm ringmod", brightness goes from
            // 68 to 82, and motion stays 44.
            tags += row.tagSuffix;
            setIfGiven (brightness, row.brightness);
            setIfGiven (motion, row.motion);
            setIfGiven (cpu, row.cpu);
            // A row can only switch the flag on; false leaves the record's own setting.
            if (row.mpe)
                mpe = true;
            break;
        }
    }
}
