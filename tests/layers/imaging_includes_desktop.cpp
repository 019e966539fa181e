// Must not compile: images know nothing of the desktop that captures them.
#include "desktop/backend.hpp"
