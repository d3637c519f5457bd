// A test of the low library that includes the library above it.
#include "high/high.h"
#include "low/testing/fake.h"
