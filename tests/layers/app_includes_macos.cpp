// Must not compile: the tray loop is the same on every system and sees no macOS piece.
#include "platform/macos/applescript.hpp"
