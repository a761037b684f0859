// Runs the schema cases through ajv (JSON Schema 2020-12) and checks that it accepts and
// refuses exactly what the cases say, for every case inside the supported subset.
// Usage: node schema_ajv.cjs <tests/peers folder> <schema_cases.json>
'use strict';
const fs = require('fs');
const path = require('path');
const { createRequire } = require('module');

const [peers, casesFile] = process.argv.slice(2);
let Ajv2020;
try {
  Ajv2020 = createRequire(path.join(path.resolve(peers), 'package.json'))('ajv/dist/2020').default;
} catch (error) {
  // A missing peer is a broken test setup, never a pass.
  console.log(`ajv isn't installed under ${peers}/node_modules: run scripts/install-deps`);
  process.exit(1);
}

const { cases } = JSON.parse(fs.readFileSync(casesFile, 'utf8'));
const ajv = new Ajv2020({ strict: false });
let compared = 0;
const mismatches = [];
for (const c of cases) {
  if (c.subset === false) continue;
  const verdict = ajv.compile(c.schema)(c.value);
  compared += 1;
  if (verdict !== c.valid) mismatches.push(`${c.name}: ajv says ${verdict ? 'valid' : 'invalid'}, the case says ${c.valid ? 'valid' : 'invalid'}`);
}
if (compared === 0) {
  console.log('no cases compared');
  process.exit(1);
}
for (const m of mismatches) console.log(m);
console.log(`${compared} cases compared with ajv ${require(createRequire(path.join(path.resolve(peers), 'package.json')).resolve('ajv/package.json')).version}, ${mismatches.length} disagree`);
process.exit(mismatches.length === 0 ? 0 : 1);
