// The middle layer: uses low.
#pragma once
#include "inner/low/low.h"
