// A test of the top layer, with the library's test support.
#include "inner/testing/rig.h"
#include "inner/top.h"
