"""Real clients against the server: curl, lftp and wget."""
import os
import subprocess

import pytest

PAYLOAD = os.urandom(3 << 20) + b"end"
TIMEOUT = 60


def run(args, **kw):
    r = subprocess.run(args, capture_output=True, timeout=TIMEOUT, **kw)
    assert r.returncode == 0, (args, r.stdout[-2000:], r.stderr[-2000:])
    return r


def curl(*args):
    return run(["curl", "-sS", "--max-time", "30"] + list(args))


@pytest.mark.parametrize("options", [
    [],                         # passive, EPSV first
    ["--disable-epsv"],         # PASV
    ["-P", "-"],                # active, EPRT first
    ["-P", "-", "--disable-eprt"],  # PORT
])
def test_curl_download_modes(site, tmp_path, options):
    site.file("pub/file.bin", PAYLOAD)
    out = tmp_path / "out"
    curl(*options, "-o", str(out), site.url("pub/file.bin"))
    assert out.read_bytes() == PAYLOAD


def test_curl_over_ipv6(site, tmp_path):
    site.file("f", PAYLOAD)
    for host in ("[::1]", "[2001:db8:1::1]"):
        out = tmp_path / "out6"
        curl("-o", str(out), site.url("f", host=host))
        assert out.read_bytes() == PAYLOAD
        curl("-P", "-", "-o", str(out), site.url("f", host=host))
        assert out.read_bytes() == PAYLOAD


def test_curl_resume(site, tmp_path):
    site.file("f", PAYLOAD)
    out = tmp_path / "part"
    out.write_bytes(PAYLOAD[:1000001])
    curl("-C", "-", "-o", str(out), site.url("f"))
    assert out.read_bytes() == PAYLOAD


def test_curl_upload_create_dirs_and_append(site, tmp_path):
    src = tmp_path / "src"
    src.write_bytes(PAYLOAD)
    curl("-T", str(src), "--ftp-create-dirs", site.url("new/deeper/up.bin"))
    assert site.read("new/deeper/up.bin") == PAYLOAD
    small = tmp_path / "small"
    small.write_bytes(b"+more")
    curl("-T", str(small), "--append", site.url("new/deeper/up.bin"))
    assert site.read("new/deeper/up.bin") == PAYLOAD + b"+more"
    curl("-P", "-", "-T", str(small), site.url("active.bin"))
    assert site.read("active.bin") == b"+more"


def test_curl_ascii_download(site, tmp_path):
    site.file("t.txt", b"a\nb\n")
    out = tmp_path / "t"
    curl("-o", str(out), site.url("t.txt;type=a"))
    # curl keeps the CR LF of the wire in ASCII mode.
    assert out.read_bytes() in (b"a\r\nb\r\n", b"a\nb\n")


def make_tree(root):
    files = {}
    for i in range(5):
        for j in range(4):
            rel = "d%d/f%d.dat" % (i, j)
            data = os.urandom(1000 * (i + 1) + j)
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
            files[rel] = data
    return files


def tree(root):
    out = {}
    for d, _, names in os.walk(root):
        for n in names:
            p = os.path.join(d, n)
            with open(p, "rb") as f:
                out[os.path.relpath(p, root)] = f.read()
    return out


def lftp(site, script):
    return run(["lftp", "-c", "set cmd:fail-exit yes; set net:max-retries 1; set net:timeout 10; "
                "open -u demo,demo -p %d 127.0.0.1; %s" % (site.port, script)])


def test_lftp_mirror_both_ways(site, tmp_path):
    files = make_tree(os.path.join(site.home, "tree"))
    local = tmp_path / "copy"
    lftp(site, "mirror tree %s" % local)
    assert tree(str(local)) == files
    lftp(site, "mirror -R %s back" % local)
    assert tree(os.path.join(site.home, "back")) == files


def test_lftp_pget(site, tmp_path):
    site.file("big.bin", PAYLOAD)
    out = tmp_path / "pget.bin"
    lftp(site, "pget -n 4 big.bin -o %s" % out)
    assert out.read_bytes() == PAYLOAD


def test_wget_download(site, tmp_path):
    site.file("w.bin", PAYLOAD)
    out = tmp_path / "w"
    run(["wget", "-q", "-T", "20", "-t", "1", "-O", str(out), site.url("w.bin")])
    assert out.read_bytes() == PAYLOAD
