"""The FTP login accounts of the sandbox fixtures (sandbox/accounts) and the
home directories that tests give them."""
import os
import shutil

# name: (password, uid, gid, home)
ACCOUNTS = {
    "ftpuser": ("ftppw", 2001, 2000, "/mnt/home/ftpuser"),
    "ftpcaps": ("capspw", 2002, 2000, "/mnt/home/ftpcaps"),
    "plainftp": ("plainpw", 2003, 2000, "/mnt/home/plainftp"),
    "nohome": ("nohomepw", 2004, 2000, "/nonexistent/nohome"),
    "usbshort": ("shortpw", 2005, 2000, "/mnt"),
    "usblong": ("longpw", 2006, 2000, "/mnt/usb1_1"),
    "ftpadmin": ("adminpw", 0, 0, "/mnt/home/ftpadmin"),
    "noshell": ("shellpw", 2007, 2000, "/mnt/home/noshell"),
}
FTP_GID = 2000
STAFF_GID = 50


def password(name):
    return ACCOUNTS[name][0]


def make_home(name, mode=0o755):
    """Creates the account's home directory afresh, owned by the account."""
    _, uid, gid, home = ACCOUNTS[name]
    if home != "/mnt" and os.path.isdir(home):
        shutil.rmtree(home)
    os.makedirs(home, exist_ok=True)
    os.chown(home, uid, gid)
    os.chmod(home, mode)
    return home


def proc_ids(pid):
    """Real, effective, saved and file-system user and group ids, and the
    supplementary groups, of a process, from /proc."""
    ids = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("Uid", "Gid"):
                ids[key] = [int(v) for v in value.split()]
            elif key == "Groups":
                ids[key] = sorted(int(v) for v in value.split())
    return ids


def proc_root(pid):
    """The root directory of a process as the kernel reports it."""
    return os.readlink("/proc/%d/root" % pid)
