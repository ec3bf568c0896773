// The show's page. Everything is fetched and made ready before the click, so
// one click starts the show at once (browsers let sound start only after a
// gesture). The program runs ahead of what is heard by a little and waits;
// each frame goes on the canvas at the animation frame where the sound's
// output reaches the frame's retrace, so picture and sound stay together.
// Without sound the page's clock stands in, and the page says so.
'use strict';

const kLead = 0.25;  // seconds the program may run ahead of the sound heard
// How late a frame may go up before the next one due takes its place: the
// jitter between the sound's clock and the animation frames.
const kSlack = 0.004;

const canvas = document.getElementById('screen');
const painter = canvas.getContext('2d');
const startButton = document.getElementById('start');
const againButton = document.getElementById('again');
const statusLine = document.getElementById('status');
const controls = document.getElementById('controls');

// CRC-32 as zlib computes it, to compare frames with the capture's files.
const crcTable = Int32Array.from({ length: 256 }, (_, n) => {
  for (let k = 0; k < 8; ++k) n = n & 1 ? 0xedb88320 ^ (n >>> 1) : n >>> 1;
  return n;
});
function crc32(bytes) {
  let crc = -1;
  for (let n = 0; n < bytes.length; ++n) crc = crcTable[(crc ^ bytes[n]) & 255] ^ (crc >>> 8);
  return (crc ^ -1) >>> 0;
}

function draw(frame) {
  if (canvas.width !== frame.image.width || canvas.height !== frame.image.height) {
    canvas.width = frame.image.width;
    canvas.height = frame.image.height;
  }
  painter.putImageData(frame.image, 0, 0);
}

function imageOf(module, rgba, width, height) {
  return new ImageData(new Uint8ClampedArray(module.HEAPU8.subarray(rgba, rgba + width * height * 4)), width, height);
}

// Runs the show on a fresh instance of the program; `hooks` take its frames,
// sound, waits and keyboard holds. Resolves to the exit status.
async function runShow(module, bytes, holdAt, hooks) {
  Object.assign(module, hooks);
  const size = bytes.byteLength;
  const pointer = module._malloc(Math.max(size, 1));
  module.HEAPU8.set(new Uint8Array(bytes), pointer);
  window.mireldanKey = () => module._web_press_key();
  return module.ccall('web_run_show', 'number', ['number', 'number', 'number'], [pointer, size, holdAt],
                      { async: true });
}

const fetched = fetch('kel-chip.mod')
  .then((response) => (response.ok ? response.arrayBuffer() : new ArrayBuffer(0)))
  .catch(() => new ArrayBuffer(0));

const sound = new CardSound();

// Where the program waits for the sound to catch up.
let pending = null;
function wakeIfDue() {
  if (pending && pending.until - sound.heard() <= kLead) {
    const wake = pending.wake;
    pending = null;
    wake();
  }
}

// What the real-time run did, for the page's tests.
const stats = { log: [], skipped: 0, clickAt: 0, firstFrameAt: 0, finished: false, ended: false, keys: 0 };
window.mireldanStats = stats;

const queue = [];
function present(now) {
  // Chosen for the animation frame's own time, not for when this callback
  // got to run, which a busy machine delays.
  const heard = sound.heard(now);
  // One frame an animation frame; one whose successor is due as well is
  // left out (the text mode's 70 Hz on a 60 Hz display).
  while (queue.length > 1 && queue[1].start <= heard - kSlack) queue.shift(), ++stats.skipped;
  const next = queue.length && queue[0].start <= heard ? queue.shift() : null;
  if (next) {
    draw(next);
    if (!stats.firstFrameAt) stats.firstFrameAt = performance.now();
    stats.log.push([next.start, next.end, next.effect, heard, now]);
  }
  wakeIfDue();
  if (!stats.finished || queue.length) requestAnimationFrame(present);
}

let holdWake = null;
function pressKey() {
  ++stats.keys;
  if (window.mireldanKey) window.mireldanKey();
  if (holdWake) {
    const wake = holdWake;
    holdWake = null;
    wake();
  }
}

function toggleFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else document.getElementById('stage').requestFullscreen().catch(() => {});
}

// The keys a PC's keyboard would have put in its buffer, and no more: not
// the browser's (Tab, Escape, F11, shortcuts), not F (fullscreen), and not
// Space or Enter on a button, which are the button's.
function showSees(event) {
  if (event.ctrlKey || event.metaKey || event.altKey || event.repeat) return false;
  if ((event.key === ' ' || event.key === 'Enter') && event.target.closest('button, a')) return false;
  return event.key.length === 1 || event.key === 'Enter' || event.key === 'Backspace';
}

document.addEventListener('keydown', (event) => {
  if ((event.key === 'f' || event.key === 'F') && !event.ctrlKey && !event.metaKey && !event.altKey) toggleFullscreen();
  else if (showSees(event)) pressKey();
});
canvas.addEventListener('pointerdown', pressKey);
document.getElementById('fullscreen').addEventListener('click', toggleFullscreen);

// A hidden tab holds the show still: the sound suspended, or the page's
// clock stopped, and the program waits.
document.addEventListener('visibilitychange', () => sound.pause(document.hidden));

async function startShow(module, bytes) {
  stats.clickAt = performance.now();
  controls.inert = false;
  await sound.start();
  if (sound.silent) statusLine.textContent = 'no sound (' + sound.reason + '): the show runs silent';
  requestAnimationFrame(present);
  const status = await runShow(module, bytes, 0, {
    onFrame(rgba, width, height, start, end, effect) {
      queue.push({ start: start / 1e12, end: end / 1e12, effect, image: imageOf(module, rgba, width, height) });
    },
    onSound(frames, count) {
      sound.play(module, frames, count);
    },
    onPace(until, wake) {
      pending = { until: until / 1e12, wake };
      wakeIfDue();
    },
    onHold(poll, wake) {
      wake();
    },
  });
  stats.keySeenAt = module._web_key_seen_at();
  stats.finished = true;
  stats.status = status;
  // Over when the last frame has been heard; then it may run again.
  await new Promise((resolve) => {
    sound.onDrained = resolve;
    sound.end();
    if (sound.silent) setTimeout(resolve, 1000 * Math.max(0, sound.made() - sound.heard()));
  });
  stats.ended = true;
  againButton.hidden = false;
  againButton.focus();
}

againButton.addEventListener('click', async () => {
  againButton.hidden = true;
  Object.assign(stats, { log: [], skipped: 0, finished: false, ended: false, keys: 0 });
  queue.length = 0;
  sound.reset();
  startShow(await createShow(), await fetched);
});

// The page's tests: the whole show as fast as it runs, every frame's indices
// and colours as CRC-32, the sound's SHA-256, and chosen frames kept to be
// shown on the canvas and read back.
window.mireldanTest = {
  held: 0,
  kept: {},
  async run({ holdAt = 0, keep = [], noMusic = false } = {}) {
    const module = await createShow();
    const bytes = noMusic ? new ArrayBuffer(0) : await fetched;
    const frames = [];
    const sound = [];
    let soundFrames = 0;
    if (keep.length) this.kept = {};
    this.held = 0;
    const status = await runShow(module, bytes, holdAt, {
      onFrame: (rgba, width, height, start, end, effect, indices, colours) => {
        if (keep.includes(frames.length)) this.kept[frames.length] = { image: imageOf(module, rgba, width, height) };
        frames.push([effect, width, height, start, end, crc32(module.HEAPU8.subarray(indices, indices + width * height)),
                     crc32(module.HEAPU8.subarray(colours, colours + 768))]);
      },
      onSound: (pointer, count) => {
        sound.push(module.HEAPU8.slice(pointer, pointer + count * 4));
        soundFrames += count;
      },
      onPace: (until, wake) => (frames.length % 256 ? wake() : setTimeout(wake, 0)),
      onHold: (poll, wake) => {
        this.held = poll;
        holdWake = wake;
      },
    });
    const all = new Uint8Array(soundFrames * 4);
    let at = 0;
    for (const piece of sound) all.set(piece, at), (at += piece.length);
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', all));
    return { status, frames, soundFrames, soundSha256: Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('') };
  },
  show(index) {
    startButton.hidden = true;
    draw(this.kept[index]);
  },
  readBack() {
    const pixels = painter.getImageData(0, 0, canvas.width, canvas.height).data;
    let text = '';
    for (let n = 0; n < pixels.length; n += 0x8000) text += String.fromCharCode.apply(null, pixels.subarray(n, n + 0x8000));
    return { width: canvas.width, height: canvas.height, rgba: btoa(text) };
  },
};

if (!new URLSearchParams(location.search).has('test')) {
  sound.onProgress = wakeIfDue;
  Promise.all([createShow(), fetched, sound.prepare()]).then(([module, bytes]) => {
    document.getElementById('prompt').textContent = matchMedia('(pointer: coarse)').matches ? 'tap to start'
                                                                                             : 'click to start';
    startButton.disabled = false;
    startButton.focus();
    startButton.addEventListener('click', () => {
      startButton.hidden = true;
      startShow(module, bytes);
    }, { once: true });
  });
}
