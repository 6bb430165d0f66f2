"""The text log in its system-log form (LOGFILE "SYSLOG")."""
import json
import os
import subprocess
import sys

from corvad_server import CORVAD

HERE = os.path.dirname(os.path.abspath(__file__))


def test_text_log_goes_to_the_system_log(server):
    srv = server(config='global {\n  LOGFILE="SYSLOG"\n}\n')
    out = subprocess.run(["unshare", "--mount", "--propagation", "private", sys.executable,
                          os.path.join(HERE, "syslog_probe.py"), CORVAD, json.dumps(srv.env)],
                         capture_output=True, timeout=30, check=True)
    result = json.loads(out.stdout)
    tag = "%s[%d]: " % (CORVAD, result["pid"])
    messages = result["messages"]
    # LOG_DAEMON | LOG_INFO is priority 30; the identity is the program name
    # with the process id; the message keeps its own line feed.
    assert all(m.startswith("<30>") for m in messages), messages
    assert messages[0].endswith(tag + "Incoming connection from 127.0.0.1.\n")
    assert messages[-1].endswith(tag + "Quitting.\n")
