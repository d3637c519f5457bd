// In a folder that no inner layer names.
#pragma once
#include "inner/mid.h"
