"""Fixtures of the simulator and harness tests: a gateway root and a terminal on the card's port."""
import os
import select
import shutil
import tempfile
import termios
import time

import pytest

import tessard_harness


@pytest.fixture
def root():
    path = tempfile.mkdtemp(prefix="cardsim-test-")
    for d in ("bin", "var", "tmp", "proc", "dev"):
        os.makedirs(os.path.join(path, d))
    yield path
    shutil.rmtree(path, ignore_errors=True)


@pytest.fixture
def card_factory(root):
    cards = []

    def start(kind="qelmar", *args):
        card = tessard_harness.Card(root, kind, args)
        cards.append(card)
        return card

    yield start
    for card in cards:
        card.stop()


class Terminal:
    """The card's port opened and set up the way the daemon does it."""

    def __init__(self, path, raw=True):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_CLOEXEC)
        if raw:
            attrs = termios.tcgetattr(self.fd)
            attrs[0] &= ~(termios.INLCR | termios.IGNCR | termios.ICRNL | termios.IXON |
                          termios.IXANY | termios.IXOFF)
            attrs[1] = 0
            attrs[3] &= ~(termios.ICANON | termios.ECHO | termios.ECHOE | termios.ECHONL)
            termios.tcsetattr(self.fd, termios.TCSAFLUSH, attrs)
        self.reads = []

    def send(self, text):
        os.write(self.fd, text.encode("latin-1"))

    def read_until(self, end, timeout=5.0):
        """Everything read until the data ends with `end` (bounded)."""
        data = b""
        deadline = time.monotonic() + timeout
        while not data.endswith(end.encode("latin-1")):
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("no %r within %.1f s; got %r" % (end, timeout, data))
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                chunk = os.read(self.fd, 4096)
                if not chunk:
                    raise EOFError(data)
                self.reads.append(chunk)
                data += chunk
        return data.decode("latin-1")

    def quiet_for(self, seconds):
        """True when nothing arrives for `seconds`."""
        ready, _, _ = select.select([self.fd], [], [], seconds)
        return not ready

    def close(self):
        os.close(self.fd)


@pytest.fixture
def terminal():
    opened = []

    def open_(path, raw=True):
        t = Terminal(path, raw)
        opened.append(t)
        return t

    yield open_
    for t in opened:
        try:
            t.close()
        except OSError:
            pass
