// Reaches up to the inner layer above its own.
#include "inner/low/low.h"

#include "inner/mid.h"
