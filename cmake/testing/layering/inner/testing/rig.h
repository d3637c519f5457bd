// Test support of the inner library: stands outside its layers and may include any of them.
#pragma once
#include "inner/top.h"
