#pragma once
// Reads single frames from the compositor's screen-cast streams over PipeWire.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "base/error.hpp"
#include "base/image.hpp"

namespace velto::platform::gnome {

class FrameReader {
public:
    // Connects to the PipeWire daemon of the session, or to the remote a portal handed over (the
    // reader takes the descriptor). Fails with a displayable reason.
    static Sentence<FrameReader> connect(std::optional<int> remote_fd = std::nullopt);

    FrameReader(FrameReader&&) noexcept;
    FrameReader& operator=(FrameReader&&) noexcept;
    ~FrameReader();

    // Connects to the stream's node, takes the first complete frame and disconnects.
    Sentence<imaging::RgbaImage> read_frame(std::uint32_t node_id, std::chrono::milliseconds limit);

private:
    struct State;
    explicit FrameReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace velto::platform::gnome
