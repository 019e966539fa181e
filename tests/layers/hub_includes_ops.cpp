// Must not compile: the Hub client knows nothing of the flows that use it.
#include "ops/sync.hpp"
