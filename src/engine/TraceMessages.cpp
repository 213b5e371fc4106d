#include "engine/TraceMessages.h"
