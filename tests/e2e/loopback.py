"""Loopback services for the window tests, made per run: the HTTPS test server (tests/net) with a
certificate of its own, a minisign key pair, and the fake installer built from its source."""
import base64
import os
import pathlib
import shutil
import subprocess
import sys

TESTS = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(TESTS / "net"))
from loopback_server import HttpsServer  # noqa: E402,F401  (the window tests take it from here)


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
