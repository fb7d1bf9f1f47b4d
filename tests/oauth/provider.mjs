// OAuth 2 authorisation server for the launcher's sign-in tests, on
// 127.0.0.1 only: the public native client "ivn-game-launcher" with PKCE S256
// required, the launcher's routes, refresh tokens for it (rotated on every
// use) and the package's development login forms, which browser.py fills in.
//
//   node provider.mjs PORT_FILE
// writes the chosen port to PORT_FILE once it listens. Any login name signs
// in; the account's e-mail is <login>@example.test.
import fs from 'node:fs';
import http from 'node:http';
import Provider from 'oidc-provider';

const portFile = process.argv[2];
if (!portFile) {
  console.error('usage: node provider.mjs PORT_FILE');
  process.exit(2);
}

const server = http.createServer();
server.listen(0, '127.0.0.1', () => {
  const { port } = server.address();
  const issuer = `http://127.0.0.1:${port}`;
  const provider = new Provider(issuer, {
    clients: [{
      client_id: 'ivn-game-launcher',
      application_type: 'native',
      token_endpoint_auth_method: 'none',
      redirect_uris: ['http://127.0.0.1/callback'],
      grant_types: ['authorization_code', 'refresh_token'],
      response_types: ['code'],
    }],
    routes: {
      authorization: '/application/o/authorize/',
      token: '/application/o/token/',
    },
    pkce: { required: () => true, methods: ['S256'] },
    scopes: ['openid', 'email', 'profile', 'groups', 'ivn_uid', 'offline_access'],
    claims: {
      openid: ['sub'],
      email: ['email', 'email_verified'],
      profile: ['name'],
      groups: ['groups'],
      ivn_uid: ['ivn_uid'],
    },
    // The launcher does not send prompt=consent; refresh tokens are issued
    // to the client whenever it may use them.
    issueRefreshToken: async (ctx, client) => client.grantTypeAllowed('refresh_token'),
    rotateRefreshToken: true,
    cookies: { keys: ['ivn-oauth-test-peer-cookie-key'] },
    features: { devInteractions: { enabled: true } },
    findAccount: async (ctx, id) => ({
      accountId: id,
      claims: async () => ({
        sub: id, email: `${id}@example.test`, email_verified: true, name: id, groups: ['players'], ivn_uid: `uid-${id}`,
      }),
    }),
  });
  provider.on('server_error', (ctx, err) => console.error('server_error', err));
  server.on('request', provider.callback());
  fs.writeFileSync(`${portFile}.tmp`, String(port));
  fs.renameSync(`${portFile}.tmp`, portFile);
});

process.on('SIGTERM', () => server.close(() => process.exit(0)));
