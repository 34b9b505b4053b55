"""Loopback services for the window tests, made per run: the HTTPS test server (tests/net) with a
certificate of its own, a minisign key pair, and the fake installer built from its source."""
import base64
import json
import os
import pathlib
import shutil
import subprocess
import sys

TESTS = pathlib.Path(__file__).resolve().parent.parent


class HttpsServer:
    """tests/net/https_server.py on 127.0.0.1 with a certificate made for this server alone."""

    def __init__(self, folder):
        self.folder = pathlib.Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.ca_file = self.folder / "cert.pem"
        key = self.folder / "key.pem"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", str(key), "-out", str(self.ca_file), "-days", "1",
                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
                       check=True, capture_output=True)
        self.routes = {}
        self.log = self.folder / "requests.log"
        self.log.write_text("")
        self._write_routes()
        self.process = subprocess.Popen(
            [sys.executable, str(TESTS / "net" / "https_server.py"), "--cert", str(self.ca_file), "--key", str(key),
             "--routes", str(self.folder / "routes.json"), "--log", str(self.log)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline())
        self.host = f"127.0.0.1:{self.port}"

    def url(self, path):
        return f"https://{self.host}{path}"

    def set_route(self, path, route):
        self.routes[path] = route
        self._write_routes()

    def _write_routes(self):
        # Written aside and renamed, so the server never reads half a file.
        temp = self.folder / "routes.json.new"
        temp.write_text(json.dumps(self.routes))
        os.replace(temp, self.folder / "routes.json")

    def requests(self, path=None):
        entries = [json.loads(line) for line in self.log.read_text().splitlines() if line.strip()]
        return [e for e in entries if path is None or e["path"] == path]

    def stop(self):
        self.process.stdin.close()
        self.process.terminate()
        self.process.wait(10)
        self.process.stdout.close()


class SigningKey:
    """A minisign key pair without a password."""

    def __init__(self, folder):
        self.folder = pathlib.Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.minisign = shutil.which("minisign") or "minisign"
        subprocess.run([self.minisign, "-G", "-f", "-W", "-p", str(self.folder / "key.pub"),
                        "-s", str(self.folder / "key.sec")], check=True, capture_output=True)

    def pubkey_setting(self):
        """The updater's key setting: base64 of the public-key file."""
        return base64.b64encode((self.folder / "key.pub").read_bytes()).decode()

    def sign(self, data, trusted_comment):
        """base64 of the signature file of `data`."""
        package, sig = self.folder / "package.bin", self.folder / "package.minisig"
        package.write_bytes(data)
        sig.unlink(missing_ok=True)
        subprocess.run([self.minisign, "-S", "-s", str(self.folder / "key.sec"), "-m", str(package), "-x", str(sig),
                        "-t", trusted_comment], check=True, capture_output=True)
        return base64.b64encode(sig.read_bytes()).decode()


def build_fake_installer(folder):
    """The fake installer (tests/app_update/fake_installer.c), compiled into `folder`: it writes its
    arguments, one a line, to the file named by FAKE_INSTALLER_RECORD."""
    out = pathlib.Path(folder) / "fake_installer"
    compiler = os.environ.get("SORVANE_TEST_CC") or shutil.which("cc") or "gcc"
    subprocess.run([compiler, "-o", str(out), str(TESTS / "app_update" / "fake_installer.c")],
                   check=True, capture_output=True)
    return out
