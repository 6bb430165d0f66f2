"""Fixtures of the login and file-command tests: servers that are always
stopped and checked for sanitizer reports, and fresh home directories."""
import os
import shutil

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


@pytest.fixture(autouse=True)
def clean_mnt():
    """/mnt is one tmpfs for the whole folder: every test starts it empty."""
    yield
    for name in os.listdir("/mnt"):
        path = os.path.join("/mnt", name)
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        else:
            os.unlink(path)
    os.chmod("/mnt", 0o755)
