"""Automatic entry of the board's stored PIN after the card's identification."""
import struct

import pytest

from conftest import IMEI, answer, commands

BOARD = bytes(range(1, 25))
TAIL = b"\xaa\xbb\xcc"


def pin_record(pin, identity, enable):
    rec = BOARD + pin.encode().ljust(12, b"\0") + identity.encode().ljust(32, b"\0")
    rec += struct.pack("B", enable) + TAIL
    assert len(rec) == 72
    return rec


QELMAR = 'AT^CPIN="1234"'
OTHER = 'AT+CPIN="1234"'
PUK = ("AT^CPIN?", "^CPIN: SIM PUK,10,10,0,10,3", "OK")
NO_ANSWER = ("AT^CPIN?", "ERROR")

# name, card kind, card PIN and tries (None: no PIN asked), extra rule,
# auto_validate_times (None: unset), stored record, PIN queries sent, entry
# expected, enable after
ROWS = [
    ("three_left_limit_three", "qelmar", ("1234", 3), None, "3", ("1234", IMEI, 1), 1, QELMAR, 1),
    ("two_left_limit_three", "qelmar", ("1234", 2), None, "3", ("1234", IMEI, 1), 1, None, 1),
    ("no_limit_one_left", "qelmar", ("1234", 1), None, None, ("1234", IMEI, 1), 1, QELMAR, 1),
    ("empty_limit", "qelmar", ("1234", 1), None, "", ("1234", IMEI, 1), 1, QELMAR, 1),
    ("puk_asked", "qelmar", None, PUK, None, ("1234", IMEI, 1), 1, None, 1),
    ("no_pin_asked", "qelmar", None, None, None, ("1234", IMEI, 1), 1, None, 1),
    # An unanswered query is asked three times, then nothing is entered.
    ("query_unanswered", "qelmar", ("1234", 3), NO_ANSWER, None, ("1234", IMEI, 1), 3, None, 1),
    ("disabled", "qelmar", ("1234", 3), None, None, ("1234", IMEI, 0), 0, None, 0),
    ("other_card", "qelmar", ("1234", 3), None, None, ("1234", "359999999999999", 1), 0, None,
     1),
    ("no_identity", "qelmar", ("1234", 3), None, None, ("1234", "", 1), 0, None, 1),
    ("refused", "qelmar", ("4321", 3), None, None, ("1234", IMEI, 1), 1, QELMAR, 0),
    ("pin_not_digits", "qelmar", ("1234", 3), None, None, ('12"\r', IMEI, 1), 1, None, 0),
    ("zte_attempts_left", "zte-mf", ("1234", 3), None, "9", ("1234", IMEI, 1), 1, OTHER, 1),
    ("zte_no_attempts", "zte-mf", ("1234", 0), None, None, ("1234", IMEI, 1), 1, None, 1),
    ("zte_model_2_attempts", "zte-hspa", ("1234", 2), None, None, ("1234", IMEI, 1), 1, OTHER,
     1),
]

# The attempts query of cards other than Qelmar cards, by kind.
ATTEMPTS = {"zte-mf": "AT+ZPINPUK=?", "zte-hspa": "AT+PNNM?"}


@pytest.fixture(scope="module")
def rigs(module_rigs):
    """All rows' daemons start together, each with its own root, card and queues."""
    made = {}
    for name, kind, pin, rule, limit, rec, _, _, _ in ROWS:
        rig = module_rigs()
        if limit is not None:
            rig.write("/var/nvram", "auto_validate_times=%s\n" % limit)
        rig.write("/var/pininfo", pin_record(*rec))
        rig.start_card(kind)
        if pin:
            rig.card("pin on %s %d" % pin)
        if rule:
            answer(rig, *rule)
        rig.start_daemon()
        made[name] = rig
    for rig in made.values():
        # The set-up is over once umts_state.txt says 1.
        rig.wait_text("/var/umts_state.txt", "1\n", timeout=20)
    return made


@pytest.mark.parametrize("row", ROWS, ids=[r[0] for r in ROWS])
def test_automatic_pin_entry(rigs, row):
    name, kind, pin, _, _, rec, queries, entry, enable_after = row
    rig = rigs[name]
    seen = commands(rig)
    entries = [c for c in seen if c.startswith("AT^CPIN=") or c.startswith("AT+CPIN=")]
    assert entries == ([entry] if entry else [])
    query = "AT^CPIN?" if kind == "qelmar" else "AT+CPIN?"
    # Only an enabled record of this card asks the card.
    assert seen.count(query) == queries
    # Other cards ask for the attempts left with their model's command.
    asked = [c for c in ATTEMPTS.values() if c in seen]
    assert asked == ([ATTEMPTS[kind]] if kind in ATTEMPTS and pin else [])
    with open(rig.path("/var/pininfo"), "rb") as f:
        assert f.read() == pin_record(rec[0], rec[1], enable_after)
    if entry and enable_after:
        assert rig.card("status").endswith("pin=off service=ready")
