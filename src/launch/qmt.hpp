#pragma once
// Name tests for the QMT trading client, whose windows and processes carry many different names.

#include <string_view>

namespace velto::qmt {

// A window title that belongs to the trading client (and not to a script or shell talking to it).
bool looks_like_qmt_title(std::string_view title);

// A process or executable name (a path is allowed) that belongs to the trading client.
bool looks_like_qmt_process(std::string_view name);

}  // namespace velto::qmt
