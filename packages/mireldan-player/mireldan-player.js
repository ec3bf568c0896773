// mireldan-player: a module played in the page through the emulated sound
// card, as the intro plays its music. The player's program makes the song in
// virtual time, a step at a time, a little ahead of what is heard; what it
// makes goes at 48 kHz to an audio worklet. Where the sound cannot start,
// the page's clock stands in.
import createProgram from './player_core.js';
import { CardSound } from './card_sound.js';

const kLead = 0.15;  // seconds made ahead of the sound heard
const kStep = 0.02;  // seconds made at a time
const kRenderStep = 10;
const kReplays = { seed: 0, tracker: 1 };
// modplay's defaults: the tracker replay at 70 % stereo; the seed replay
// with the card's own mix unless a separation is asked for.
const kDefaults = { replay: 'tracker', stereo: null, gain: 0, loops: 1 };

function copyIn(program, bytes) {
  const view = ArrayBuffer.isView(bytes) ? new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength)
                                         : new Uint8Array(bytes);
  const pointer = program._malloc(Math.max(view.length, 1));
  program.HEAPU8.set(view, pointer);
  return [pointer, view.length];
}

export class MireldanPlayer extends EventTarget {
  constructor(options = {}) {
    super();
    this.options = { ...kDefaults, ...options };
    this.sound = new CardSound(new URL('./card_output.js', import.meta.url).href);
    this.ready = createProgram().then((program) => (this.program = program));
    this.song = null;
    this.bytes = null;
    this.paused = false;
    this.playing = false;  // a song under way, until its end is heard
    this.until = 0;  // seconds of it asked for
    this.madeAll = false;  // and all of it made
    this.views = [];  // views made, not yet heard
    this.view = null;  // the last one heard
    this.startAt = 0;
    this.started = false;  // the sound, at the first play()
    this.sound.onProgress = () => this.tick();
    this.sound.onDrained = () => this.finish();
    const frame = () => {
      this.tick();
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  }

  // Takes a module: resolves to {title, channels, length, seconds, samples},
  // or rejects with the reason it is refused (and says it in an 'error'
  // event); a refused module leaves the song before it playing.
  async load(bytes) {
    const program = await this.ready;
    const song = this.check(program, bytes);
    if (!song) {
      const error = new Error(this.refusal);
      this.dispatchEvent(new CustomEvent('error', { detail: error }));
      throw error;
    }
    this.stop();
    this.bytes = bytes;
    this.song = song;
    this.startAt = 0;
    this.view = null;
    this.dispatchEvent(new CustomEvent('song', { detail: song }));
    return song;
  }

  check(program, bytes) {
    let song = null;
    program.onSong = (title, channels, length, seconds, samples) =>
      (song = { title, channels, length, seconds, samples });
    const [pointer, size] = copyIn(program, bytes);
    const refusal = program._web_load_module(pointer, size, kReplays[this.options.replay] ?? 1, this.options.loops);
    program._free(pointer);
    this.refusal = refusal ? program.UTF8ToString(refusal) : '';
    return song;
  }

  // Plays, or goes on after a pause. The first call must come from a click
  // or a key: browsers start sound only then.
  async play() {
    this.paused = false;
    // The sound is started once; its clock then goes on from where it stood.
    if (!this.started) {
      this.started = true;
      if (!this.sound.silent) await this.sound.prepare();
      await this.sound.start();
    }
    this.sound.pause(this.paused);
    if (!this.playing && this.song) this.start(await this.ready, this.startAt);
  }

  pause() {
    this.paused = true;
    this.sound.pause(true);
  }

  get silent() {
    return this.sound.silent;
  }

  // Seconds into the song, as its first pass reaches them.
  seek(seconds) {
    this.startAt = Math.max(0, seconds);
    if (this.playing) this.program._web_seek_seconds(this.startAt);
  }

  // Any of {replay: 'seed'|'tracker', stereo: 0..100, gain: dB, loops}; a new
  // replay or loop count plans the song again and goes on where it stood.
  async setOptions(options) {
    const replan = ['replay', 'loops'].some((key) => key in options && options[key] !== this.options[key]);
    Object.assign(this.options, options);
    const program = await this.ready;
    this.mix(program);
    if (!replan || !this.bytes) return;
    const at = this.view ? this.view.seconds : this.startAt;
    const wasPlaying = this.playing;
    this.stop();
    this.song = this.check(program, this.bytes);
    this.dispatchEvent(new CustomEvent('song', { detail: this.song }));
    this.startAt = Math.min(at, this.song.seconds);
    if (wasPlaying) this.start(program, this.startAt);
  }

  // 0 to 1 on the sound's way out.
  setVolume(level) {
    this.sound.setVolume(level);
  }

  // A sample of the page's own (8-bit signed) for every module loaded from
  // now on: its index, or -1 when the card holds no more.
  async addEffect(samples, { volume = 64, loopStart = 0, loopLength = 0 } = {}) {
    const program = await this.ready;
    const [pointer, size] = copyIn(program, samples);
    const index = program._web_add_effect(pointer, size, volume, loopStart, loopLength);
    program._free(pointer);
    return index;
  }

  // Plays an effect beside the song now playing, at `hz`, panned 0..15.
  playEffect(index, { hz = 8363, pan = 7, loop = false } = {}) {
    if (this.playing) this.program._web_play_effect(index, hz, pan, loop ? 1 : 0);
  }

  // The whole song as modplay renders it: 48 kHz stereo, 16 bits, left
  // first, made on a program of its own between the page's other work.
  async render() {
    const program = await createProgram();
    const pieces = [];
    let frames = 0;
    program.onSound = (at, count) => {
      pieces.push(program.HEAP16.slice(at >> 1, (at >> 1) + count * 2));
      frames += count;
    };
    this.check(program, this.bytes);
    this.mix(program);
    program._web_start_module(0);
    for (let until = kRenderStep; program._web_play_until(until, 0); until += kRenderStep)
      await new Promise((resolve) => setTimeout(resolve, 0));
    const all = new Int16Array(frames * 2);
    pieces.reduce((at, piece) => (all.set(piece, at), at + piece.length), 0);
    return all;
  }

  mix(program) {
    const stereo = this.options.stereo ?? (this.options.replay === 'seed' ? 100 : 70);
    program._web_set_mix(stereo, this.options.gain);
  }

  start(program, from) {
    this.sound.reset();
    this.views = [];
    this.until = 0;
    this.madeAll = false;  // and all of it made
    program.onView = (view) => this.views.push(view);
    program.onSound = (frames, count) => this.sound.play(program, frames, count);
    this.mix(program);
    this.playing = program._web_start_module(from) !== 0;
    this.tick();
  }

  stop() {
    if (!this.playing) return;
    this.program._web_stop_module();
    this.playing = false;
    this.sound.reset();
  }

  // The song's last frame heard (or, silent, its time passed): it is over.
  finish() {
    if (!this.playing || !this.madeAll) return;
    this.playing = false;
    this.startAt = 0;
    this.dispatchEvent(new CustomEvent('end'));
  }

  tick() {
    const heard = this.sound.heard();
    while (this.playing && !this.madeAll && this.until - heard < kLead) {
      this.until += kStep;
      if (!this.program._web_play_until(this.until, 1)) {
        this.madeAll = true;
        this.sound.end();
      }
    }
    while (this.views.length && this.views[0].at <= heard) {
      this.view = this.views.shift();
      this.dispatchEvent(new CustomEvent('position', { detail: { ...this.view, paused: this.paused } }));
    }
    if (this.madeAll && heard >= this.until) this.finish();
  }
}
