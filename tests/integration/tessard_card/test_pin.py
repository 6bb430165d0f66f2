"""Automatic entry of the board's stored PIN after the card's identification."""
import struct

import pytest

from conftest import IMEI, wait_for

BOARD = bytes(range(1, 25))
TAIL = b"\xaa\xbb\xcc"


def pin_record(pin, identity, enable):
    rec = BOARD + pin.encode().ljust(12, b"\0") + identity.encode().ljust(32, b"\0")
    rec += struct.pack("B", enable) + TAIL
    assert len(rec) == 72
    return rec


ENTRY_QELMAR = 'AT^CPIN="1234"'
ENTRY_OTHER = 'AT+CPIN="1234"'

# name, card, limit (None: unset), PIN answer lines, attempts answer, record
# (pin, identity, enable), entry answer final, expected entry, enable after
ROWS = [
    ("three_left_limit_three", "qelmar", "3", ["^CPIN: SIM PIN,3,10,3,10,3"], None,
     ("1234", IMEI, 1), "OK", ENTRY_QELMAR, 1),
    ("two_left_limit_three", "qelmar", "3", ["^CPIN: SIM PIN,2,10,2,10,3"], None,
     ("1234", IMEI, 1), "OK", None, 1),
    ("no_limit_one_left", "qelmar", None, ["^CPIN: SIM PIN,1,10,1,10,3"], None,
     ("1234", IMEI, 1), "OK", ENTRY_QELMAR, 1),
    ("puk_asked", "qelmar", None, ["^CPIN: SIM PUK,10,10,0,10,3"], None,
     ("1234", IMEI, 1), "OK", None, 1),
    ("disabled", "qelmar", None, ["^CPIN: SIM PIN,3,10,3,10,3"], None,
     ("1234", IMEI, 0), "OK", None, 0),
    ("other_card", "qelmar", None, ["^CPIN: SIM PIN,3,10,3,10,3"], None,
     ("1234", "359999999999999", 1), "OK", None, 1),
    ("refused", "qelmar", None, ["^CPIN: SIM PIN,3,10,3,10,3"], None,
     ("1234", IMEI, 1), "+CME ERROR: 16", ENTRY_QELMAR, 0),
    ("pin_not_digits", "qelmar", None, ["^CPIN: SIM PIN,3,10,3,10,3"], None,
     ('12"\r', IMEI, 1), "OK", None, 0),
    ("zte_attempts_left", "zte", "9", ["+CPIN: SIM PIN"], ["+ZPINPUK: 3,10"],
     ("1234", IMEI, 1), "OK", ENTRY_OTHER, 1),
    ("zte_no_attempts", "zte", None, ["+CPIN: SIM PIN"], ["+ZPINPUK: 0,10"],
     ("1234", IMEI, 1), "OK", None, 1),
]


@pytest.fixture(scope="module")
def gateways(module_gateway):
    """All rows' daemons start together, each with its own root and queues."""
    made = {}
    for name, card, limit, pin_answer, attempts, rec, final, _, _ in ROWS:
        gw = module_gateway(card)
        if limit is not None:
            gw.write("/var/nvram", "auto_validate_times=%s\n" % limit)
        with open(gw.path("/var/pininfo"), "wb") as f:
            f.write(pin_record(*rec))
        if card == "qelmar":
            gw.card.answer("AT^CPIN?", pin_answer)
            gw.card.answer(ENTRY_QELMAR, [], final)
        else:
            gw.card.answer("AT+CPIN?", pin_answer)
            gw.card.answer("AT+ZPINPUK=?", attempts)
            gw.card.answer(ENTRY_OTHER, [], final)
        gw.start()
        made[name] = gw
    for gw in made.values():
        # The set-up is over once umts_state.txt says 1.
        assert gw.wait_file("/var/umts_state.txt", "1\n", timeout=15)
    return made


@pytest.mark.parametrize("row", ROWS, ids=[r[0] for r in ROWS])
def test_automatic_pin_entry(gateways, row):
    name, card, _, _, _, rec, _, entry, enable_after = row
    gw = gateways[name]
    seen = gw.card.seen()
    entries = [c for c in seen if c.startswith("AT^CPIN=") or c.startswith("AT+CPIN=")]
    assert entries == ([entry] if entry else [])
    query = "AT^CPIN?" if card == "qelmar" else "AT+CPIN?"
    # Enabled records of the card asked the card; the others sent nothing.
    assert (query in seen) == (rec[2] == 1 and rec[1] == IMEI)
    with open(gw.path("/var/pininfo"), "rb") as f:
        stored = f.read()
    assert stored == pin_record(rec[0], rec[1], enable_after)
