#include "shared/ScriptedUserInterface.h"
