#pragma once
// The enabled switch (the tray's pause switch), kept in enabled.json as {"enabled":<boolean>}.

#include <string_view>

#include "base/error.hpp"

namespace velto::settings {

struct Settings {
    bool enabled = true;
    // On unless enabled.json says "enabled": false; a missing, empty or broken file counts as on.
    static bool load();
};

// The switch as the text of enabled.json gives it: off only for a JSON object whose "enabled" is false.
bool enabled_from_text(std::string_view text);

// Writes {"enabled":true} or {"enabled":false} through the private-file writer.
Result<void> save(bool enabled);

// Writes the switch when enabled.json, read by the rules of load, says otherwise: a switch that could
// not be written when it was flipped (a full disk) reaches the file at the next call that can write
// it. Whether it wrote.
Result<bool> save_if_unsaved(bool enabled);

}  // namespace velto::settings
