// Must not compile: images know nothing of the model they are prepared for.
#include "agent/model_image.hpp"
