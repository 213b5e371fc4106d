#include "platform/sys/SystemInfo.h"
