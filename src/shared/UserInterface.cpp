#include "shared/UserInterface.h"
