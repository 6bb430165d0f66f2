/* libbhalapi: the gateway platform's board calls (stored PIN record, monitor wake-up). */
#ifndef TESSARD_PLATFORM_BHALAPI_H
#define TESSARD_PLATFORM_BHALAPI_H

#ifdef __cplusplus
extern "C" {
#endif

/* The board's stored PIN record, 72 bytes.  The daemon uses `pin`, `card_id`
 * and `enable`; the other bytes belong to the board and are written back
 * unchanged. */
typedef struct bhal_pin_info {
    unsigned char board[24];   /* 0: board data */
    char pin[12];              /* 24: the stored PIN, zero-terminated */
    char card_id[32];          /* 36: identity of the card the PIN belongs to */
    unsigned char enable;      /* 68: 1 = enter the PIN once at the next card start */
    unsigned char board_tail[3];
} bhal_pin_info;

#define BHAL_PIN_INFO_SIZE 72

/* Fills `info` from /var/pininfo (the 72 bytes raw).  No stored record reads
 * as all zeros.  0 on success, -1 when the record cannot be read or has
 * another size. */
int BSP_BHAL_GetPinInfo(bhal_pin_info *info);

/* Stores `info` in /var/pininfo (replaced whole).  0 or -1. */
int BSP_BHAL_SetPinInfo(const bhal_pin_info *info);

/* Wakes the board's monitor.  Our stand-in appends the line "wakeup" to
 * /var/bhal_monitor_wakeups so tests can count the wake-ups.  0 or -1. */
int BSP_SYS_WakeupMonitorTask(void);

#ifdef __cplusplus
}
#endif

#endif
