"""Fixtures of the corvad runtime tests: a server object that is always
stopped, and a check that the sanitizers reported nothing."""
import pytest

from corvad_server import CorvadServer


@pytest.fixture
def server(tmp_path):
    servers = []

    def make(**kw):
        s = CorvadServer(tmp_path / str(len(servers)), **kw)
        servers.append(s)
        return s

    yield make
    for s in servers:
        s.stop()
    for s in servers:
        reports = s.asan_reports()
        assert not reports, open(reports[0]).read()
