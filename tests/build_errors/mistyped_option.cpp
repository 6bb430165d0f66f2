// must not build: XFER_BUFSZ
#include "corvad/base/config.h"

int32_t block() { return option_int(option::XFER_BUFSZ); }
