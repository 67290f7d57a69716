// Loopback stand-in for the hosted account service: the auth endpoints that the account
// client library calls, with CORS for a page of another origin. It also serves static files
// (GSAP for the composition page, archives for the installer) under /files/.
// Tests time and fail requests through `state`: `delays` (path -> milliseconds before the answer),
// `failures` (path -> {status, msg}), and a file entry's `gate` (a promise: the first half of the
// body is sent at once, the rest once the promise settles).
import { createServer } from "node:http";
import { createHmac, randomUUID } from "node:crypto";

const b64url = (buf) => Buffer.from(buf).toString("base64url");

function jwt(claims) {
  const head = b64url(JSON.stringify({ alg: "HS256", typ: "JWT" }));
  const body = b64url(JSON.stringify(claims));
  const sig = createHmac("sha256", "stand-in").update(`${head}.${body}`).digest("base64url");
  return `${head}.${body}.${sig}`;
}

export async function startAccountService({ users = {}, files = {} } = {}) {
  const state = {
    users: { ...users }, // email -> password
    requests: [],
    refreshTokens: new Map(), // token -> email
    files: { ...files }, // path -> {status, body, type, gate} or a list of such, used in turn
    delays: {},
    failures: {},
    answered: [], // paths of the answered auth requests, in order
  };

  const userOf = (email) => ({
    id: "00000000-0000-4000-8000-" + Buffer.from(email).toString("hex").padEnd(12, "0").slice(0, 12),
    aud: "authenticated",
    role: "authenticated",
    email,
    email_confirmed_at: "2025-01-01T00:00:00Z",
    app_metadata: { provider: "email", providers: ["email"] },
    user_metadata: {},
    identities: [],
    created_at: "2025-01-01T00:00:00Z",
    updated_at: "2025-01-01T00:00:00Z",
  });

  const sessionOf = (email) => {
    const now = Math.floor(Date.now() / 1000);
    const refresh = randomUUID();
    state.refreshTokens.set(refresh, email);
    const user = userOf(email);
    return {
      access_token: jwt({ sub: user.id, email, role: "authenticated", aud: "authenticated", iat: now, exp: now + 3600 }),
      token_type: "bearer",
      expires_in: 3600,
      expires_at: now + 3600,
      refresh_token: refresh,
      user,
    };
  };

  const server = createServer(async (req, res) => {
    const chunks = [];
    for await (const c of req) chunks.push(c);
    const raw = Buffer.concat(chunks).toString("utf8");
    const url = new URL(req.url, "http://127.0.0.1");
    state.requests.push({ method: req.method, path: url.pathname + url.search, headers: req.headers, body: raw });

    const cors = {
      "Access-Control-Allow-Origin": req.headers.origin || "*",
      "Access-Control-Allow-Methods": "GET, POST, PUT, DELETE, OPTIONS",
      "Access-Control-Allow-Headers": req.headers["access-control-request-headers"] || "*",
      "Access-Control-Max-Age": "600",
    };
    const send = (status, value, type = "application/json") => {
      const body = value === undefined ? "" : type === "application/json" ? JSON.stringify(value) : value;
      res.writeHead(status, { ...cors, "Content-Type": type });
      res.end(body);
    };
    if (req.method === "OPTIONS") return send(204);

    if (url.pathname.startsWith("/files/")) {
      let entry = state.files[url.pathname.slice("/files/".length)];
      if (Array.isArray(entry)) entry = entry.length > 1 ? entry.shift() : entry[0];
      if (!entry) return send(404, "not found", "text/plain");
      const body = Buffer.from(entry.body ?? "");
      res.writeHead(entry.status ?? 200, {
        ...cors,
        "Content-Type": entry.type ?? "application/octet-stream",
        "Content-Length": body.length,
      });
      if (entry.gate) {
        const half = Math.floor(body.length / 2);
        res.write(body.subarray(0, half));
        await entry.gate;
        return res.end(body.subarray(half));
      }
      return res.end(body);
    }

    if (state.delays[url.pathname]) await new Promise((r) => setTimeout(r, state.delays[url.pathname]));
    const failure = state.failures[url.pathname];
    if (failure) {
      state.answered.push(url.pathname);
      return send(failure.status, { code: failure.status, error_code: "unexpected_failure", msg: failure.msg });
    }
    res.once("finish", () => state.answered.push(url.pathname));

    let body = {};
    try {
      body = raw ? JSON.parse(raw) : {};
    } catch {
      return send(400, { code: 400, error_code: "bad_json", msg: "Could not parse request body as JSON" });
    }
    const bearer = (req.headers.authorization || "").replace(/^Bearer /, "");

    if (req.method === "POST" && url.pathname === "/auth/v1/token") {
      const grant = url.searchParams.get("grant_type");
      if (grant === "password") {
        if (state.users[body.email] === undefined || state.users[body.email] !== body.password) {
          return send(400, { code: 400, error_code: "invalid_credentials", msg: "Invalid login credentials" });
        }
        return send(200, sessionOf(body.email));
      }
      if (grant === "refresh_token") {
        const email = state.refreshTokens.get(body.refresh_token);
        if (!email) return send(400, { code: 400, error_code: "refresh_token_not_found", msg: "Invalid Refresh Token: Refresh Token Not Found" });
        return send(200, sessionOf(email));
      }
      return send(400, { code: 400, error_code: "unsupported_grant_type", msg: "unsupported grant type" });
    }
    if (req.method === "POST" && url.pathname === "/auth/v1/signup") {
      if (state.users[body.email] !== undefined) {
        return send(422, { code: 422, error_code: "user_already_exists", msg: "User already registered" });
      }
      state.users[body.email] = body.password;
      // Confirmation by e-mail: a user and no session.
      return send(200, { ...userOf(body.email), email_confirmed_at: null, confirmation_sent_at: new Date().toISOString() });
    }
    if (req.method === "GET" && url.pathname === "/auth/v1/user") {
      try {
        const claims = JSON.parse(Buffer.from(bearer.split(".")[1], "base64url").toString());
        return send(200, userOf(claims.email));
      } catch {
        return send(401, { code: 401, error_code: "bad_jwt", msg: "invalid JWT" });
      }
    }
    if (req.method === "POST" && url.pathname === "/auth/v1/logout") return send(204);
    return send(404, { code: 404, error_code: "not_found", msg: "no route " + url.pathname });
  });

  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    state,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
