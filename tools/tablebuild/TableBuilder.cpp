#include "tablebuild/TableBuilder.h"
