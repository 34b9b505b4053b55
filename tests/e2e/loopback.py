"""Loopback services for the window tests, made per run: the HTTPS test server (tests/net) with a
certificate of its own, a minisign key pair, and the fake installer built from its source."""
import os
import pathlib
import shutil
import subprocess
import sys

TESTS = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(TESTS / "net"))
from loopback_server import HttpsServer  # noqa: E402,F401  (the window tests take both from here)
from signing_key import SigningKey  # noqa: E402,F401


def build_fake_installer(folder):
    """The fake installer (tests/app_update/fake_installer.c), compiled into `folder`: it writes its
    arguments, one a line, to the file named by FAKE_INSTALLER_RECORD."""
    out = pathlib.Path(folder) / "fake_installer"
    compiler = os.environ.get("SORVANE_TEST_CC") or shutil.which("cc") or "gcc"
    subprocess.run([compiler, "-o", str(out), str(TESTS / "app_update" / "fake_installer.c")],
                   check=True, capture_output=True)
    return out
