#pragma once
// Desktop access is checked by the desktop backend right before the first action that needs it;
// at start-up there is nothing to ask, only to say so.

namespace velto::permissions {

// Only logs: nothing is asked up front, each check runs right before the first action that needs it.
void maybe_request_permissions();

}  // namespace velto::permissions
