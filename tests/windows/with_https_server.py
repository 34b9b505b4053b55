#!/usr/bin/env python3
"""Runs a Windows test binary under Wine beside the loopback HTTPS server of tests/net, which a
Windows program cannot start itself: starts the server with a certificate for localhost (the name
WinHTTP under Wine can match), writes its port into its folder, names the folder in
SORVANE_TEST_HTTPS_DIR and stops the server when the binary ends, with the binary's exit code.

usage: with_https_server.py SERVER_SCRIPT WINE_RUN PROGRAM [ARGS...]"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "net"))
from loopback_server import HttpsServer  # noqa: E402


def main():
    script, wine, program, args = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    folder = tempfile.mkdtemp(prefix="sv-win-https-")
    try:
        server = HttpsServer(folder, name="localhost", script=script)
        try:
            with open(os.path.join(folder, "port"), "w", encoding="utf-8") as f:
                f.write(str(server.port))
            env = {**os.environ, "SORVANE_TEST_HTTPS_DIR": "Z:" + folder.replace("/", "\\")}
            return subprocess.run([wine, program, *args], env=env, timeout=600).returncode
        finally:
            server.stop()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
