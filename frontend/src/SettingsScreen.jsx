import { useState } from "react";
import { connectionConfig, settingProblem } from "./config.js";

const FIELDS = [
  { name: "supabaseUrl", label: "Supabase URL", placeholder: "https://your-project-ref.supabase.co" },
  { name: "supabaseAnonKey", label: "Supabase anon key", placeholder: "eyJhbGciOiJIUzI1NiIs…" },
  { name: "gatewayUrl", label: "Gateway URL", placeholder: "https://api.your-domain.com" },
];

const BUSY = "A video is being made: save the settings when it has finished (saving reloads the window).";

// `problem`: why the stored settings could not be used, shown until the next "Save". `busy`: a
// job runs, whose answer the reload of "Save" would lose.
export default function SettingsScreen({ onDone, problem = null, busy = false }) {
  const [values, setValues] = useState(() =>
    Object.fromEntries(FIELDS.map((f) => [f.name, connectionConfig[f.name]])),
  );
  const [error, setError] = useState(problem);
  const canSave = FIELDS.every((f) => values[f.name] !== "");

  // A value that cannot work is refused before anything is stored.
  const save = (e) => {
    e.preventDefault();
    if (busy) {
      setError(BUSY);
      return;
    }
    const trimmed = Object.fromEntries(FIELDS.map((f) => [f.name, values[f.name].trim()]));
    const refused = FIELDS.map((f) => settingProblem(f.name, trimmed[f.name])).filter(Boolean);
    if (refused.length > 0) {
      setError(refused.join("\n"));
      return;
    }
    for (const f of FIELDS) connectionConfig.set(f.name, trimmed[f.name]);
    window.location.reload();
  };

  return (
    <div className="centered">
      <h1>Connection settings</h1>
      <p className="sub">
        These are pre-filled in release builds — you only see this screen in development or if the
        config is missing.
      </p>
      {error && <div className="error">{error}</div>}
      <form className="card" onSubmit={save}>
        {FIELDS.map((f, i) => (
          <div key={f.name}>
            <label htmlFor={"setting-" + f.name}>{f.label}</label>
            <input
              id={"setting-" + f.name}
              type="text"
              value={values[f.name]}
              placeholder={f.placeholder}
              autoFocus={i === 0}
              onChange={(e) => setValues({ ...values, [f.name]: e.target.value })}
            />
          </div>
        ))}
        <button className="btn" type="submit" disabled={!canSave}>
          Save
        </button>{" "}
        <button className="btn secondary" type="button" onClick={onDone}>
          Back
        </button>
      </form>
    </div>
  );
}
