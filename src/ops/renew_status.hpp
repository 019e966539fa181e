#pragma once

#include <cstdint>

namespace velto::ops {

// The result of checking the window's web session; travels to the event loop as one byte.
enum class RenewStatus : std::uint8_t { StillActive = 0, Renewed = 1, Kicked = 2 };

}  // namespace velto::ops
