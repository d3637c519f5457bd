// Above low: may include it.
#pragma once
#include "low/low.h"
