"""A minisign key pair made for a test run, as the updater's checks need one: its key setting and
signatures of packages."""
import base64
import pathlib
import shutil
import subprocess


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
