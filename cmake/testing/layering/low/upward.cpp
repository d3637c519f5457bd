// Reaches up to the library above it.
#include "low/low.h"

#include "high/high.h"
