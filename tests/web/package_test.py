"""The web player as another site takes it: the packed tarball installed by
npm into an empty folder, the README's example page served from there, a
module picked on it heard through a tap before the destination, and what
is heard is modplay's render of it from the song's first frame.
usage: package_test.py TARBALL MODPLAY MODULE"""
import base64
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest
import wave

from browser import Browser, Site

TARBALL, MODPLAY, MODULE = sys.argv[1:4]
HERE = os.path.dirname(os.path.abspath(__file__))


class Package(unittest.TestCase):
    def test_the_readme_page_plays_a_module(self):
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run(["npm", "install", "--offline", "--no-audit", "--no-fund", "--silent",
                            os.path.abspath(TARBALL)], cwd=folder, check=True)
            installed = os.path.join(folder, "node_modules", "mireldan-player")
            with open(os.path.join(installed, "README.md")) as file:
                page = re.search(r"```html\n(.*?)```", file.read(), re.S).group(1)
            self.assertLessEqual(page.count("\n"), 10)
            with open(os.path.join(folder, "index.html"), "w") as file:
                file.write(page)
            render = os.path.join(folder, "modplay.wav")
            subprocess.run([MODPLAY, "--render", render, MODULE], check=True, stdout=subprocess.DEVNULL)
            with wave.open(render) as file:
                expected = file.readframes(file.getnframes())

            site = Site(folder)
            browser = Browser()
            try:
                with open(os.path.join(HERE, "tap.js")) as file:
                    browser.send("Page.addScriptToEvaluateOnNewDocument", source=file.read())
                browser.open(site.url + "index.html")
                root = browser.send("DOM.getDocument")["root"]["nodeId"]
                node = browser.send("DOM.querySelector", nodeId=root, selector="#file")["nodeId"]
                browser.send("DOM.setFileInputFiles", nodeId=node, files=[os.path.abspath(MODULE)])
                time.sleep(3)
                heard = base64.b64decode(browser.evaluate("tapTake()"))
                shown = browser.evaluate("document.getElementById('time').textContent")
                self.assertEqual(browser.exceptions, [])
            finally:
                browser.close()
                site.close()

        silence = b"\0\0\0\0"
        first = lambda data: next((n for n in range(0, len(data), 4) if data[n:n + 4] != silence), None)
        at, expected_at = first(heard), first(expected)
        self.assertIsNotNone(at, "nothing heard")
        played = heard[at:]
        self.assertGreater(len(played), 48000 * 4)
        self.assertTrue(played == expected[expected_at:expected_at + len(played)], "the heard sound is not modplay's")
        self.assertGreater(float(shown), 1)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
