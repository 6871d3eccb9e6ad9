// A real OAuth 2.0 authorization server for the login tests: oidc-provider
// from tools/node_modules with the device flow, refresh tokens and token
// revocation, on loopback. It prints its port on the first line of
// standard output once it listens.
//
// Usage: node oauth_provider.mjs <node_modules dir> '<options as JSON>'
// Options: interval (seconds, put into the device authorization answer),
// deviceCodeTtl and accessTokenTtl (seconds), slowDown (answer the first
// poll of every device code with slow_down).
//
// Beyond what oidc-provider does itself it is strict about the polling
// rate: a poll sooner than the interval in force answers a hard error, so
// a client that does not wait fails its login. It also serves
// GET /test/whoami, a stand-in for an API that accepts only live access
// tokens, and GET /test/events, what it answered to each poll.
import http from 'node:http';
import { pathToFileURL } from 'node:url';

const [modules, optionsText] = process.argv.slice(2);
const options = JSON.parse(optionsText || '{}');
const { default: Provider } = await import(pathToFileURL(`${modules}/oidc-provider/lib/index.js`).href);

const DEVICE_GRANT = 'urn:ietf:params:oauth:grant-type:device_code';
const server = http.createServer();
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const { port } = server.address();

const clientBase = {
  grant_types: [DEVICE_GRANT, 'refresh_token'],
  response_types: [],
  redirect_uris: [],
};
const provider = new Provider(`http://127.0.0.1:${port}`, {
  clients: [
    { ...clientBase, client_id: 'tessaro-cli', token_endpoint_auth_method: 'none' },
    {
      ...clientBase,
      client_id: 'private-cli',
      client_secret: 'private-secret',
      token_endpoint_auth_method: 'client_secret_post',
    },
  ],
  features: {
    deviceFlow: { enabled: true },
    revocation: { enabled: true },
    devInteractions: { enabled: true },
  },
  issueRefreshToken: async (ctx, client) => client.grantTypeAllowed('refresh_token'),
  ttl: {
    DeviceCode: options.deviceCodeTtl ?? 600,
    AccessToken: options.accessTokenTtl ?? 3600,
    RefreshToken: 86400,
    Grant: 86400,
    Session: 86400,
    Interaction: 600,
  },
});

const events = [];
const polls = new Map(); // device code -> { last, interval }

provider.use(async (ctx, next) => {
  if (ctx.method === 'GET' && ctx.path === '/test/events') {
    ctx.body = events;
    return;
  }
  if (ctx.method === 'GET' && ctx.path === '/test/whoami') {
    const auth = ctx.get('authorization');
    const token = auth.startsWith('Bearer ') ? await provider.AccessToken.find(auth.slice(7)) : undefined;
    ctx.status = token ? 200 : 401;
    ctx.body = token ? { account: token.accountId } : { error: 'invalid_token' };
    return;
  }
  if (ctx.method === 'POST' && ctx.path === '/device/auth') {
    // A login that names no scope gets this server's default scope,
    // "openid", without which oidc-provider ends every approval in a
    // refusal. The form is read here and handed on as the parsed body.
    const chunks = [];
    for await (const chunk of ctx.req) chunks.push(chunk);
    const form = new URLSearchParams(Buffer.concat(chunks).toString());
    if (!form.get('scope')) form.set('scope', 'openid');
    ctx.req.body = form.toString();
  }
  const now = Date.now();
  await next();
  if (ctx.method === 'POST' && ctx.path === '/device/auth' && ctx.status === 200) {
    ctx.body = { ...ctx.body, interval: options.interval ?? 1 };
  }
  if (ctx.method === 'POST' && ctx.path === '/token' && ctx.oidc?.params?.grant_type === DEVICE_GRANT) {
    const code = ctx.oidc.params.device_code;
    const seen = polls.get(code);
    let answer = ctx.status === 200 ? 'tokens' : ctx.body?.error;
    // 100 ms of slack for the time between the client's clock and ours.
    if (seen && now - seen.last < seen.interval * 1000 - 100) {
      answer = 'polled too soon';
      ctx.status = 400;
      ctx.body = { error: 'invalid_request', error_description: answer };
    } else if (options.slowDown && !seen && answer === 'authorization_pending') {
      answer = 'slow_down';
      ctx.body = { error: answer };
    }
    const interval = (seen?.interval ?? options.interval ?? 1) + (answer === 'slow_down' ? 5 : 0);
    polls.set(code, { last: now, interval });
    events.push({ poll: answer });
  }
});

server.on('request', provider.callback());
process.stdout.write(`${port}\n`);
