// An OAuth 2.0 authorization server for the sign-in tests: oauth2-mock-server from
// tests/peers, on 127.0.0.1 with the account service's endpoint paths.
// Usage: node oauth_peer.cjs <tests/peers folder> <keychain service>
// Prints "listening <port>", then one JSON line per issued token answer ("issued ...") and
// per revocation ("revoke ..."; the revocation hook looks the stored tokens up with
// secret-tool first). Stops when its standard input closes.
'use strict';
const path = require('path');
const { createRequire } = require('module');
const { execFileSync } = require('child_process');

const [peers, service] = process.argv.slice(2);
let OAuth2Server;
try {
  ({ OAuth2Server } = createRequire(path.join(path.resolve(peers), 'package.json'))('oauth2-mock-server'));
} catch (error) {
  // A missing peer is a broken test setup, never a pass.
  console.log(`missing: oauth2-mock-server isn't installed under ${peers}/node_modules: run scripts/install-deps`);
  process.exit(1);
}

(async () => {
  const server = new OAuth2Server(undefined, undefined, {
    endpoints: {
      authorize: '/api/auth/oauth2/authorize',
      token: '/api/auth/oauth2/token',
      revoke: '/api/auth/oauth2/revoke',
    },
  });
  await server.issuer.keys.generate('RS256');
  server.service.on('beforeResponse', (response) => {
    if (response.body && response.body.access_token) {
      console.log('issued ' + JSON.stringify({
        access_token: response.body.access_token,
        refresh_token: response.body.refresh_token,
        at: Date.now() / 1000,
      }));
    }
  });
  server.service.on('beforeRevoke', () => {
    let found = null;
    try {
      found = execFileSync('secret-tool', ['lookup', 'service', service, 'account', 'oauth-tokens'],
                           { encoding: 'utf8' });
    } catch (error) {
      found = null;  // secret-tool exits 1 when there is no such item
    }
    console.log('revoke ' + JSON.stringify({ found }));
  });
  await server.start(0, '127.0.0.1');
  console.log('listening ' + server.address().port);
  process.stdin.resume();
  process.stdin.on('end', async () => {
    await server.stop();
    process.exit(0);
  });
})().catch((error) => {
  console.log('failed ' + error);
  process.exit(1);
});
