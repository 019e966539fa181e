// Must not compile: the base layer does not see the image layer built on it.
#include "imaging/image.hpp"
