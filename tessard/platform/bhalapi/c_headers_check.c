/* Compiles the four platform headers as C, the language of the gateway's own libraries and their other callers. */
#include <stddef.h>

#include "tessard/platform/atshared.h"
#include "tessard/platform/bhalapi.h"
#include "tessard/platform/msgapi.h"
#include "tessard/platform/vgputil.h"

_Static_assert(sizeof(bhal_pin_info) == BHAL_PIN_INFO_SIZE, "PIN record size");
_Static_assert(offsetof(bhal_pin_info, pin) == 24, "PIN offset");
_Static_assert(offsetof(bhal_pin_info, card_id) == 36, "identity offset");
_Static_assert(offsetof(bhal_pin_info, enable) == 68, "enable offset");
