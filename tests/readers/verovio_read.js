// Reads MusicXML files with verovio (the engraving library compiled to
// WebAssembly, npm package verovio) as a musician's viewer would, and
// writes what it makes of each: its MIDI export (OUT/NAME.mid) or its
// engraving, every page as SVG (OUT/NAME-PAGE.svg). One line a file:
// "ok FILE", or "refused FILE: WHY" when verovio cannot load or render it
// (it throws on some scores it does not understand).
//
//   node verovio_read.js midi|svg OUT FILE...
//
// Exits 0 when every file was read, 1 when one was refused, 77 when the
// package is not installed (npm ci in this folder installs it).
"use strict";
const fs = require("fs");
const path = require("path");

let verovio;
try {
  verovio = require("verovio");
} catch (e) {
  console.log("verovio is not installed (npm ci in tests/readers)");
  process.exit(77);
}

// The text of a file: UTF-16 where it begins with a byte order mark (some
// programs export so), UTF-8 otherwise.
function text(bytes) {
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return bytes.toString("utf16le", 2);
  if (bytes[0] === 0xfe && bytes[1] === 0xff) {
    const swapped = Buffer.from(bytes.subarray(2));
    swapped.swap16();
    return swapped.toString("utf16le");
  }
  return bytes.toString("utf8");
}

const [mode, out, ...files] = process.argv.slice(2);
if ((mode !== "midi" && mode !== "svg") || !out) {
  console.log("usage: node verovio_read.js midi|svg OUT FILE...");
  process.exit(2);
}

verovio.module.onRuntimeInitialized = () => {
  let refused = 0;
  for (const file of files) {
    const name = path.basename(file).replace(/\.[^.]*$/, "");
    try {
      // A fresh toolkit a file: nothing of one score stays for the next.
      const toolkit = new verovio.toolkit();
      toolkit.setOptions({ xmlIdSeed: 1 });
      if (!toolkit.loadData(text(fs.readFileSync(file)))) throw new Error("not loaded");
      if (mode === "midi") {
        fs.writeFileSync(path.join(out, name + ".mid"), Buffer.from(toolkit.renderToMIDI(), "base64"));
      } else {
        const pages = toolkit.getPageCount();
        for (let p = 1; p <= pages; ++p)
          fs.writeFileSync(path.join(out, `${name}-${p}.svg`), toolkit.renderToSVG(p));
      }
      toolkit.destroy();
      console.log("ok " + file);
    } catch (e) {
      console.log(`refused ${file}: ${e && e.message ? e.message : e}`);
      ++refused;
    }
  }
  process.exit(refused ? 1 : 0);
};
