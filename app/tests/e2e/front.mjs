// The one address the application is given in the end-to-end suite: the account service's
// OAuth endpoints from an in-process oauth2-mock-server, everything else from the
// development backend behind it. Catalogs name their artifacts on this origin, as a
// backend must, and artifacts come at 256 KiB/s so that a download lasts long enough to be
// watched. Each request is logged as "<ms> <METHOD> <path> authorization|-", and each
// artifact's last byte as "<ms> END <path>"; tokens, codes and queries never are.
//
// Usage: node front.mjs <tests/peers folder> <backend origin> <log file>
// The access token every token answer carries is read from E2E_TOKEN. Prints the front's
// origin once it listens; ends when its standard input closes or on SIGTERM.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const [peers, backendOrigin, logFile] = process.argv.slice(2);
const token = process.env.E2E_TOKEN;
if (!peers || !backendOrigin || !logFile || !token) {
  console.error('usage: E2E_TOKEN=... node front.mjs <peers> <backend origin> <log file>');
  process.exit(2);
}
const bytesPerSecond = 256 * 1024;

let OAuth2Server;
try {
  ({ OAuth2Server } = createRequire(path.join(path.resolve(peers), 'package.json'))('oauth2-mock-server'));
} catch (error) {
  // A missing peer is a broken set-up, never a pass.
  console.error(`oauth2-mock-server isn't installed under ${peers}/node_modules: run scripts/install-deps`);
  process.exit(1);
}

const log = fs.openSync(logFile, 'a');
function record(line) {
  fs.writeSync(log, `${Date.now()} ${line}\n`);
}

// The authorization server answers inside this process; its issuer is the front itself.
const oauth = new OAuth2Server(undefined, undefined, {
  endpoints: {
    authorize: '/api/auth/oauth2/authorize',
    token: '/api/auth/oauth2/token',
    revoke: '/api/auth/oauth2/revoke',
  },
});
await oauth.issuer.keys.generate('RS256');
// The backend's library answers only this token.
oauth.service.on('beforeResponse', (response) => {
  if (response.body && response.body.access_token) response.body.access_token = token;
});

const hopByHop = new Set(['connection', 'keep-alive', 'transfer-encoding', 'upgrade', 'proxy-connection']);
function forwardedHeaders(headers) {
  const out = {};
  for (const [name, value] of Object.entries(headers)) if (!hopByHop.has(name)) out[name] = value;
  return out;
}

// Waits until `target` takes more, or is gone (the application dropped the download).
function drained(target) {
  return new Promise((resolve) => {
    const done = () => {
      target.off('drain', done);
      target.off('close', done);
      resolve();
    };
    target.once('drain', done);
    target.once('close', done);
  });
}

// Writes `source` to `target` no faster than the throttle allows.
async function throttled(source, target) {
  const started = Date.now();
  let sent = 0;
  for await (const chunk of source) {
    for (let offset = 0; offset < chunk.length; offset += 16 * 1024) {
      const piece = chunk.subarray(offset, offset + 16 * 1024);
      // Each piece waits for its moment first, so the last one goes out at the end.
      const wait = started + (sent * 1000) / bytesPerSecond - Date.now();
      if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
      if (target.destroyed) return false;
      if (!target.write(piece)) await drained(target);
      sent += piece.length;
    }
  }
  return !target.destroyed;
}

let frontOrigin = '';

function toBackend(request, response, pathname) {
  const upstream = http.request(new URL(request.url, backendOrigin), {
    method: request.method,
    headers: forwardedHeaders({ ...request.headers, host: new URL(backendOrigin).host }),
  });
  upstream.on('response', async (answer) => {
    const headers = forwardedHeaders(answer.headers);
    try {
      if (pathname === '/v1/pello/catalog' && answer.statusCode === 200) {
        // The backend names artifacts on its own origin; the application must fetch them
        // from the origin it was given.
        const chunks = [];
        for await (const chunk of answer) chunks.push(chunk);
        const body = Buffer.from(Buffer.concat(chunks).toString('utf8').split(backendOrigin).join(frontOrigin));
        headers['content-length'] = String(body.length);
        response.writeHead(answer.statusCode, headers);
        response.end(body);
      } else if (pathname.startsWith('/artifacts/') && answer.statusCode === 200) {
        response.writeHead(answer.statusCode, headers);
        if (await throttled(answer, response)) {
          record(`END ${pathname}`);
          response.end();
        }
      } else {
        response.writeHead(answer.statusCode, headers);
        answer.pipe(response);
      }
    } catch (error) {
      response.destroy();
    }
  });
  upstream.on('error', () => {
    if (!response.headersSent) {
      response.writeHead(502, { 'content-type': 'text/plain' });
      response.end('the backend is unreachable\n');
    } else {
      response.destroy();
    }
  });
  request.pipe(upstream);
}

const server = http.createServer((request, response) => {
  const pathname = new URL(request.url, 'http://front').pathname;
  record(`${request.method} ${pathname} ${request.headers.authorization ? 'authorization' : '-'}`);
  response.on('error', () => {});
  if (pathname.startsWith('/api/auth/oauth2/')) {
    oauth.service.requestHandler(request, response);
  } else {
    toBackend(request, response, pathname);
  }
});

server.listen(0, '127.0.0.1', () => {
  frontOrigin = `http://127.0.0.1:${server.address().port}`;
  oauth.issuer.url = frontOrigin;
  console.log(frontOrigin);
});

function stop() {
  server.close();
  server.closeAllConnections();
  process.exit(0);
}
process.stdin.resume();
process.stdin.on('end', stop);
process.on('SIGTERM', stop);
