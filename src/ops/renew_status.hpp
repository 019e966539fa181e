#pragma once

namespace velto::ops {

// The result of checking the window's web session.
enum class RenewStatus { StillActive, Renewed, Kicked };

}  // namespace velto::ops
