import { useState } from "react";
import { getAuthClient, accountErrorText } from "./auth.js";
import { useMounted } from "./useMounted.js";

const CONFIRM_NOTICE = "Check your email to confirm the account, then sign in.";

export default function AuthScreen({ onSignedIn }) {
  const [mode, setMode] = useState("signin");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState(null);
  const [notice, setNotice] = useState(null);
  // An answer that arrives after the screen was left is dropped.
  const mounted = useMounted();

  const submit = async (e) => {
    e.preventDefault();
    setBusy(true);
    setError(null);
    try {
      const auth = getAuthClient().auth;
      if (mode === "signin") {
        const { data, error: failure } = await auth.signInWithPassword({ email, password });
        if (!mounted.current) return;
        if (failure) setError(accountErrorText("Sign-in", failure));
        else onSignedIn(data.session);
      } else {
        const { error: failure } = await auth.signUp({ email, password });
        if (!mounted.current) return;
        if (failure) setError(accountErrorText("Account creation", failure));
        else setNotice(CONFIRM_NOTICE);
      }
    } catch (e2) {
      if (mounted.current) setError(accountErrorText(mode === "signin" ? "Sign-in" : "Account creation", e2));
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  return (
    <div className="centered">
      <h1>{mode === "signin" ? "Sign in" : "Create your account"}</h1>
      <p className="sub">Use the same account as on the website.</p>
      {error && <div className="error">{error}</div>}
      {notice && <div className="notice">{notice}</div>}
      <form className="card" onSubmit={submit}>
        <label htmlFor="auth-email">Email</label>
        <input
          id="auth-email"
          type="email"
          required
          autoFocus
          value={email}
          onChange={(e) => setEmail(e.target.value)}
        />
        <label htmlFor="auth-password">Password</label>
        <input
          id="auth-password"
          type="password"
          required
          minLength={8}
          value={password}
          onChange={(e) => setPassword(e.target.value)}
        />
        <button className="btn" type="submit" disabled={busy}>
          {mode === "signin" ? "Sign in" : "Sign up"}
        </button>
        <button
          className="btn secondary"
          type="button"
          onClick={() => setMode(mode === "signin" ? "signup" : "signin")}
        >
          {mode === "signin" ? "New? Create account" : "Have an account? Sign in"}
        </button>
      </form>
    </div>
  );
}
