#pragma once
// How the window's page gets typed text. GTK picks its X Input Method module by the locale (Chinese,
// Japanese, Korean and Thai) when nothing else is asked for; that module gives the web view's area a
// window of its own on the X server, into which the engine's non-composited drawing no longer reaches:
// a clicked field takes the keys but nothing it shows is painted again (no caret, no typed text) until
// another page loads. Without an input method server behind it the module only composes keys as GTK's
// own context does, so that one is asked for instead; with a server, the view draws composited.

#include <optional>
#include <string_view>

namespace velto::frontend {

struct TextInputFacts {
    std::string_view module;     // the input module GTK would give a text field ("xim", "ibus", ...)
    bool module_forced = false;  // the person chose it (GTK_IM_MODULE), so it cannot be replaced
    bool xim_server = false;     // an X Input Method server runs on the display
};

struct TextInputPlan {
    bool use_gtk_module = false;   // ask GTK for its own input context in place of the module
    bool composited_view = false;  // the web view draws composited (a larger web process)
    bool operator==(const TextInputPlan&) const = default;
};

inline constexpr std::string_view xim_module = "xim";
inline constexpr std::string_view gtk_own_module = "gtk-im-context-simple";

TextInputPlan plan_text_input(const TextInputFacts& facts);

// The server that XMODIFIERS ("@im=NAME", among other modifiers) asks Xlib for; none when it names no
// server or "none".
std::optional<std::string_view> xim_server_name(std::string_view xmodifiers);

}  // namespace velto::frontend
