import { useEffect, useRef, useState } from "react";
import { backendApi, onRuntimeProgress, COMPONENT_LABELS, errorText } from "./backend.js";

export default function SetupScreen({ onReady }) {
  const [components, setComponents] = useState([]);
  const [messages, setMessages] = useState({});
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

  useEffect(() => {
    alive.current = true;
    refresh();
    const stop = onRuntimeProgress((p) => {
      if (alive.current) setMessages((m) => ({ ...m, [p.component]: p.message }));
    });
    return () => {
      alive.current = false;
      stop();
    };
  }, []);

  const install = async () => {
    setInstalling(true);
    setError(null);
    try {
      await backendApi.installRuntime();
      const list = await refresh();
      if (alive.current && list && list.length > 0 && list.every((c) => c.installed)) onReady();
    } catch (e) {
      if (alive.current) setError(errorText(e));
      await refresh();
    } finally {
      if (alive.current) setInstalling(false);
    }
  };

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
