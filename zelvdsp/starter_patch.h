// The patch a new engine starts with.
#pragma once

#include "zelvdsp/matrix.h"

namespace zelv {

// The sine at (0, 1) into the amplifier at (1, 0), gain 0.06, into the output at (2, 0). Only the
// left output sounds: Out's mono setting defaults to stereo and only its first input is fed. Not
// synced.
void place_starter_patch(Matrix& matrix);

}  // namespace zelv
