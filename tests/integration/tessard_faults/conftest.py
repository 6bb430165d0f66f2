"""Fixtures of the card-failure tests: the harness rig and a card that is up.
They run apart from the core tests: a hundred unplug cycles take minutes."""
import pytest

from tessard_harness import qelmar_up, tessard_rig  # noqa: F401  (the fixtures)


@pytest.fixture
def up(qelmar_up):
    return qelmar_up
