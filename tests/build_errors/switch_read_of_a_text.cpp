// must not build: option_is_not_a_switch
#include "corvad/base/config.h"

bool greeting_on() { return option_on(option::HELLO_STRING); }
