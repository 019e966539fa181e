// Must not compile: the desktop layer knows its backend only through the interface.
#include "platform/linux/x11/backend.hpp"
