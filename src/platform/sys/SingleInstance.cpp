#include "platform/sys/SingleInstance.h"
