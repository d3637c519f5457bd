// The top layer: uses mid, and low through it.
#pragma once
#include "inner/low/low.h"
#include "inner/mid.h"
