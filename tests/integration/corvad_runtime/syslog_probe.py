"""Runs one inetd-style corvad session with LOGFILE "SYSLOG" and prints, as
JSON, the system-log datagrams it sent.  Started by test_syslog.py in a
mount namespace of its own, where a tmpfs over /dev holds the /dev/log
socket, so the real /dev is never touched."""
import json
import os
import socket
import subprocess
import sys

corvad, env = sys.argv[1], json.loads(sys.argv[2])
subprocess.run(["mount", "-t", "tmpfs", "probe-dev", "/dev"], check=True)
os.mknod("/dev/null", 0o666 | 0o020000, os.makedev(1, 3))
log = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
log.bind("/dev/log")
log.settimeout(5)

srv = socket.socket()
srv.bind(("127.0.0.1", 0))
srv.listen(1)
client = socket.create_connection(srv.getsockname(), timeout=5)
conn, _ = srv.accept()
proc = subprocess.Popen([corvad, "-i"], stdin=conn, stdout=conn, stderr=conn, env=env)
conn.close()
client.recv(256)
client.sendall(b"QUIT\r\n")
while client.recv(256):
    pass
proc.wait(5)
messages = []
while not any("Quitting." in m for m in messages):
    messages.append(log.recv(4096).decode())
print(json.dumps({"pid": proc.pid, "messages": messages}))
