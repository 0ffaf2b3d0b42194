#pragma once

// The volumes moved to the platform layer, where both systems have theirs.
#include "platform/Volumes.h"
