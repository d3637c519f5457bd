// A test of the high library: its own library, the one below and that one's test support.
#include "high/high.h"
#include "low/testing/fake.h"
