#include "state/settings.hpp"

#include "base/files.hpp"
#include "base/json.hpp"
#include "state/local_files.hpp"
#include "state/paths.hpp"

namespace velto::settings {

bool Settings::load() {
    auto path = paths::enabled_file_path();
    if (!path) return true;
    auto text = state::read_own_file(*path, "启用开关文件");
    if (!text) return true;
    return enabled_from_text(*text);
}

bool enabled_from_text(std::string_view text) {
    auto document = json::parse_strict(text);
    if (!document) return true;
    auto enabled = json::optional_bool(*document, "enabled");
    if (!enabled || !enabled->has_value()) return true;
    return **enabled;
}

Result<void> save(bool enabled) {
    auto path = paths::enabled_file_path();
    if (!path) return fail(path.error());
    json::OrderedJson object;
    object["enabled"] = enabled;
    return files::write_private_file(*path, json::dump_compact(object));
}

Result<bool> save_if_unsaved(bool enabled) {
    if (Settings::load() == enabled) return false;
    if (auto saved = save(enabled); !saved) return fail(saved.error());
    return true;
}

}  // namespace velto::settings
