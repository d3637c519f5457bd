// A test of the top layer, with the library's test support.
#include "inner/top.h"
#include "inner/testing/rig.h"
