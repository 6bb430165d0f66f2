// Answering an incoming call on the voice program's request, with the outcome in /var/voice/cmdResult.
#pragma once

// Answers the call; the main loop runs it after the call-answer signal.
void at_ata_handle();
// Sends "ATA": 0 when the card answered "OK", else -1; the outcome goes to
// the result file either way.
int ats_set_ata(int *err);
// Writes `text` ("OK" or "ERROR", no line end) to /var/voice/cmdResult.
int ats_report_ata_result(const char *text);
