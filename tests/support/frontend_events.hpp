#pragma once
// Front-end events as short texts, so tests can compare what a window or hook posted.

#include <string>
#include <type_traits>
#include <variant>

#include "frontend/events.hpp"

namespace velto::testing {

inline std::string describe(const frontend::FrontendEvent& event) {
    namespace fe = frontend::event;
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, fe::LoadUrl>) return "LoadUrl " + e.url;
            if constexpr (std::is_same_v<T, fe::OpenExternal>) return "OpenExternal " + e.url;
            if constexpr (std::is_same_v<T, fe::PageLoaded>) return "PageLoaded " + e.url;
            if constexpr (std::is_same_v<T, fe::InstallUpdateRequested>) return "InstallUpdateRequested";
            if constexpr (std::is_same_v<T, fe::LogoutRequested>) return "LogoutRequested";
            if constexpr (std::is_same_v<T, fe::FullscreenChanged>)
                return std::string("FullscreenChanged ") + (e.fullscreen ? "1" : "0");
            return "other";
        },
        event);
}

}  // namespace velto::testing
