// Checks the served OpenAPI document with two independent readers: swagger-parser's
// validation and redocly's linter with its minimal rule set. Either reporting an error
// fails the check; so does a missing peer.
// Usage: node openapi_check.cjs <tests/peers folder> <program printing the document>
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { createRequire } = require('module');

const [peers, printer] = process.argv.slice(2);
const fromPeers = createRequire(path.join(path.resolve(peers), 'package.json'));
let SwaggerParser;
let redocly;
try {
  SwaggerParser = fromPeers('@apidevtools/swagger-parser');
  redocly = fromPeers.resolve('@redocly/cli/bin/cli.js');
} catch (error) {
  console.log(`swagger-parser or redocly isn't installed under ${peers}/node_modules: run scripts/install-deps`);
  process.exit(1);
}

const text = execFileSync(printer, { encoding: 'utf8' });
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'openapi-'));
const file = path.join(folder, 'openapi.json');
fs.writeFileSync(file, text);

(async () => {
  let failed = false;
  try {
    // validate() dereferences in place: give it its own copy.
    await SwaggerParser.validate(JSON.parse(text));
    console.log('swagger-parser: valid');
  } catch (error) {
    console.log(`swagger-parser: ${error.message}`);
    failed = true;
  }
  try {
    const out = execFileSync(process.execPath, [redocly, 'lint', '--extends=minimal', '--format=stylish', file], {
      encoding: 'utf8',
      env: { ...process.env, REDOCLY_TELEMETRY: 'off', REDOCLY_SUPPRESS_UPDATE_NOTICE: 'true' },
    });
    console.log(out);
  } catch (error) {
    console.log(`redocly lint failed:\n${error.stdout}${error.stderr}`);
    failed = true;
  }
  fs.rmSync(folder, { recursive: true, force: true });
  process.exit(failed ? 1 : 0);
})();
