#include "platform/sys/FileNames.h"
