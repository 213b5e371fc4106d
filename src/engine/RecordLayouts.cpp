#include "engine/RecordLayouts.h"
