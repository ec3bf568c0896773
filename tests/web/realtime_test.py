"""The show in headless Chromium in real time, as a viewer gets it: one
click, then at least 15 s with sound. No underrun; every effect frame shown
once, for exactly one retrace period, at the first animation frame after
the sound reaches its retrace; the first frame up at once after the click;
a hidden tab holds the show, which goes on where it stood. A visitor's
page: Enter starts it, only the keys the PC would see end the effect, and
the sound heard through to the end is the capture's with the same key, its
last sample played; then the show offers to run again.
usage: realtime_test.py SITE CAPTURE ASSETS"""
import base64
import os
import statistics
import subprocess
import sys
import tempfile
import time
import unittest
import wave

from browser import Browser, Site

SITE, CAPTURE, ASSETS = sys.argv[1:4]
HERE = os.path.dirname(os.path.abspath(__file__))
SECONDS = 16


class RealTime(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = Site(SITE)
        cls.browser = Browser(1280, 720)
        cls.browser.open(cls.site.url + "index.html")
        deadline = time.monotonic() + 30
        while cls.browser.evaluate("document.getElementById('start').disabled"):
            if time.monotonic() > deadline:
                raise RuntimeError("the page never became ready")
            time.sleep(0.05)
        cls.browser.click(640, 360)
        time.sleep(SECONDS)
        cls.stats = cls.browser.evaluate(
            "({silent: sound.silent, underruns: sound.underruns, missing: sound.missing, heard: sound.heard(),"
            " clickAt: mireldanStats.clickAt, firstFrameAt: mireldanStats.firstFrameAt, log: mireldanStats.log})")
        # [start, end, effect mode, heard when shown, animation frame time] per frame shown, in seconds and ms
        cls.effect = [entry for entry in cls.stats["log"] if entry[2]]
        frame_times = [entry[4] for entry in cls.stats["log"]]
        gaps = [b - a for a, b in zip(frame_times, frame_times[1:])]
        cls.animation_frame = statistics.median(gaps) / 1000
        # Frames after an animation frame that the browser itself left out
        # (a busy machine) could not go up in time; they are counted, not held
        # against the page.
        # The frame after one shown late that way may be left out in its turn.
        cls.excused = {round(cls.stats["log"][n + after][0], 9) for n, gap in enumerate(gaps)
                       for after in (1, 2) if gap > 1250 * cls.animation_frame and n + after < len(gaps) + 1}
        print("animation frame %.2f ms, %d left out by the browser, %d frames logged, first frame %.1f ms after "
              "the click" % (1000 * cls.animation_frame, len(cls.excused), len(cls.stats["log"]),
                             cls.stats["firstFrameAt"] - cls.stats["clickAt"]))

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.site.close()

    def test_the_sound_plays_without_underrun(self):
        self.assertFalse(self.stats["silent"])
        self.assertGreaterEqual(self.stats["heard"], SECONDS - 1)
        self.assertEqual((self.stats["underruns"], self.stats["missing"]), (0, 0))

    def test_every_effect_frame_is_shown_once_for_one_retrace_period(self):
        self.assertGreater(len(self.effect), (SECONDS - 2) * 59)
        period = 1 / 59.46
        for before, after in zip(self.effect, self.effect[1:]):
            if round(after[0], 9) in self.excused:
                continue
            self.assertEqual(after[0], before[1], "a frame was left out or shown twice: %s %s" % (before, after))
            self.assertLess(abs(after[1] - after[0] - period), 0.001)

    def test_each_frame_goes_up_when_the_sound_reaches_it(self):
        for start, end, effect, heard, shown in self.stats["log"]:
            if round(start, 9) in self.excused:
                continue
            self.assertGreaterEqual(heard, start)
            # The page lets a frame be up to 4 ms late before the next replaces it.
            self.assertLess(heard - start, self.animation_frame + 0.004 + 0.001, "frame at %.4f s shown late" % start)

    def test_the_show_starts_at_the_click(self):
        self.assertLess(self.stats["firstFrameAt"] - self.stats["clickAt"], 100)


    def test_z_a_hidden_tab_holds_the_show(self):
        state = "({heard: sound.heard(), underruns: sound.underruns, shown: mireldanStats.log.length})"
        other = self.browser.send("Target.createTarget", url="about:blank")["targetId"]
        time.sleep(0.3)
        self.assertEqual(self.browser.evaluate("document.visibilityState"), "hidden")
        hidden = self.browser.evaluate(state)
        time.sleep(1)
        self.assertEqual(self.browser.evaluate(state), hidden)
        self.browser.send("Target.closeTarget", targetId=other)
        time.sleep(2)
        after = self.browser.evaluate(state)
        self.assertLess(abs(after["heard"] - hidden["heard"] - 2), 0.5)
        self.assertEqual(after["underruns"], 0)
        # The frames go on from where they stood.
        log = self.browser.evaluate("mireldanStats.log.slice(%d)" % (hidden["shown"] - 1))
        skipped = sum(after[0] != before[1] for before, after in zip(log, log[1:]))
        self.assertLessEqual(skipped, 1)


class Silent(unittest.TestCase):
    """A browser whose sound cannot start: the show runs on the page's clock
    and says so."""

    def test_the_show_runs_silent_and_says_so(self):
        site = Site(SITE)
        browser = Browser(1280, 720)
        try:
            browser.send("Page.addScriptToEvaluateOnNewDocument", source="delete window.AudioContext;")
            browser.open(site.url + "index.html")
            while browser.evaluate("document.getElementById('start').disabled"):
                time.sleep(0.05)
            browser.click(640, 360)
            time.sleep(2)
            self.assertIn("runs silent", browser.evaluate("document.getElementById('status').textContent"))
            log = browser.evaluate("mireldanStats.log")
            self.assertGreater(len(log), 100)
            self.assertLess(abs(log[-1][3] - 2), 0.3)
        finally:
            browser.close()
            site.close()


class Visitor(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = Site(SITE)
        cls.browser = Browser(1280, 720)
        with open(os.path.join(HERE, "tap.js")) as file:
            cls.browser.send("Page.addScriptToEvaluateOnNewDocument", source=file.read())
        cls.browser.open(cls.site.url + "index.html")
        deadline = time.monotonic() + 30
        while cls.browser.evaluate("document.getElementById('start').disabled"):
            if time.monotonic() > deadline:
                raise RuntimeError("the page never became ready")
            time.sleep(0.05)

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.site.close()

    def evaluate(self, expression):
        return self.browser.evaluate(expression)

    def wait_for(self, expression, seconds):
        deadline = time.monotonic() + seconds
        while not self.evaluate(expression):
            self.assertLess(time.monotonic(), deadline, expression)
            time.sleep(0.05)

    def test_keys_and_the_end(self):
        self.assertIn("mireldan", self.evaluate("document.getElementById('start').textContent"))
        self.assertEqual(self.evaluate("document.activeElement.id"), "start")
        # Nothing hidden under the start button takes the focus.
        self.browser.key("Tab", "Tab")
        self.assertIn(self.evaluate("document.activeElement.id"), ("start", ""))
        self.evaluate("document.getElementById('start').focus()")
        self.browser.key("Enter", "Enter")
        self.wait_for("mireldanStats.log.some((entry) => entry[2])", 20)
        for key in ("Tab", "F11", "Escape"):
            self.browser.key(key, key)
        self.evaluate("document.getElementById('fullscreen').focus()")
        self.browser.key(" ", "Space")
        time.sleep(0.3)
        self.evaluate("document.fullscreenElement && document.exitFullscreen()")
        self.assertEqual(self.evaluate("mireldanStats.keys"), 0, "a key of the browser's or a button's ended the effect")
        self.evaluate("document.activeElement.blur()")
        self.browser.key("a", "KeyA")
        self.assertEqual(self.evaluate("mireldanStats.keys"), 1)
        self.wait_for("mireldanStats.ended", 60)
        heard = base64.b64decode(self.evaluate("tapTake()"))
        underruns = self.evaluate("sound.underruns")
        time.sleep(0.5)
        self.assertEqual(self.evaluate("sound.underruns"), underruns, "underruns go on after the end")
        self.assertEqual(underruns, 0)
        self.assertFalse(self.evaluate("document.getElementById('again').hidden"))
        self.assertEqual(self.evaluate("document.activeElement.id"), "again")

        with tempfile.TemporaryDirectory() as work:
            wav = os.path.join(work, "show.wav")
            subprocess.run([CAPTURE, "--wav=" + wav, "--key-at=%d" % self.evaluate("mireldanStats.keySeenAt")],
                           cwd=ASSETS, check=True, stdout=subprocess.DEVNULL)
            with wave.open(wav) as file:
                capture = file.readframes(file.getnframes())
        silence = b"\0\0\0\0"
        first = lambda data: next(n for n in range(0, len(data), 4) if data[n:n + 4] != silence)
        at, capture_at = first(heard), first(capture)
        played = heard[at:at + len(capture) - capture_at]
        self.assertEqual(len(played), len(capture) - capture_at, "the last samples were not played")
        self.assertTrue(played == capture[capture_at:], "the heard sound is not the capture's")
        self.assertEqual(heard[at + len(played):].strip(b"\0"), b"")

        # Play again: the show from its start, with its sound.
        self.browser.key("Enter", "Enter")
        self.wait_for("mireldanStats.log.some((entry) => entry[2]) && sound.heard() > 1", 30)
        self.assertFalse(self.evaluate("mireldanStats.ended"))
        self.assertTrue(self.evaluate("document.getElementById('again').hidden"))


class Phone(unittest.TestCase):
    """A phone held upright: 'tap to start', and the page asks to be turned
    for the closing text, which would be some 5 CSS pixels a character."""

    def test_a_phone_is_asked_to_turn(self):
        site = Site(SITE)
        browser = Browser(390, 844)
        try:
            browser.send("Emulation.setDeviceMetricsOverride", width=390, height=844, deviceScaleFactor=3, mobile=True)
            browser.send("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)
            browser.open(site.url + "index.html")
            while browser.evaluate("document.getElementById('start').disabled"):
                time.sleep(0.05)
            self.assertEqual(browser.evaluate("document.getElementById('prompt').textContent"), "tap to start")
            self.assertNotEqual(browser.evaluate("getComputedStyle(document.getElementById('turn')).display"), "none")
            browser.send("Emulation.setDeviceMetricsOverride", width=844, height=390, deviceScaleFactor=3, mobile=True)
            self.assertEqual(browser.evaluate("getComputedStyle(document.getElementById('turn')).display"), "none")
        finally:
            browser.close()
            site.close()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
