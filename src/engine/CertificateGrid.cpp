#include "engine/CertificateGrid.h"
