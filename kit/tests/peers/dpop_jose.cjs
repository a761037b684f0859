// Judges the kit's DPoP proofs and ES256 signatures with jose and WebCrypto.
// Usage: node dpop_jose.cjs <tests/peers folder> < cases.json
// cases.json: {"proofs": [{"proof", "htm", "htu", "token", "thumbprint"}],
//              "signatures": [{"x", "y", "signature", "data", "other"}]} (base64url texts)
// Prints one JSON line: {"results": [...]} with one object per case, each naming every
// check it made and whether it held.
'use strict';
const path = require('path');
const crypto = require('node:crypto');
const { createRequire } = require('module');

const peers = process.argv[2];
let josePath;
try {
  josePath = createRequire(path.join(path.resolve(peers), 'package.json')).resolve('jose');
} catch (error) {
  // A missing peer is a broken test setup, never a pass.
  console.log(`missing: jose isn't installed under ${peers}/node_modules: run scripts/install-deps`);
  process.exit(1);
}

const b64u = (buffer) => Buffer.from(buffer).toString('base64url');
const fromB64u = (text) => Buffer.from(text, 'base64url');

// Another character at the middle of segment `index`.
function flipped(proof, index) {
  const segments = proof.split('.');
  const s = segments[index];
  const at = Math.floor(s.length / 2);
  segments[index] = s.slice(0, at) + (s[at] === 'A' ? 'B' : 'A') + s.slice(at + 1);
  return segments.join('.');
}

(async () => {
  const jose = await import(josePath);
  const input = JSON.parse(require('fs').readFileSync(0, 'utf8'));
  const results = [];
  const verify = (proof) => jose.jwtVerify(proof, jose.EmbeddedJWK, { typ: 'dpop+jwt', algorithms: ['ES256'] });

  for (const c of input.proofs || []) {
    const r = {};
    try {
      const { payload, protectedHeader } = await verify(c.proof);
      r.verified = true;
      r.htm = payload.htm === c.htm;
      r.htu = payload.htu === c.htu;
      r.iat = Number.isInteger(payload.iat) && Math.abs(payload.iat - Date.now() / 1000) < 60;
      r.jti = typeof payload.jti === 'string' && payload.jti.length === 22;
      r.ath = payload.ath === b64u(crypto.createHash('sha256').update(c.token).digest());
      r.thumbprint = (await jose.calculateJwkThumbprint(protectedHeader.jwk)) === c.thumbprint;
    } catch (error) {
      r.verified = false;
      r.error = String(error);
    }
    for (let i = 0; i < 3; i += 1) {
      try {
        await verify(flipped(c.proof, i));
        r[`flipped${i}Rejected`] = false;
      } catch (error) {
        r[`flipped${i}Rejected`] = true;
      }
    }
    results.push(r);
  }

  for (const c of input.signatures || []) {
    const key = await crypto.webcrypto.subtle.importKey(
      'jwk', { kty: 'EC', crv: 'P-256', x: c.x, y: c.y }, { name: 'ECDSA', namedCurve: 'P-256' }, false, ['verify']);
    const algorithm = { name: 'ECDSA', hash: 'SHA-256' };
    const signature = fromB64u(c.signature);
    results.push({
      length: signature.length,
      accepted: await crypto.webcrypto.subtle.verify(algorithm, key, signature, fromB64u(c.data)),
      otherRejected: !(await crypto.webcrypto.subtle.verify(algorithm, key, signature, fromB64u(c.other))),
    });
  }
  console.log(JSON.stringify({ results }));
})().catch((error) => {
  console.log(`failed: ${error}`);
  process.exit(1);
});
