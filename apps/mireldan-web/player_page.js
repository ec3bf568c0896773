// The player page: modules dropped or picked make a playlist, played by the
// web player with modplay's live view and its choices of replay, stereo,
// gain and loops; a seek bar by time, volume, keys, a WAV of the song.
import { MireldanPlayer } from './mireldan-player/mireldan-player.js';

const element = (id) => document.getElementById(id);
const player = new MireldanPlayer();
const list = [];  // {name, bytes}
let current = -1;
let song = null;
let seeking = false;
let hiddenPause = false;

function minutes(seconds) {
  const whole = Math.floor(seconds);
  return Math.floor(whole / 60) + ':' + String(whole % 60).padStart(2, '0');
}

function say(text) {
  element('error').textContent = text;
}

function showPaused() {
  element('pause').textContent = player.paused ? 'play' : 'pause';
  element('status').textContent =
    (player.silent ? 'no sound (' + player.sound.reason + '): playing silent' : '') + (player.paused ? '[paused]' : '');
}

function drawMeters(levels) {
  const meters = element('meters');
  if (meters.children.length !== song.channels) {
    meters.replaceChildren();
    meters.classList.toggle('wide', song.channels > 16);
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

function drawPlaylist() {
  element('playlist').replaceChildren(...list.map((entry, n) => {
    const item = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = entry.name;
    button.addEventListener('click', () => start(n));
    item.append(button);
    if (n === current) item.setAttribute('aria-current', 'true');
    return item;
  }));
  element('previous').disabled = element('next').disabled = list.length < 2;
}

player.addEventListener('song', (event) => {
  song = event.detail;
  element('seek').max = song.seconds.toFixed(1);
  element('samples').replaceChildren(...song.samples.map((name) => {
    const item = document.createElement('li');
    item.textContent = name;
    return item;
  }));
});

player.addEventListener('position', (event) => {
  const view = event.detail;
  const name = list[current] ? list[current].name : '';
  element('view').textContent =
    name + (song.title ? '  "' + song.title + '"' : '') + '\n' +
    song.channels + ' channels   position ' + String(view.position).padStart(3) + '/' + (song.length - 1) +
    '   pattern ' + String(view.pattern).padStart(3) + '   row ' + String(view.row).padStart(2) + '\n' +
    'speed ' + String(view.speed).padStart(2) + '   tempo ' + String(view.tempo).padStart(3) + '   time ' +
    minutes(view.seconds) + ' / ' + minutes(song.seconds) + (player.paused ? '   [paused]' : '');
  element('time').textContent = minutes(view.seconds) + ' / ' + minutes(song.seconds);
  if (!seeking) element('seek').value = view.seconds;
  drawMeters(view.levels);
  if (element('pattern').parentElement.open) {
    const lines = view.rows.split('\n').slice(0, -1);
    const middle = Math.floor(lines.length / 2);
    element('pattern').replaceChildren(...lines.map((line, n) => {
      const row = document.createElement(n === middle ? 'mark' : 'span');
      row.textContent = line + '\n';
      return row;
    }));
  }
});

player.addEventListener('end', () => step(1, false));

// Plays entry n of the playlist; a refused one is named and passed over.
async function start(n) {
  current = n;
  drawPlaylist();
  const entry = list[n];
  try {
    await player.load(entry.bytes);
  } catch (error) {
    say(entry.name + ': ' + error.message);
    return;
  }
  say('');
  for (const id of ['pause', 'seek', 'render']) element(id).disabled = false;
  await player.play();
  showPaused();
}

// The next (or previous) entry; at the end of the list the playing stops
// unless it was asked for.
function step(direction, asked = true) {
  if (!list.length) return;
  let n = element('shuffle').checked && list.length > 1
    ? (current + 1 + Math.floor(Math.random() * (list.length - 1))) % list.length
    : current + direction;
  if (n >= list.length || n < 0) {
    if (!asked) return;
    n = (n + list.length) % list.length;
  }
  start(n);
}

async function add(files) {
  const first = list.length;
  for (const file of files) list.push({ name: file.name, bytes: await file.arrayBuffer() });
  drawPlaylist();
  if (list.length > first) start(first);
}

function togglePause() {
  if (!song) return;
  if (player.paused) player.play().then(showPaused);
  else player.pause();
  showPaused();
}

function seekBy(seconds) {
  if (!song || !player.view) return;
  player.seek(Math.min(Math.max(player.view.seconds + seconds, 0), song.seconds));
}

element('pick').addEventListener('click', () => element('file').click());
element('file').addEventListener('change', (event) => add([...event.target.files]));
const drop = element('drop');
drop.addEventListener('dragover', (event) => event.preventDefault() || drop.classList.add('over'));
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  add([...event.dataTransfer.files]);
});
element('pause').addEventListener('click', togglePause);
element('previous').addEventListener('click', () => step(-1));
element('next').addEventListener('click', () => step(1));
const seekBar = element('seek');
seekBar.addEventListener('input', () => (seeking = true));
seekBar.addEventListener('change', () => {
  seeking = false;
  player.seek(Number(seekBar.value));
});

function setting(id, read, show) {
  element(id).addEventListener('input', () => {
    if (show) element(id + '-value').textContent = show(element(id).value);
    player.setOptions(read(element(id).value));
  });
}
setting('stereo', (value) => ({ stereo: Number(value) }), (value) => value + ' %');
setting('gain', (value) => ({ gain: Number(value) }), (value) => value + ' dB');
element('loops').addEventListener('change', () => {
  const loops = Math.min(Math.max(Math.round(Number(element('loops').value)) || 1, 1), 100);
  player.setOptions({ loops });
});
element('replay').addEventListener('change', () => {
  const replay = element('replay').value;
  // modplay's default separation for each replay, until one is chosen.
  if (player.options.stereo === null) {
    element('stereo').value = replay === 'seed' ? 100 : 70;
    element('stereo-value').textContent = element('stereo').value + ' %';
  }
  player.setOptions({ replay });
});
element('volume').addEventListener('input', () => player.setVolume(element('volume').value / 100));

// The keys of the page; those of a focused control stay its own.
document.addEventListener('keydown', (event) => {
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  const target = event.target;
  const control = target.closest && target.closest('input, select, textarea');
  if (event.key === ' ' && !control && target.tagName !== 'BUTTON') togglePause();
  else if (event.key === 'ArrowLeft' && !control) seekBy(-5);
  else if (event.key === 'ArrowRight' && !control) seekBy(5);
  else if ((event.key === 'n' || event.key === 'N') && !control) step(1);
  else if ((event.key === 'p' || event.key === 'P') && !control) step(-1);
  else return;
  event.preventDefault();
});

// A hidden tab holds the song, and the song goes on when the tab is seen.
document.addEventListener('visibilitychange', () => {
  if (document.hidden && song && !player.paused) {
    hiddenPause = true;
    player.pause();
  } else if (!document.hidden && hiddenPause) {
    hiddenPause = false;
    player.play().then(showPaused);
  }
  showPaused();
});

function wav(samples) {
  const header = new DataView(new ArrayBuffer(44));
  const text = (at, value) => [...value].forEach((c, n) => header.setUint8(at + n, c.charCodeAt(0)));
  const bytes = samples.length * 2;
  text(0, 'RIFF');
  header.setUint32(4, 36 + bytes, true);
  text(8, 'WAVEfmt ');
  header.setUint32(16, 16, true);
  header.setUint16(20, 1, true);  // PCM
  header.setUint16(22, 2, true);
  header.setUint32(24, 48000, true);
  header.setUint32(28, 48000 * 4, true);
  header.setUint16(32, 4, true);
  header.setUint16(34, 16, true);
  text(36, 'data');
  header.setUint32(40, bytes, true);
  return new Blob([header, samples], { type: 'audio/wav' });
}

element('render').addEventListener('click', async () => {
  const button = element('render');
  button.disabled = true;
  button.textContent = 'rendering...';
  const link = document.createElement('a');
  link.href = URL.createObjectURL(wav(await player.render()));
  link.download = list[current].name.replace(/\.[^.]*$/, '') + '.wav';
  link.click();
  button.textContent = 'download as WAV';
  button.disabled = false;
});

window.mireldanPage = { player };
