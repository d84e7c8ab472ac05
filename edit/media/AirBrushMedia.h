// The air brush: a RootMedia that scatters its dabs, the more the lighter
// the pressure. Declared with the media protocol in RootMedia.h.
#pragma once

#include "edit/media/RootMedia.h"
