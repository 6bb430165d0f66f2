// must not build: option_is_not_a_number
#include "corvad/base/config.h"

int32_t fxp_number() { return option_int(option::ALLOW_FXP); }
