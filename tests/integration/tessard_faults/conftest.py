"""Fixtures of the card-failure tests: the harness rig and a card that is up.
They run apart from the core tests: a hundred unplug cycles take minutes."""
import pytest

from tessard_harness import tessard_rig  # noqa: F401  (the fixture)


@pytest.fixture
def up(tessard_rig):
    """The daemon running with a Qelmar card that has finished its set-up."""
    rig = tessard_rig
    rig.start_card("qelmar")
    rig.start_daemon()
    rig.wait_text("/var/umts_state.txt", "1\n")
    return rig
