#!/usr/bin/env node
// Runs a DOS batch in DOSBox-X, the WebAssembly build of the emulators
// package, under node:
//   node run.js DRIVE CONF SECONDS [FRAMES [SOUND]]
// Every file in DRIVE goes on drive C; CONF is the dosbox.conf whose
// [autoexec] mounts it and calls the batch, which writes DONE.TXT last. Then
// every file of drive C comes back to DRIVE. FRAMES gets a line for each
// frame the emulator hands over that differs from the one before: its
// milliseconds since the start, width, height and the MD5 of its RGB bytes.
// SOUND gets the emulator's sound hand-over as a 16-bit mono WAV. Exits 0
// when the batch ended, 124 when SECONDS passed first.
"use strict";
const crypto = require("crypto");
const fs = require("fs");
const path = require("path");

// The package's bundle sets a global rather than exporting one.
require("emulators");
const emulators = globalThis.emulators;

const [drive, conf, seconds, framesFile, soundFile] = process.argv.slice(2);
const kDone = "DONE.TXT";
const kPollMs = 250;

function waveFile(samples, rate) {
  const header = Buffer.alloc(44);
  const bytes = samples.length * 2;
  header.write("RIFF", 0);
  header.writeUInt32LE(36 + bytes, 4);
  header.write("WAVEfmt ", 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);  // PCM
  header.writeUInt16LE(1, 22);  // mono: the emulator mixes down
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36);
  header.writeUInt32LE(bytes, 40);
  const data = Buffer.alloc(bytes);
  for (let i = 0; i < samples.length; ++i) {
    data.writeInt16LE(Math.max(-32768, Math.min(32767, Math.round(samples[i] * 32767))), i * 2);
  }
  return Buffer.concat([header, data]);
}

// The files under a node of the emulator's tree, as paths from the root.
function files(node, prefix) {
  if (node.nodes === null) return [prefix + node.name];
  const inside = node.name === "." ? "" : prefix + node.name + "/";
  return node.nodes.flatMap((child) => files(child, inside));
}

async function main() {
  emulators.pathPrefix = path.dirname(require.resolve("emulators")) + "/";
  const init = [fs.readFileSync(conf, "utf8")];
  for (const name of fs.readdirSync(drive)) {
    init.push({path: name, contents: new Uint8Array(fs.readFileSync(path.join(drive, name)))});
  }
  const started = Date.now();
  const ci = await emulators.dosboxXNode(init);
  const frames = [];
  let last = "";
  ci.events().onFrame((rgb) => {
    if (rgb === null) return;
    const md5 = crypto.createHash("md5").update(rgb).digest("hex");
    if (md5 === last) return;
    last = md5;
    frames.push(`${Date.now() - started}\t${ci.width()}\t${ci.height()}\t${md5}\n`);
  });
  const sound = [];
  ci.events().onSoundPush((samples) => sound.push(Float32Array.from(samples)));
  // The DOS console's lines as they come; the emulator's own warnings and
  // errors counted, since a processor that traps may log a million a second.
  ci.events().onStdout((line) => process.stdout.write(line));
  const messages = new Map();
  ci.events().onMessage((type, text) => {
    if (type !== "log") messages.set(`${type} ${text}`, (messages.get(`${type} ${text}`) || 0) + 1);
  });

  let ended = false;
  while (!ended && Date.now() - started < seconds * 1000) {
    await new Promise((resolve) => setTimeout(resolve, kPollMs));
    ended = files(await ci.fsTree(), "").includes(kDone);
  }
  if (ended) {
    for (const name of files(await ci.fsTree(), "")) {
      if (name.includes("/")) continue;  // the emulator's own .jsdos folder
      fs.writeFileSync(path.join(drive, name), await ci.fsReadFile(name));
    }
  }
  if (framesFile) fs.writeFileSync(framesFile, frames.join(""));
  if (soundFile) {
    const all = new Float32Array(sound.reduce((n, s) => n + s.length, 0));
    sound.reduce((at, s) => (all.set(s, at), at + s.length), 0);
    fs.writeFileSync(soundFile, waveFile(all, ci.soundFrequency()));
  }
  for (const [text, count] of messages) console.error(`${count} x ${text}`);
  console.log(`${ended ? "the batch ended" : "timed out"} after ${(Date.now() - started) / 1000} s`);
  await ci.exit();
  process.exit(ended ? 0 : 124);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
