#pragma once

#include <cstdint>

namespace velto::ops {

// The result of checking the window's web session. A Hand the Hub has taken offline is not a status
// but an error of kind Kicked.
enum class RenewStatus : std::uint8_t { StillActive = 0, Renewed = 1 };

}  // namespace velto::ops
