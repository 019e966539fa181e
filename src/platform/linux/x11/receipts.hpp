#pragma once
// Proof that the window taking our keys has read them. A window translates a key into a character when
// it reads the key, with the keymap as it is then; a keycode given another character before that is
// read as the new one. X has no acknowledgement of input, but a window manager's ping is one in effect:
// a window that lists _NET_WM_PING among its WM_PROTOCOLS answers it when its event loop reaches it,
// and its events come in the order the server sent them, so the answer to a ping sent after our keys
// says every one of them has been read. GTK's windows answer (and translate each key as they read it);
// a window that does not list the protocol cannot be asked, and the typing is kept to what needs no asking.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "platform/linux/x11/display.hpp"

namespace velto::platform::x11 {

enum class Receipt {
    confirmed,  // the window has read every key sent before the question
    cannot_ask  // no window takes the keys, or it does not answer pings
};

// How long a window may take to answer before the keys count as not read.
inline constexpr auto receipt_limit = std::chrono::seconds(10);

class Receipts {
public:
    // A connection of our own to the server of `typist`, where the answers arrive.
    static Sentence<Receipts> open(_XDisplay* typist);

    // Whether the window that takes the keys of `typist` now would answer.
    bool can_ask(_XDisplay* typist);

    // Asks that window to confirm that it has read every event `typist` has sent so far, and waits for
    // its answer. Fails with a sentence when it does not answer within `limit`.
    Sentence<Receipt> confirm(_XDisplay* typist, std::chrono::milliseconds limit = receipt_limit);

private:
    explicit Receipts(Connection own);
    // The window that answers for the one the keys go to, if it answers pings and belongs to the same
    // program.
    std::optional<unsigned long> receiver();

    Connection own_;
    std::uint32_t next_token_ = 0;
};

}  // namespace velto::platform::x11
