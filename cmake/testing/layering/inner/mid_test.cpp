// A test of the middle layer that includes the layer above it; the test support may.
#include "inner/mid.h"
#include "inner/testing/rig.h"
#include "inner/top.h"
