#pragma once

namespace velto::ops {

// How a sync cycle that ran ended: the Hand stays online, or the Hub has taken it offline.
enum class SyncOutcome { Continued, Kicked };

}  // namespace velto::ops
