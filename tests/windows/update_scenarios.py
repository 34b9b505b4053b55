"""The update and bug-report commands under Wine against a loopback HTTPS server (tests/net's) whose
certificate, made for the run, the user's store of trusted roots holds only while the scenario
needs it; the installer is a stand-in that records its arguments, started by the shell."""
import json
import os
import shutil
import sys
import tempfile

from scenario_support import FAILURES, Invoke, check, z_path
from feature_scenarios import read_when_there, record_path

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "net"))
from loopback_server import HttpsServer  # noqa: E402
from signing_key import SigningKey  # noqa: E402

DSN_KEY = "0123456789abcdef0123456789abcdef"


def publish(server, folder, key, package):
    path = os.path.join(folder, "setup.exe")
    with open(path, "wb") as f:
        f.write(package)
    manifest = {"version": "2.0.0", "notes": "  Fixes.\n", "pub_date": "2024-05-01T10:00:00Z",
                "platforms": {"windows-x86_64-nsis": {"url": server.url("/pkg/setup.exe"),
                                                      "signature": key.sign(package, "timestamp:1714557600\tfile:setup.exe\tversion:2.0.0")}}}
    server.set_route("/sorvane-ai/latest.json", {"body": json.dumps(manifest)})
    server.set_route("/pkg/setup.exe", {"body_file": path})
    server.set_route("/api/1/envelope/", {"body": "{}"})


def updates_and_reports(prefix, net_script, record):
    folder = tempfile.mkdtemp(prefix="sv-win-updates-")
    server = HttpsServer(folder, name="localhost", script=net_script)
    try:
        key = SigningKey(os.path.join(folder, "key"))
        pubkey = key.pubkey_setting()
        with open(os.path.join(prefix.tests, "fake_installer.exe"), "rb") as f:
            package = f.read()
        publish(server, folder, key, package)
        env = {"SORVANE_TEST_UPDATE_HOST": server.host, "SORVANE_TEST_UPDATE_PUBKEY": pubkey,
               "SORVANE_TEST_ERROR_TRACKING_DSN": f"https://{DSN_KEY}@{server.host}/1",
               "FAKE_INSTALLER_RECORD": record}
        untrusted(prefix, env)
        prefix.tool("trust", z_path(server.ca_file))
        try:
            trusted(prefix, env, server, package, record)
        finally:
            prefix.tool("distrust", z_path(server.ca_file))
    finally:
        server.stop()
        shutil.rmtree(folder, ignore_errors=True)


def untrusted(prefix, env):
    """Before the user's store trusts it, the run's certificate is refused."""
    h = Invoke(prefix, env)
    failure = h.err("check_app_update") or ""
    check("a check against an untrusted certificate fails",
          (failure.startswith("Could not check for updates: "), "certificate" in failure), (True, True))
    check("untrusted harness exit code", h.close(), 0)


def trusted(prefix, env, server, package, record):
    h = Invoke(prefix, env)
    check("the update check", h.ok("check", "check_app_update"),
          {"version": "2.0.0", "notes": "Fixes.", "date": "2024-05-01T10:00:00Z"})
    asked = server.requests("/sorvane-ai/latest.json")
    check("the manifest request", asked and (asked[-1]["headers"].get("Accept"), asked[-1]["headers"].get("User-Agent")),
          ("application/json", "sorvane-ai-updater/0.1.0"))
    check("the download", h.call("download_app_update", {"version": "2.0.0"}), {"id": h.next_id, "ok": None})
    progress = [e["payload"] for e in h.events if e.get("event") == "app-update-progress"]
    check("the download's last progress event", progress[-1:], [{"downloaded": len(package), "total": len(package)}])

    bug_report(h, server)
    # The installation starts the installer through the shell and ends the harness with code 0.
    h.start("install_app_update", {"version": "2.0.0"})
    check("the harness ends once the installer started", h.close(), 0)
    check("the installer's arguments", read_when_there(record_path(record)), "/P\n/UPDATE\n/R\n/ARGS\n")


def bug_report(h, server):
    event_id = h.ok("bug report", "send_bug_report", {"message": "  It broke.\n", "screenshot": None,
                                                       "diagnostics": {"email": "a@b.test"}}) or ""
    check("the report's id", (len(event_id), all(c in "0123456789abcdef" for c in event_id)), (32, True))
    sent = server.requests("/api/1/envelope/")
    if not sent:
        FAILURES.append("no envelope reached the server")
        return
    lines = sent[-1]["body"].split("\n")
    event = json.loads(lines[2]) if len(lines) > 2 else {}
    check("the envelope's headers", (sent[-1]["headers"].get("Content-Type"),
                                     sent[-1]["headers"].get("X-Sentry-Auth", "").startswith(
                                         f"Sentry sentry_key={DSN_KEY}, sentry_version=7, sentry_timestamp=")),
          ("application/x-sentry-envelope", True))
    check("the event", (event.get("event_id"), event.get("contexts"), event.get("tags", {}).get("os"),
                        event.get("tags", {}).get("os.name")),
          (event_id, {"feedback": {"contact_email": "a@b.test", "message": "It broke.", "source": "custom"}},
           "windows", "Windows"))
