// The pinned MCP client SDK against the test host: connect (and the GET stream it tries),
// tools, a call, a resource, ending a session, a revoked token, and a session that a
// stop and start of the server has ended. Any failed check, or a missing peer, fails.
// Usage: node mcp_client.cjs <tests/peers folder> <local-server-test-host>
'use strict';
const { spawn } = require('child_process');
const assert = require('assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const readline = require('readline');
const { createRequire } = require('module');

const [peers, hostProgram] = process.argv.slice(2);
const fromPeers = createRequire(path.join(path.resolve(peers), 'package.json'));
let Client, StreamableHTTPClientTransport;
try {
  ({ Client } = fromPeers('@modelcontextprotocol/sdk/client/index.js'));
  ({ StreamableHTTPClientTransport } = fromPeers('@modelcontextprotocol/sdk/client/streamableHttp.js'));
} catch (error) {
  console.log(`the MCP SDK isn't installed under ${peers}/node_modules: run scripts/install-deps (${error.message})`);
  process.exit(1);
}

const auditFile = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'mcp-audit-')), 'audit.jsonl');
const host = spawn(hostProgram, ['--audit', auditFile], { stdio: ['pipe', 'pipe', 'inherit'] });
const lines = readline.createInterface({ input: host.stdout });
const waiting = [];
lines.on('line', (line) => waiting.shift()?.(JSON.parse(line)));
const nextLine = () => new Promise((resolve) => waiting.push(resolve));
const command = (text) => {
  const answer = nextLine();
  host.stdin.write(text + '\n');
  return answer;
};
const audit = () => fs.readFileSync(auditFile, 'utf8').trim().split('\n').map((line) => JSON.parse(line));

function connectWith(url, token) {
  const client = new Client({ name: 'zembrot-test', version: '1.0.0' });
  const transport = new StreamableHTTPClientTransport(new URL(url), {
    requestInit: { headers: { Authorization: 'Bearer ' + token } },
  });
  return { client, transport, connected: client.connect(transport) };
}

async function expectHttpError(promise, status, text) {
  try {
    await promise;
  } catch (error) {
    const said = `${error.code} ${error.message} ${error.cause ?? ""}`;
    assert.ok(error.code === status || said.includes(String(status)), `expected HTTP ${status}, got: ${said}`);
    if (text) assert.ok(said.includes(text), `expected "${text}" in: ${said}`);
    return;
  }
  assert.fail(`expected HTTP ${status}, but the call succeeded`);
}

(async () => {
  const started = await nextLine();
  const { mcpUrl, readToken, writeToken, writeId, port } = started;

  // Connecting: the session protocol, and the GET stream the SDK tries gets 405.
  const reader = connectWith(mcpUrl, readToken);
  await reader.connected;
  assert.equal(reader.transport.protocolVersion, '2025-11-25');
  assert.ok(reader.transport.sessionId, 'a session id');
  await new Promise((resolve) => setTimeout(resolve, 200));
  assert.ok(audit().some((event) => event.operation === 'get' && event.status === 405), 'GET /mcp answered 405');

  const tools = await reader.client.listTools();
  assert.deepEqual(tools.tools.map((tool) => tool.name).sort(), ['echo', 'fail', 'image', 'slow']);
  const echoed = await reader.client.callTool({ name: 'echo', arguments: { a: 1, b: ['x'] } });
  assert.deepEqual(echoed.structuredContent, { a: 1, b: ['x'] });
  const read = await reader.client.readResource({ uri: 'notes:today' });
  assert.equal(read.contents[0].uri, 'notes:today');
  await reader.transport.terminateSession();
  assert.equal(reader.transport.sessionId, undefined);
  const ended = audit().filter((event) => event.operation === 'delete_session');
  assert.equal(ended.at(-1).status, 204);
  await reader.client.close();

  // A revoked token: the next call fails with 401.
  const writer = connectWith(mcpUrl, writeToken);
  await writer.connected;
  const written = await writer.client.callTool({ name: 'write_note', arguments: { text: 'milk' } });
  assert.equal(written.isError, false);
  assert.deepEqual(await command('revoke ' + writeId), { revoked: true });
  await expectHttpError(writer.client.listTools(), 401);
  await writer.client.close();

  // A stop and start on the same port ends every session.
  const again = connectWith(mcpUrl, readToken);
  await again.connected;
  await again.client.listTools();
  assert.deepEqual(await command('stop'), { stopped: true });
  assert.deepEqual(await command('start ' + port), { port });
  // The client's pooled connection was closed by the stop; let it notice before reusing it.
  await new Promise((resolve) => setTimeout(resolve, 100));
  await expectHttpError(again.client.listTools(), 404, 'unknown_session');
  await again.client.close();

  host.stdin.write('quit\n');
  console.log('MCP SDK checks passed');
})().catch((error) => {
  console.error(error);
  host.kill();
  process.exit(1);
}).then(() => host.on('exit', (code) => process.exit(code ?? 0)));
