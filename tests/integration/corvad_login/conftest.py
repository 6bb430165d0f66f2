"""Fixtures of the login and file-command tests: servers that are always
stopped and checked for sanitizer reports, and fresh home directories."""
import os
import shutil

import pytest

import corvad_server


@pytest.fixture
def server(tmp_path):
    yield from corvad_server.server_factory(tmp_path)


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
