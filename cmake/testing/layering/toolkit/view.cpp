// May see high only through its interface header.
#include "high/interface.h"

#include "high/high.h"
