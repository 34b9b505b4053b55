"""tests/net/https_server.py as a child process, with a self-signed certificate made for it alone:
how the window tests, the Windows scenarios and the Windows network test start it and change what it
answers. Python standard library and the openssl program only."""
import ipaddress
import json
import os
import pathlib
import subprocess
import sys

SCRIPT = pathlib.Path(__file__).resolve().with_name("https_server.py")


def subject_alt_name(name):
    """The certificate's name for `name`: an IP address or a DNS name."""
    try:
        ipaddress.ip_address(name)
        return f"IP:{name}"
    except ValueError:
        return f"DNS:{name}"


class HttpsServer:
    """The server on 127.0.0.1, its files in `folder` (made when missing): cert.pem and key.pem,
    routes.json (no route at first) and requests.log. Its certificate names `name`, which `host`
    and `url` use: WinHTTP under Wine matches a server's name against DNS names only, so the
    Windows tests ask for "localhost"."""

    def __init__(self, folder, name="127.0.0.1", script=SCRIPT):
        self.folder = pathlib.Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.ca_file, key = self.folder / "cert.pem", self.folder / "key.pem"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", str(key), "-out", str(self.ca_file), "-days", "1",
                        "-subj", f"/CN={name}", "-addext", f"subjectAltName={subject_alt_name(name)}"],
                       check=True, capture_output=True)
        self.routes = {}
        self.log = self.folder / "requests.log"
        self.log.write_text("", encoding="utf-8")
        self._write_routes()
        self.process = subprocess.Popen(
            [sys.executable, str(script), "--cert", str(self.ca_file), "--key", str(key),
             "--routes", str(self.folder / "routes.json"), "--log", str(self.log)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline())
        self.host = f"{name}:{self.port}"

    def url(self, path):
        return f"https://{self.host}{path}"

    def set_route(self, path, route):
        self.routes[path] = route
        self._write_routes()

    def _write_routes(self):
        # Written aside and renamed, so the server never reads half a file.
        temp = self.folder / "routes.json.new"
        temp.write_text(json.dumps(self.routes), encoding="utf-8")
        os.replace(temp, self.folder / "routes.json")

    def requests(self, path=None):
        """The requests logged so far, oldest first; with `path`, those of that path only."""
        entries = [json.loads(line) for line in self.log.read_text(encoding="utf-8").splitlines() if line.strip()]
        return [e for e in entries if path is None or e["path"] == path]

    def stop(self):
        self.process.stdin.close()
        self.process.terminate()
        self.process.wait(30)
        self.process.stdout.close()
