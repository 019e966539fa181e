// Must not compile: the front end posts its own events and never sees the app's loop.
#include "app/tray_loop.hpp"
