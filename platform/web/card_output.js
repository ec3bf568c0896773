// The card's line out in the page: plays the 48 kHz frames the program hands
// over, in order, and tells the page where it stands: the context frame at
// which the first one played, and how many frames were missing since (an
// underrun plays silence and puts the show that much behind), and when the
// last frame has played after the end. It starts once it holds enough that
// the messages still on their way cannot run it dry.
const kStartFrames = 2400;

class CardOutput extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = [];
    this.queued = 0;
    this.at = 0;
    this.startFrame = -1;
    this.missing = 0;
    this.underruns = 0;
    this.ended = false;
    this.drained = false;
    this.blocks = 0;
    this.port.onmessage = (event) => {
      if (event.data === 'end') this.ended = true;
      else this.chunks.push(event.data), (this.queued += event.data.length / 2);
    };
  }

  process(inputs, outputs) {
    const [left, right] = outputs[0];
    let filled = 0;
    const waiting = this.startFrame < 0 && this.queued < kStartFrames && !this.ended;
    while (!waiting && filled < left.length && this.chunks.length) {
      const chunk = this.chunks[0];
      const count = Math.min(left.length - filled, chunk.length / 2 - this.at);
      for (let n = 0; n < count; ++n, ++filled, ++this.at) {
        left[filled] = chunk[2 * this.at];
        right[filled] = chunk[2 * this.at + 1];
      }
      if (this.at * 2 === chunk.length) this.chunks.shift(), (this.at = 0);
    }
    if (this.startFrame < 0 && filled) {
      this.startFrame = currentFrame;
      this.port.postMessage({ startFrame: this.startFrame });
    } else if (this.startFrame >= 0 && !this.ended && filled < left.length) {
      this.missing += left.length - filled;
      ++this.underruns;
      this.lastUnderrun = currentFrame;
    }
    left.fill(0, filled);
    right.fill(0, filled);
    if (this.ended && !this.chunks.length && !this.drained) {
      this.drained = true;
      this.port.postMessage({ drained: true });
    }
    if (++this.blocks % 8 === 0 && this.startFrame >= 0)
      this.port.postMessage({ missing: this.missing, underruns: this.underruns, lastUnderrun: this.lastUnderrun });
    return !this.drained;
  }
}

registerProcessor('card-output', CardOutput);
