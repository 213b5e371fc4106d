#include "shared/TextUtil.h"
