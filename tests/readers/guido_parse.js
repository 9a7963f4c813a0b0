// Parses GUIDO files with GUIDO's own parser (the GUIDO engine compiled to
// WebAssembly, npm package @grame/guidolib) and prints one line a file:
// "ok FILE", or "refused FILE: line L, column C: MESSAGE".
//
//   node guido_parse.js FILE...
//
// Exits 0 when every file parsed, 1 when one was refused, 77 when the
// package is not installed (npm ci in this folder installs it).
"use strict";
const fs = require("fs");
const path = require("path");

let GuidoEngine, GuidoModule;
try {
  const base = path.dirname(require.resolve("@grame/guidolib/package.json"));
  GuidoEngine = require(path.join(base, "guidoengine"));
  GuidoModule = require(path.join(base, "libGUIDOEngine"));
} catch (e) {
  console.log("@grame/guidolib is not installed (npm ci in tests/readers)");
  process.exit(77);
}

// The engine prints its own "error line: ..." lines on standard error; the
// lines here say the same with the file's name.
GuidoModule({ printErr: () => {} }).then((module) => {
  const engine = new GuidoEngine(module);
  let refused = 0;
  for (const file of process.argv.slice(2)) {
    const parser = engine.openParser();
    // Kvar's scores are Latin-1 text; GUIDO reads bytes.
    const ar = engine.string2AR(parser, fs.readFileSync(file, "latin1"));
    if (ar) {
      console.log("ok " + file);
      engine.freeAR(ar);
    } else {
      const e = engine.parserGetErrorCode(parser);
      console.log(`refused ${file}: line ${e.line}, column ${e.col}: ${e.msg}`);
      ++refused;
    }
    engine.closeParser(parser);
  }
  process.exit(refused ? 1 : 0);
});
