// Types of mireldan-player.

export interface PlayerOptions {
  /** How rows and effects are played: as the classic trackers do (default), or as the intro plays its song. */
  replay?: 'tracker' | 'seed';
  /** Stereo separation in percent, 0 (mono) to 100 (hard pans); null: 70, or the card's own mix for 'seed'. */
  stereo?: number | null;
  /** Gain in dB on the output, -40 to 24. */
  gain?: number;
  /** Passes of the song before it ends, 1 to 100. */
  loops?: number;
}

export interface Song {
  title: string;
  channels: number;
  /** Song positions. */
  length: number;
  /** The length of all its passes. */
  seconds: number;
  /** The 31 sample names. */
  samples: string[];
}

export interface Position {
  position: number;
  pattern: number;
  row: number;
  speed: number;
  tempo: number;
  /** Seconds into the song. */
  seconds: number;
  /** Each channel's volume, 0 to 63. */
  levels: number[];
  /** Seconds of sound heard when this was reached. */
  at: number;
  paused: boolean;
}

export interface EffectOptions {
  /** 0 to 64. */
  volume?: number;
  loopStart?: number;
  loopLength?: number;
}

export interface PlayEffectOptions {
  hz?: number;
  /** 0 (left) to 15 (right). */
  pan?: number;
  loop?: boolean;
}

export interface MireldanPlayerEventMap {
  song: CustomEvent<Song>;
  position: CustomEvent<Position>;
  end: CustomEvent<undefined>;
  error: CustomEvent<Error>;
}

export class MireldanPlayer extends EventTarget {
  constructor(options?: PlayerOptions);
  readonly options: Required<PlayerOptions>;
  readonly song: Song | null;
  readonly paused: boolean;
  /** True when the browser gave no sound: the song then runs on the page's clock. */
  readonly silent: boolean;
  /** Takes a module file; rejects with the reason (in an Error) when it is no module it can play. */
  load(bytes: ArrayBuffer): Promise<Song>;
  /** Plays, or goes on after pause(); call it first from a click or a key. */
  play(): Promise<void>;
  pause(): void;
  seek(seconds: number): void;
  setOptions(options: PlayerOptions): Promise<void>;
  /** 0 to 1. */
  setVolume(level: number): void;
  /** An 8-bit signed sample of the page's own, for modules loaded after: its index, or -1. */
  addEffect(samples: Int8Array | Uint8Array | ArrayBuffer, options?: EffectOptions): Promise<number>;
  playEffect(index: number, options?: PlayEffectOptions): void;
  /** The whole song as 48 kHz 16-bit stereo, left first. */
  render(): Promise<Int16Array>;
  addEventListener<K extends keyof MireldanPlayerEventMap>(
    type: K, listener: (event: MireldanPlayerEventMap[K]) => void, options?: boolean | AddEventListenerOptions): void;
  addEventListener(type: string, listener: EventListenerOrEventListenerObject | null,
                   options?: boolean | AddEventListenerOptions): void;
}
