#include "engine/RunFiles.h"
