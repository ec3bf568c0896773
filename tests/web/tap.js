// Injected before a page's own scripts: a worklet between whatever connects
// to the destination and the destination, which keeps every frame that
// passes, as 16-bit stereo (the card's frames are 16-bit, so nothing is
// lost). tapTake() hands over what was kept since the last take, as base64.
(() => {
  const source = `class Tap extends AudioWorkletProcessor {
    constructor() {
      super();
      this.blocks = [];
      this.port.onmessage = () => {
        const frames = this.blocks.reduce((sum, block) => sum + block.length, 0);
        const all = new Int16Array(frames);
        this.blocks.reduce((at, block) => (all.set(block, at), at + block.length), 0);
        this.blocks = [];
        this.port.postMessage(all, [all.buffer]);
      };
    }
    process(inputs, outputs) {
      const input = inputs[0], output = outputs[0];
      const block = new Int16Array(2 * output[0].length);
      for (let c = 0; c < 2; ++c) {
        const from = input[c] || input[0];
        if (!from) continue;
        output[c].set(from);
        for (let n = 0; n < from.length; ++n) block[2 * n + c] = Math.round(from[n] * 32768);
      }
      this.blocks.push(block);
      return true;
    }
  }
  registerProcessor('tap', Tap);`;
  const url = URL.createObjectURL(new Blob([source], { type: 'application/javascript' }));
  const addModule = AudioWorklet.prototype.addModule;
  AudioWorklet.prototype.addModule = async function (...args) {
    await addModule.call(this, url);
    return addModule.apply(this, args);
  };
  const connect = AudioNode.prototype.connect;
  AudioNode.prototype.connect = function (target, ...rest) {
    if (!(target instanceof AudioDestinationNode)) return connect.call(this, target, ...rest);
    window.tap = new AudioWorkletNode(this.context, 'tap', { outputChannelCount: [2] });
    connect.call(window.tap, target);
    return connect.call(this, window.tap, ...rest);
  };
  window.tapTake = () =>
    new Promise((resolve) => {
      if (!window.tap) return resolve('');
      window.tap.port.onmessage = (event) => {
        const bytes = new Uint8Array(event.data.buffer);
        let text = '';
        for (let n = 0; n < bytes.length; n += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(n, n + 0x8000));
        resolve(btoa(text));
      };
      window.tap.port.postMessage('take');
    });
})();
