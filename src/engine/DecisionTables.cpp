#include "engine/DecisionTables.h"
