#include "engine/TableFile.h"
