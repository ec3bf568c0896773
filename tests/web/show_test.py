"""The show in headless Chromium, unpaced, against mireldan-capture of the
host build: every frame's indices and colours, the canvas read back, the
sound sample for sample, a key sent at an effect frame, and the show when
the module is missing.
usage: show_test.py SITE CAPTURE ASSETS SCREENSHOTS"""
import base64
import hashlib
import os
import subprocess
import sys
import tempfile
import time
import unittest
import wave
import zlib

from PIL import Image

from browser import Browser, Site

SITE, CAPTURE, ASSETS, SCREENSHOTS = sys.argv[1:5]
KEY_AT = 500  # an effect frame well inside the effect
WIDTH, HEIGHT = 1280, 720  # a wide window: the picture is pillarboxed


def capture(folder, *options):
    os.makedirs(folder)
    frames, wav = os.path.join(folder, "frames"), os.path.join(folder, "show.wav")
    subprocess.run([CAPTURE, "--frames=" + frames, "--wav=" + wav, *options], cwd=ASSETS, check=True,
                   stdout=subprocess.DEVNULL)
    with open(os.path.join(frames, "frames.tsv")) as listing:
        rows = [line.split("\t") for line in listing.read().splitlines()[1:]]
    with wave.open(wav) as file:
        sound = file.readframes(file.getnframes())
    return {"folder": frames, "rows": rows, "sound": sound}


def png(reference, index):
    return Image.open(os.path.join(reference["folder"], reference["rows"][index][0]))


def expected_frame(reference, index):
    name, mode, start, end = reference["rows"][index]
    image = png(reference, index)
    return [int(mode == "effect"), image.width, image.height, int(start), int(end), zlib.crc32(image.tobytes()),
            zlib.crc32(bytes(image.getpalette()))]


class Show(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        cls.reference = capture(os.path.join(cls.work.name, "plain"))
        cls.site = Site(SITE)
        cls.browser = Browser(WIDTH, HEIGHT)
        cls.browser.open(cls.site.url + "index.html?test")
        modes = [row[1] for row in cls.reference["rows"]]
        cls.effect = modes.index("effect") + 1000
        cls.closing = modes.index("effect") + 3600 + 10
        cls.text = len(modes) - 1
        began = time.monotonic()
        cls.show = cls.browser.evaluate("mireldanTest.run({keep: [%d, %d, %d]})" % (cls.effect, cls.closing, cls.text))
        print("whole show in the page: %.2f s" % (time.monotonic() - began))

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.site.close()
        cls.work.cleanup()

    def compare_frames(self, frames, reference):
        self.assertEqual(len(frames), len(reference["rows"]))
        for index, frame in enumerate(frames):
            self.assertEqual(frame, expected_frame(reference, index), "frame %d" % index)

    def compare_sound(self, run, reference):
        self.assertEqual(run["soundFrames"] * 4, len(reference["sound"]))
        self.assertEqual(run["soundSha256"], hashlib.sha256(reference["sound"]).hexdigest())

    def test_every_frame_is_the_captures(self):
        self.assertEqual(self.show["status"], 0)
        self.compare_frames(self.show["frames"], self.reference)

    def test_the_sound_is_the_captures(self):
        self.compare_sound(self.show, self.reference)

    def test_the_canvas_holds_the_pictures_and_the_window_shows_them_at_4_3(self):
        for index, name in ((self.effect, "effect"), (self.closing, "closing-picture"), (self.text, "closing-text")):
            self.browser.evaluate("mireldanTest.show(%d)" % index)
            back = self.browser.evaluate("mireldanTest.readBack()")
            expected = png(self.reference, index).convert("RGBA")
            self.assertEqual((back["width"], back["height"]), expected.size, name)
            self.assertEqual(base64.b64decode(back["rgba"]), expected.tobytes(), name)
            path = os.path.join(SCREENSHOTS, "web-%s.png" % name)
            self.browser.screenshot(path)
            self.check_window(Image.open(path).convert("RGB"), expected.convert("RGB"), name)

    def check_window(self, shot, picture, name):
        # 4:3 across the window's height, centred; black bars beside it.
        box_width, box_height = HEIGHT * 4 // 3, HEIGHT
        left = (WIDTH - box_width) // 2
        self.assertEqual(shot.getpixel((left // 2, HEIGHT // 2)), (0, 0, 0), name)
        self.assertEqual(shot.getpixel((WIDTH - left // 2, HEIGHT // 2)), (0, 0, 0), name)
        # Nearest neighbour: the middle of each source pixel's block has its colour.
        for y in range(0, picture.height, 7):
            for x in range(0, picture.width, 5):
                at = (left + int((x + 0.5) * box_width / picture.width), int((y + 0.5) * box_height / picture.height))
                self.assertEqual(shot.getpixel(at), picture.getpixel((x, y)), "%s at %d,%d" % (name, x, y))

    def test_without_the_module_the_show_is_the_captures_without_music(self):
        reference = capture(os.path.join(self.work.name, "silent"), "--no-music")
        run = self.browser.evaluate("mireldanTest.run({noMusic: true})")
        self.compare_frames(run["frames"], reference)
        self.compare_sound(run, reference)

    def test_a_key_at_an_effect_frame_is_the_captures_key_at(self):
        reference = capture(os.path.join(self.work.name, "key"), "--key-at=%d" % KEY_AT)
        pending = self.browser.evaluate_later("mireldanTest.run({holdAt: %d})" % KEY_AT)
        deadline = time.monotonic() + 60
        while self.browser.evaluate("mireldanTest.held") != KEY_AT:
            self.assertLess(time.monotonic(), deadline, "the show never reached the poll")
            time.sleep(0.02)
        self.browser.key()
        run = self.browser.result(pending)
        self.compare_frames(run["frames"], reference)
        self.compare_sound(run, reference)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
