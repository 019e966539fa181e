#pragma once
// The keys-and-buttons half of a desktop session, the same on every Linux desktop: the platform's input
// device made on the session's connection at first need (a capture-only session makes none), and the
// calls handed to it.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <thread>

#include "base/text.hpp"
#include "desktop/backend.hpp"

namespace velto::platform {

template <class Connection, class Input>
class InputSession : public desktop::Session {
public:
    Sentence<void> click(desktop::MouseButton button, std::uint32_t count) final {
        auto input = this->input();
        if (!input) return std::unexpected(input.error());
        for (std::uint32_t i = 0; i < std::max<std::uint32_t>(count, 1); ++i) {
            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(60));
            if (auto clicked = (*input)->click(button); !clicked) return clicked;
        }
        return {};
    }

    Sentence<void> scroll(std::int32_t down, std::int32_t right) final {
        auto input = this->input();
        if (!input) return std::unexpected(input.error());
        return (*input)->scroll(down, right);
    }

    Sentence<void> press_key(desktop::keys::Keysym key) final {
        auto input = this->input();
        if (!input) return std::unexpected(input.error());
        return (*input)->press_key(key);
    }

    Sentence<void> release_key(desktop::keys::Keysym key) final {
        auto input = this->input();
        if (!input) return std::unexpected(input.error());
        return (*input)->release_key(key);
    }

    Sentence<void> tap_key(desktop::keys::Keysym key) final {
        auto input = this->input();
        if (!input) return std::unexpected(input.error());
        return (*input)->tap(key);
    }

    Sentence<void> type_text(std::string_view text, const desktop::Interrupt& interrupt) final {
        auto input = this->input();
        if (!input) return std::unexpected(input.error());
        return (*input)->type_text(text::decode(text), interrupt);
    }

protected:
    explicit InputSession(Sentence<Connection> connection) : connection_(std::move(connection)) {}

    Sentence<Input*> input() {
        if (!connection_) return std::unexpected(connection_.error());
        if (!input_) {
            auto opened = Input::open(*connection_);
            if (!opened) return std::unexpected(opened.error());
            input_.emplace(std::move(*opened));
        }
        return &*input_;
    }

    // Declared in this order so that the device, which releases what it holds, goes first.
    Sentence<Connection> connection_;
    std::optional<Input> input_;
};

}  // namespace velto::platform
