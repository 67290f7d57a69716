import { useState } from "react";
import { connectionConfig, settingProblem } from "./config.js";

const FIELDS = [
  { name: "supabaseUrl", label: "Supabase URL", placeholder: "https://your-project-ref.supabase.co" },
  { name: "supabaseAnonKey", label: "Supabase anon key", placeholder: "eyJhbGciOiJIUzI1NiIs…" },
  { name: "gatewayUrl", label: "Gateway URL", placeholder: "https://api.your-domain.com" },
];

// `problem`: why the stored settings could not be used, shown until the next "Save".
export default function SettingsScreen({ onDone, problem = null }) {
  const [values, setValues] = useState(() =>
    Object.fromEntries(FIELDS.map((f) => [f.name, connectionConfig[f.name]])),
  );
  const [error, setError] = useState(problem);
  const canSave = FIELDS.every((f) => values[f.name] !== "");

  // A value that cannot work is refused before anything is stored.
  const save = () => {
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
      <div className="card">
        {FIELDS.map((f) => (
          <div key={f.name}>
            <label htmlFor={"setting-" + f.name}>{f.label}</label>
            <input
              id={"setting-" + f.name}
              type="text"
              value={values[f.name]}
              placeholder={f.placeholder}
              onChange={(e) => setValues({ ...values, [f.name]: e.target.value })}
            />
          </div>
        ))}
        <button className="btn" disabled={!canSave} onClick={save}>
          Save
        </button>{" "}
        <button className="btn secondary" onClick={onDone}>
          Back
        </button>
      </div>
    </div>
  );
}
