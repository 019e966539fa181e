// Must not compile: the app's loop and worker are tested without a display.
#include "platform/linux/gtk/indicator.hpp"
