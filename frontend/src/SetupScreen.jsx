import { useEffect, useRef, useState } from "react";
import { backendApi, COMPONENT_LABELS, errorText } from "./backend.js";

// The one installation of the page: a setup screen shown while it runs follows it instead of
// offering a second one.
let installation = null;

function startInstallation() {
  if (!installation) {
    installation = backendApi.installRuntime().finally(() => {
      installation = null;
    });
  }
  return installation;
}

// `messages`: the latest installer message of each component, kept above the screens.
export default function SetupScreen({ onReady, messages }) {
  const [components, setComponents] = useState([]);
  const [installing, setInstalling] = useState(false);
  const [error, setError] = useState(null);
  const alive = useRef(true);

  const refresh = async () => {
    try {
      const list = await backendApi.runtimeStatus();
      if (alive.current) setComponents(list);
      return list;
    } catch {
      return null;
    }
  };

  // Waits for the installation, then refreshes the list and moves on when all is installed.
  const follow = async (running) => {
    setInstalling(true);
    setError(null);
    try {
      await running;
      const list = await refresh();
      if (alive.current && list && list.length > 0 && list.every((c) => c.installed)) onReady();
    } catch (e) {
      if (alive.current) setError(errorText(e));
      await refresh();
    } finally {
      if (alive.current) setInstalling(false);
    }
  };

  useEffect(() => {
    alive.current = true;
    refresh();
    if (installation) follow(installation);
    return () => {
      alive.current = false;
    };
  }, []);

  const install = () => follow(startInstallation());

  const allInstalled = components.length > 0 && components.every((c) => c.installed);

  return (
    <div className="centered">
      <h1>First-run setup</h1>
      <p className="sub">
        Vantorel processes videos entirely on this computer. It needs to download its processing
        engine once (~2–3 GB). Your videos never leave this machine.
      </p>
      <div className="card">
        <ul className="stage-list">
          {components.map((c) => {
            const dot = c.installed ? "dot done" : installing ? "dot active" : "dot";
            const message = messages[c.component];
            return (
              <li key={c.component}>
                <span className={dot} />
                <span>
                  {COMPONENT_LABELS[c.component] ?? c.component}
                  {!c.installed && message ? " — " + message : ""}
                  {c.installed ? " ✓" : ""}
                </span>
              </li>
            );
          })}
        </ul>
        {error && <div className="error">{error}</div>}
        <p style={{ marginTop: 16 }}>
          {allInstalled ? (
            <button className="btn" onClick={onReady}>
              Continue
            </button>
          ) : (
            <button className="btn" disabled={installing} onClick={install}>
              {installing ? "Installing…" : "Download & install"}
            </button>
          )}
        </p>
      </div>
    </div>
  );
}
