"""Fixtures of the corvad runtime tests: servers that are always stopped and
checked for sanitizer reports."""
import pytest

import corvad_server


@pytest.fixture
def server(tmp_path):
    yield from corvad_server.server_factory(tmp_path)
