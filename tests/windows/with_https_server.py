#!/usr/bin/env python3
"""Runs a Windows test binary under Wine beside the loopback HTTPS server of tests/net, which a
Windows program cannot start itself: makes the server's certificate (for localhost, the name
WinHTTP under Wine can match), starts it, writes its port into its folder, names the folder in
SORVANE_TEST_HTTPS_DIR and stops the server when the binary ends, with the binary's exit code.

usage: with_https_server.py SERVER_SCRIPT WINE_RUN PROGRAM [ARGS...]"""
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    script, wine, program, args = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    folder = tempfile.mkdtemp(prefix="sv-win-https-")
    try:
        cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=localhost",
                        "-addext", "subjectAltName=DNS:localhost"], check=True, capture_output=True)
        routes, log = os.path.join(folder, "routes.json"), os.path.join(folder, "requests.log")
        with open(routes, "w", encoding="utf-8") as f:
            f.write("{}")
        server = subprocess.Popen([sys.executable, script, "--cert", cert, "--key", key, "--routes", routes,
                                   "--log", log, "--lifetime", "600"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            with open(os.path.join(folder, "port"), "w", encoding="utf-8") as f:
                f.write(server.stdout.readline().decode().strip())
            env = {**os.environ, "SORVANE_TEST_HTTPS_DIR": "Z:" + folder.replace("/", "\\")}
            return subprocess.run([wine, program, *args], env=env, timeout=600).returncode
        finally:
            server.stdin.close()
            server.wait(30)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
