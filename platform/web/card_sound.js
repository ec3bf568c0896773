// The card's sound in a page: a 48 kHz audio context (the recorder's rate,
// as the capture has it) playing through the card-output worklet and a
// volume, and the clock of what has been heard, from the output's
// timestamps. Where the sound cannot start, the page's own clock stands in,
// and `silent` says so. `onDrained` is told when the last frame has played.
'use strict';

class CardSound {
  constructor(worklet = 'card_output.js') {
    this.worklet = worklet;
    this.context = null;
    this.output = null;
    this.volume = null;
    this.silent = false;
    this.reason = '';
    this.onProgress = () => {};
    this.onDrained = () => {};
    this.reset();
  }

  // The context (suspended until a gesture: made in one, it runs) and the
  // worklet.
  async prepare() {
    try {
      this.context = new AudioContext({ sampleRate: 48000, latencyHint: 'interactive' });
      await this.context.audioWorklet.addModule(this.worklet);
      this.volume = new GainNode(this.context);
      this.volume.connect(this.context.destination);
      this.connect();
    } catch (error) {
      this.silent = true;
      this.reason = String(error);
    }
  }

  connect() {
    // The one before stops and says no more.
    if (this.output) {
      this.output.port.onmessage = null;
      this.output.port.postMessage('end');
      this.output.disconnect();
    }
    this.output = new AudioWorkletNode(this.context, 'card-output', { outputChannelCount: [2] });
    this.output.connect(this.volume);
    this.output.port.onmessage = (event) => {
      if ('startFrame' in event.data) this.startFrame = event.data.startFrame;
      else if (event.data.drained) this.onDrained();
      else Object.assign(this, event.data);
      this.onProgress();
    };
  }

  // 0 (silence) to 1 (the card's level).
  setVolume(level) {
    if (this.volume) this.volume.gain.value = level;
  }

  // A new piece from its start: the clock back at 0.
  reset() {
    this.frames = 0;
    this.ended = false;
    this.startFrame = -1;
    this.missing = 0;
    this.underruns = 0;
    this.pageStart = performance.now();
    this.pausedAt = 0;
    this.pausedFor = 0;
    this.last = 0;
    this.offset = -Infinity;
    this.steeredAt = 0;
    if (this.output) this.connect();
  }

  // In the click's handler. A context that does not run within a second will not.
  async start() {
    if (!this.silent) {
      const started = await Promise.race([
        this.context.resume().then(() => this.context.state === 'running'),
        new Promise((resolve) => setTimeout(() => resolve(false), 1000)),
      ]);
      if (!started) (this.silent = true), (this.reason = 'the audio did not start');
    }
    this.pageStart = performance.now();
  }

  // Seconds of the piece heard by `at` (a performance.now() time).
  heard(at = performance.now()) {
    let now;
    if (this.silent) {
      now = ((this.pausedAt || at) - this.pageStart - this.pausedFor) / 1000;
    } else if (this.startFrame < 0 || this.context.state !== 'running') {
      now = this.last;
    } else {
      const stamp = this.context.getOutputTimestamp();
      const context = stamp.performanceTime
        ? stamp.contextTime + (at - stamp.performanceTime) / 1000
        : this.context.currentTime - (this.context.outputLatency || this.context.baseLatency || 0);
      // The output's timestamps jitter by a few ms on a busy machine: the
      // page's clock carries the time, the sound's steers it by at most 3 %
      // of the time passed (however often it is asked), and sets it outright
      // when far off (a start, a resume).
      const target = context - (this.startFrame + this.missing) / this.context.sampleRate - at / 1000;
      const off = target - this.offset;
      const step = 0.03 * Math.max(0, at - this.steeredAt) / 1000;
      this.steeredAt = Math.max(this.steeredAt, at);
      this.offset = Math.abs(off) > 0.05 ? target : this.offset + Math.max(-step, Math.min(step, off));
      now = at / 1000 + this.offset;
    }
    // Once all is made, the clock stops where the sound does.
    if (this.ended) now = Math.min(now, this.made());
    this.last = Math.max(this.last, now);
    return this.last;
  }

  // Seconds of the piece handed over so far.
  made() {
    return this.frames / 48000;
  }

  // `count` stereo frames of 16 bits from the program's memory.
  play(module, frames, count) {
    this.frames += count;
    if (this.silent) return;
    const samples = new Int16Array(module.HEAPU8.buffer, frames, count * 2);
    const chunk = Float32Array.from(samples, (sample) => sample / 32768);
    this.output.port.postMessage(chunk, [chunk.buffer]);
  }

  // No more frames come: what follows is silence, not an underrun.
  end() {
    this.ended = true;
    if (this.output) this.output.port.postMessage('end');
  }

  pause(paused) {
    if (this.silent) {
      if (paused && !this.pausedAt) this.pausedAt = performance.now();
      else if (!paused && this.pausedAt) (this.pausedFor += performance.now() - this.pausedAt), (this.pausedAt = 0);
    } else if (this.context) {
      if (paused) this.context.suspend();
      else this.context.resume();
    }
  }
}
