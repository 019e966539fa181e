// Must not compile: the base layer sees nothing of ours above it.
#include "state/paths.hpp"
