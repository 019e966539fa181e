#pragma once
// Reads frames from the compositor's screen-cast streams over PipeWire. A stream, once asked for, stays
// connected for the life of the reader, and PipeWire's thread (one for the process) keeps the newest
// frame: the compositor sends frames only when the screen changes, so the newest one is what the screen
// shows.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "base/error.hpp"
#include "imaging/image.hpp"

namespace velto::platform::gnome {

class FrameReader {
public:
    // Connects to the PipeWire daemon of the session, or to the remote a portal handed over (the
    // reader takes the descriptor). Fails with a displayable reason.
    static Sentence<FrameReader> connect(std::optional<int> remote_fd = std::nullopt);

    FrameReader(FrameReader&&) noexcept;
    FrameReader& operator=(FrameReader&&) noexcept;
    ~FrameReader();

    // The newest frame of the stream's node; the first time, waits for the stream's first frame.
    Sentence<imaging::RgbaImage> read_frame(std::uint32_t node_id, std::chrono::milliseconds limit);

private:
    struct State;
    explicit FrameReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace velto::platform::gnome
