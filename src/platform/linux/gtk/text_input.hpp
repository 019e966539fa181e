#pragma once
// Settles, once per process and before the first web view, which input context the window's page
// gets (see frontend/text_input_plan.hpp); GTK must be initialised.

namespace velto::gtk {

// Whether web views must draw composited for the input method in use.
bool prepare_text_input();

}  // namespace velto::gtk
