// The program's imports from the page: each hands on to a function the page
// set on the module, the waits through Asyncify, which keeps the program's
// stack while the browser has its thread.
mergeInto(LibraryManager.library, {
  web_show_frame: function (rgba, width, height, start, end, effect, indices, colours) {
    Module.onFrame(rgba, width, height, start, end, effect, indices, colours);
  },
  web_play_sound: function (frames, count) {
    Module.onSound(frames, count);
  },
  web_pace: function (until) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module.onPace(until, wakeUp);
    });
  },
  web_show_song: function (title, channels, length, total, samples) {
    Module.onSong(UTF8ToString(title), channels, length, total, UTF8ToString(samples).split('\n').slice(0, 31));
  },
  web_show_view: function (position, pattern, row, speed, tempo, elapsed, levels, at, rows) {
    Module.onView({ position, pattern, row, speed, tempo, seconds: elapsed, at, rows: UTF8ToString(rows),
                    levels: Array.from(HEAPU16.subarray(levels >> 1, (levels >> 1) + 32)) });
  },
  web_hold: function (poll) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module.onHold(poll, wakeUp);
    });
  },
});
