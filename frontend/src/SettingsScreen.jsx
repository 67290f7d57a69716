import { useState } from "react";
import { connectionConfig } from "./config.js";

const FIELDS = [
  { name: "supabaseUrl", label: "Supabase URL", placeholder: "https://your-project-ref.supabase.co" },
  { name: "supabaseAnonKey", label: "Supabase anon key", placeholder: "eyJhbGciOiJIUzI1NiIs…" },
  { name: "gatewayUrl", label: "Gateway URL", placeholder: "https://api.your-domain.com" },
];

export default function SettingsScreen({ onDone }) {
  const [values, setValues] = useState(() =>
    Object.fromEntries(FIELDS.map((f) => [f.name, connectionConfig[f.name]])),
  );
  const canSave = FIELDS.every((f) => values[f.name] !== "");

  const save = () => {
    for (const f of FIELDS) connectionConfig.set(f.name, values[f.name].trim());
    window.location.reload();
  };

  return (
    <div className="centered">
      <h1>Connection settings</h1>
      <p className="sub">
        These are pre-filled in release builds — you only see this screen in development or if the
        config is missing.
      </p>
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
