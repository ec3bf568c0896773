"""The player page in headless Chromium: a module picked plays through the
card with the live view, pause holds it, a position forward seeks, and the
WAV rendered is modplay's render sample for sample (the page ends it on the
recorder's time line, floor(time x rate), modplay on its rounded count of
the card's frames: the last frame may differ).
usage: player_test.py SITE MODPLAY MODULE"""
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest
import wave

from browser import Browser, Site

SITE, MODPLAY, MODULE = sys.argv[1:4]


class PlayerPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        cls.site = Site(SITE)
        cls.browser = Browser()
        cls.browser.open(cls.site.url + "player.html")
        cls.browser.send("Page.setDownloadBehavior", behavior="allow", downloadPath=cls.work.name)
        root = cls.browser.send("DOM.getDocument")["root"]["nodeId"]
        node = cls.browser.send("DOM.querySelector", nodeId=root, selector="#file")["nodeId"]
        cls.browser.send("DOM.setFileInputFiles", nodeId=node, files=[os.path.abspath(MODULE)])

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.site.close()
        cls.work.cleanup()

    def view(self):
        return self.browser.evaluate("document.getElementById('view').textContent")

    def wait_for(self, condition, seconds=20):
        deadline = time.monotonic() + seconds
        while not condition():
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.05)

    def field(self, name):
        return re.search(name + r" +(\d+)", self.view())

    def test_1_the_view_follows_the_song(self):
        self.wait_for(lambda: self.field("row"))
        with open(MODULE, "rb") as file:
            title = file.read(20).split(b"\0")[0].decode("latin-1").strip()
        self.assertIn('"%s"' % title, self.view())
        self.assertIn("4 channels", self.view())
        first = int(self.field("row").group(1))
        self.wait_for(lambda: int(self.field("row").group(1)) != first)
        meters = self.browser.evaluate("document.getElementById('meters').children.length")
        self.assertEqual(meters, 4)

    def test_2_pause_holds_the_song(self):
        self.browser.evaluate("document.getElementById('pause').click()")
        time.sleep(0.3)
        held = self.view()
        time.sleep(1)
        self.assertEqual(self.view(), held)
        self.browser.evaluate("document.getElementById('pause').click()")
        self.wait_for(lambda: self.view() != held)

    def test_3_a_position_forward(self):
        before = int(self.field("position").group(1))
        self.browser.evaluate("document.getElementById('forward').click()")
        self.wait_for(lambda: int(self.field("position").group(1)) > before)

    def test_4_the_render_is_modplays(self):
        self.browser.evaluate("document.getElementById('render').click()")
        rendered = os.path.join(self.work.name, os.path.splitext(os.path.basename(MODULE))[0] + ".wav")
        self.wait_for(lambda: os.path.exists(rendered) and not os.path.exists(rendered + ".crdownload"), 120)
        expected = os.path.join(self.work.name, "modplay.wav")
        subprocess.run([MODPLAY, "--render", expected, "--replay", "seed", MODULE], check=True, stdout=subprocess.DEVNULL)
        with wave.open(rendered) as got, wave.open(expected) as want:
            self.assertEqual(got.getparams()[:3], want.getparams()[:3])
            self.assertLessEqual(abs(got.getnframes() - want.getnframes()), 1)
            frames = min(got.getnframes(), want.getnframes())
            self.assertEqual(got.readframes(frames), want.readframes(frames))

    def test_5_a_file_that_is_no_module_is_named(self):
        root = self.browser.send("DOM.getDocument")["root"]["nodeId"]
        node = self.browser.send("DOM.querySelector", nodeId=root, selector="#file")["nodeId"]
        self.browser.send("DOM.setFileInputFiles", nodeId=node, files=[os.path.abspath(__file__)])
        error = lambda: self.browser.evaluate("document.getElementById('error').textContent")
        self.wait_for(lambda: error())
        self.assertTrue(error().startswith(os.path.basename(__file__) + ": "), error())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
