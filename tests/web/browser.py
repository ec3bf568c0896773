"""Headless Chromium driven over the DevTools protocol, on a page served
from a folder on 127.0.0.1: Debian's chromium and python3-websocket only."""
import base64
import functools
import http.server
import itertools
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time
import urllib.request

import websocket


# The key codes of the keys the pages take that are no characters.
KEY_CODES = {"Tab": 9, "Enter": 13, "Escape": 27, " ": 32, "ArrowLeft": 37, "ArrowRight": 39, "F11": 122}


class Site:
    """A static web server for a folder, on a free port of 127.0.0.1."""

    def __init__(self, folder):
        handler = functools.partial(Quiet, directory=folder)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.url = "http://127.0.0.1:%d/" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def read(path):
    with open(path) as file:
        return file.read()


class Browser:
    """One Chromium with one page; evaluate() runs an expression there and
    returns its value, awaiting a promise."""

    def __init__(self, width=1280, height=800, extra=()):
        self.profile = tempfile.mkdtemp(prefix="mireldan-chromium-")
        flags = ["--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run", "--mute-audio",
                 "--autoplay-policy=no-user-gesture-required", "--remote-debugging-port=0",
                 "--user-data-dir=" + self.profile, "--window-size=%d,%d" % (width, height), *extra,
                 "about:blank"]
        self.process = subprocess.Popen(["chromium", *flags], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.monotonic() + 30
        while not (os.path.exists(port_file) and read(port_file).count("\n") >= 1):
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise RuntimeError("chromium did not start")
            time.sleep(0.05)
        port = int(read(port_file).split()[0])
        with urllib.request.urlopen("http://127.0.0.1:%d/json" % port) as reply:
            targets = json.load(reply)
        page = next(t for t in targets if t["type"] == "page")
        self.socket = websocket.create_connection(page["webSocketDebuggerUrl"], timeout=300)
        self.ids = itertools.count(1)
        self.replies = {}
        self.exceptions = []
        self.send("Page.enable")
        self.send("Runtime.enable")
        self.send("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=1, mobile=False)

    def post(self, method, **params):
        ident = next(self.ids)
        self.socket.send(json.dumps({"id": ident, "method": method, "params": params}))
        return ident

    def reply(self, ident):
        while ident not in self.replies:
            message = json.loads(self.socket.recv())
            if "id" in message:
                self.replies[message["id"]] = message
            elif message.get("method") == "Runtime.exceptionThrown":
                details = message["params"]["exceptionDetails"]
                self.exceptions.append(details.get("exception", {}).get("description") or details.get("text"))
                print("page:", self.exceptions[-1])
        message = self.replies.pop(ident)
        if "error" in message:
            raise RuntimeError(message["error"])
        return message["result"]

    def send(self, method, **params):
        return self.reply(self.post(method, **params))

    def evaluate_later(self, expression):
        return self.post("Runtime.evaluate", expression=expression, awaitPromise=True, returnByValue=True)

    def result(self, ident):
        result = self.reply(ident)
        if "exceptionDetails" in result:
            raise RuntimeError(result["exceptionDetails"].get("exception", {}).get("description", result))
        return result["result"].get("value")

    def evaluate(self, expression):
        return self.result(self.evaluate_later(expression))

    def open(self, url):
        self.send("Page.navigate", url=url)
        deadline = time.monotonic() + 30
        while self.evaluate("document.readyState") != "complete":
            if time.monotonic() > deadline:
                raise RuntimeError("the page did not load")
            time.sleep(0.05)

    def key(self, key="a", code="KeyA"):
        for kind in ("keyDown", "keyUp"):
            text = ("\r" if key == "Enter" else key if len(key) == 1 else "") if kind == "keyDown" else ""
            self.send("Input.dispatchKeyEvent", type=kind, key=key, code=code, text=text,
                      windowsVirtualKeyCode=KEY_CODES.get(key, ord(key.upper()) if len(key) == 1 else 0))

    def click(self, x, y):
        for kind in ("mousePressed", "mouseReleased"):
            self.send("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left", clickCount=1)

    def renderer_bytes(self):
        """The memory of this browser's renderer processes, shared pages
        counted in proportion (PSS)."""
        parents, commands, resident = {}, {}, {}
        for entry in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/stat" % entry) as file:
                    parents[int(entry)] = int(file.read().rsplit(")", 1)[1].split()[1])
                with open("/proc/%s/cmdline" % entry, "rb") as file:
                    commands[int(entry)] = file.read()
                if b"--type=renderer" in commands[int(entry)]:
                    with open("/proc/%s/smaps_rollup" % entry) as file:
                        pss = next(line for line in file if line.startswith("Pss:"))
                    resident[int(entry)] = int(pss.split()[1]) * 1024
            except (OSError, ValueError, IndexError):
                continue
        def ours(pid):
            while pid > 1:
                if pid == self.process.pid:
                    return True
                pid = parents.get(pid, 0)
            return False
        renderers = [pid for pid, command in commands.items() if b"--type=renderer" in command and ours(pid)]
        if not renderers:
            raise RuntimeError("no renderer process found")
        return sum(resident.get(pid, 0) for pid in renderers)

    def screenshot(self, path):
        data = self.send("Page.captureScreenshot", format="png")["data"]
        with open(path, "wb") as file:
            file.write(base64.b64decode(data))

    def close(self):
        try:
            self.socket.close()
        finally:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
            shutil.rmtree(self.profile, ignore_errors=True)
