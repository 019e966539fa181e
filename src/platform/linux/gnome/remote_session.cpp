#include "platform/linux/gnome/remote_session.hpp"

#include <algorithm>
#include <thread>

namespace velto::platform::gnome {

namespace {

// How long applications get to bind a keyboard and pointer that are new to the seat.
constexpr auto seat_settle = std::chrono::milliseconds(200);
constexpr auto seat_limit = std::chrono::seconds(2);

}  // namespace

ClipboardContent with_both_utf8_names(ClipboardContent content) {
    constexpr std::string_view names[] = {"text/plain;charset=utf-8", "UTF8_STRING"};
    const auto find = [&](std::string_view name) {
        return std::find_if(content.by_type.begin(), content.by_type.end(),
                            [&](const auto& entry) { return entry.first == name; });
    };
    for (int i = 0; i < 2; ++i) {
        const auto have = find(names[i]);
        if (have != content.by_type.end() && find(names[1 - i]) == content.by_type.end()) {
            content.by_type.emplace_back(std::string(names[1 - i]), have->second);
            break;
        }
    }
    return content;
}

std::vector<std::string> clipboard_types_to_read(const std::vector<std::string>& offered, std::size_t limit) {
    constexpr std::string_view text_types[] = {
        "text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "STRING", "TEXT", "COMPOUND_TEXT"};
    const auto is_text = [&](const std::string& type) {
        return std::find(std::begin(text_types), std::end(text_types), type) != std::end(text_types);
    };
    std::vector<std::string> read;
    for (bool text : {true, false})
        for (const auto& type : offered)
            if (is_text(type) == text && read.size() < limit) read.push_back(type);
    return read;
}

Sentence<void> HeldInputs::change(Kind kind, std::uint32_t code, bool pressed,
                                  const std::function<Sentence<void>()>& send) {
    auto& held = of(kind);
    if (pressed) held.push_back(code);
    auto sent = send();
    if (!pressed)
        if (auto it = std::find(held.rbegin(), held.rend(), code); it != held.rend()) held.erase(std::next(it).base());
    return sent;
}

void HeldInputs::release_all(const std::function<void(Kind, std::uint32_t)>& release) {
    for (Kind kind : {Kind::Button, Kind::Keysym, Kind::Keycode}) {
        auto& held = of(kind);
        for (auto it = held.rbegin(); it != held.rend(); ++it) release(kind, *it);
        held.clear();
    }
}

std::vector<std::uint32_t>& HeldInputs::of(Kind kind) {
    switch (kind) {
        case Kind::Button:
            return buttons_;
        case Kind::Keysym:
            return keysyms_;
        case Kind::Keycode:
            break;
    }
    return keycodes_;
}

const LayoutKeys* SessionSeat::layout_keys() {
    if (!read_) {
        read_ = true;
        if (watch)
            if (auto keymap = watch->keymap(std::chrono::seconds(1))) layout_ = LayoutKeys::from_keymap_text(*keymap);
    }
    return layout_ ? &*layout_ : nullptr;
}

Sentence<void> settle_new_devices(RemoteSession& session, std::optional<SeatWatch>& seat) {
    if (seat && seat->wait_complete(std::chrono::milliseconds(0)) && !seat->saw_missing()) return {};
    if (auto down = session.key(desktop::keys::shift_l, true); !down) return down;
    if (auto up = session.key(desktop::keys::shift_l, false); !up) return up;
    if (auto nudge = session.move_by(1, 0); !nudge) return nudge;
    if (auto back = session.move_by(-1, 0); !back) return back;
    if (seat) seat->wait_complete(seat_limit);
    std::this_thread::sleep_for(seat_settle);
    if (seat) seat->sync();
    return {};
}

}  // namespace velto::platform::gnome
