// The player page: a module dropped or picked is played through the emulated
// card, paced on the sound's clock like the show, with modplay's live view;
// pause, a song position forward or back, and the whole song rendered for a
// WAV file.
'use strict';

const kLead = 0.15;  // seconds the player may run ahead of the sound heard
const sound = new CardSound();
const programs = createPlayer();  // the player that plays
const element = (id) => document.getElementById(id);
const buttons = ['back', 'pause', 'forward', 'render'].map(element);

let module = null;  // the program of the song now playing
let song = null;  // {name, bytes, title, channels, length, total}
let paused = false;
let pending = null;
let playing = Promise.resolve();

function minutes(seconds) {
  const whole = Math.floor(seconds);
  return Math.floor(whole / 60) + ':' + String(whole % 60).padStart(2, '0');
}

function drawMeters(levels) {
  const meters = element('meters');
  if (meters.children.length !== song.channels) {
    meters.replaceChildren();
    for (let c = 0; c < song.channels; ++c) {
      const row = document.createElement('div');
      row.className = 'meter';
      row.innerHTML = '<span>' + (c + 1) + '</span><span class="bar"><i></i></span><span></span>';
      meters.append(row);
    }
  }
  for (let c = 0; c < song.channels; ++c) {
    const row = meters.children[c];
    row.querySelector('i').style.width = (100 * levels[c]) / 63 + '%';
    row.lastChild.textContent = levels[c];
  }
}

function wakeIfDue() {
  if (pending && pending.until - sound.heard() <= kLead) {
    const wake = pending.wake;
    pending = null;
    wake();
  }
}
sound.onProgress = wakeIfDue;
(function tick() {
  wakeIfDue();
  requestAnimationFrame(tick);
})();

async function play(name, bytes) {
  if (module) module._web_stop_module();
  if (pending) pending.wake();
  await playing;
  element('error').textContent = '';
  paused = false;
  sound.pause(false);
  sound.reset();
  element('pause').textContent = 'pause';
  module = await programs;
  const pointer = module._malloc(Math.max(bytes.byteLength, 1));
  module.HEAPU8.set(new Uint8Array(bytes), pointer);
  Object.assign(module, {
    onSong(title, channels, length, total) {
      song = { name, bytes, title, channels, length, total };
      buttons.forEach((button) => (button.disabled = false));
    },
    onView(position, pattern, row, speed, tempo, elapsed, levels) {
      element('view').textContent =
        name + (song.title ? '  "' + song.title + '"' : '') + '\n' +
        song.channels + ' channels   position ' + String(position).padStart(3) + '/' + (song.length - 1) +
        '   pattern ' + String(pattern).padStart(3) + '   row ' + String(row).padStart(2) + '\n' +
        'speed ' + String(speed).padStart(2) + '   tempo ' + String(tempo).padStart(3) + '   time ' +
        minutes(elapsed) + ' / ' + minutes(song.total) + (paused ? '   [paused]' : '');
      drawMeters(levels);
    },
    onSound(frames, count) {
      sound.play(module, frames, count);
    },
    onPace(until, wake) {
      pending = { until: until / 1e12, wake };
      wakeIfDue();
    },
  });
  playing = module
    .ccall('web_play_module', 'number', ['number', 'number'], [pointer, bytes.byteLength], { async: true })
    .then((refusal) => {
      module._free(pointer);
      sound.end();
      if (refusal) element('error').textContent = name + ': ' + module.UTF8ToString(refusal);
    });
}

function wav(pieces, frames) {
  const header = new DataView(new ArrayBuffer(44));
  const text = (at, value) => [...value].forEach((c, n) => header.setUint8(at + n, c.charCodeAt(0)));
  text(0, 'RIFF');
  header.setUint32(4, 36 + frames * 4, true);
  text(8, 'WAVEfmt ');
  header.setUint32(16, 16, true);
  header.setUint16(20, 1, true);  // PCM
  header.setUint16(22, 2, true);
  header.setUint32(24, 48000, true);
  header.setUint32(28, 48000 * 4, true);
  header.setUint16(32, 4, true);
  header.setUint16(34, 16, true);
  text(36, 'data');
  header.setUint32(40, frames * 4, true);
  return new Blob([header, ...pieces], { type: 'audio/wav' });
}

// The whole song on a program of its own, as fast as it goes.
async function render() {
  const button = element('render');
  button.disabled = true;
  button.textContent = 'rendering...';
  const renderer = await createPlayer();
  const pieces = [];
  let frames = 0;
  const pointer = renderer._malloc(Math.max(song.bytes.byteLength, 1));
  renderer.HEAPU8.set(new Uint8Array(song.bytes), pointer);
  Object.assign(renderer, {
    onSound(at, count) {
      pieces.push(renderer.HEAPU8.slice(at, at + count * 4));
      frames += count;
    },
    onPace(until, wake) {
      setTimeout(wake, 0);
    },
  });
  await renderer.ccall('web_render_module', null, ['number', 'number'], [pointer, song.bytes.byteLength],
                       { async: true });
  const link = document.createElement('a');
  link.href = URL.createObjectURL(wav(pieces, frames));
  link.download = song.name.replace(/\.[^.]*$/, '') + '.wav';
  link.click();
  button.textContent = 'download as WAV';
  button.disabled = false;
}

async function openFile(file) {
  await sound.start();
  if (sound.silent) element('error').textContent = 'no sound (' + sound.reason + '): playing silent';
  play(file.name, await file.arrayBuffer());
}

const drop = element('drop');
element('file').addEventListener('change', (event) => event.target.files[0] && openFile(event.target.files[0]));
drop.addEventListener('dragover', (event) => event.preventDefault() || drop.classList.add('over'));
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  if (event.dataTransfer.files[0]) openFile(event.dataTransfer.files[0]);
});
element('pause').addEventListener('click', () => {
  paused = !paused;
  sound.pause(paused);
  element('pause').textContent = paused ? 'play' : 'pause';
});
element('back').addEventListener('click', () => module._web_seek_position(-1));
element('forward').addEventListener('click', () => module._web_seek_position(1));
element('render').addEventListener('click', render);
sound.prepare();
