import { useEffect, useRef, useState } from "react";
import { backendApi, COMPONENT_LABELS, errorText } from "./backend.js";
import { useMounted } from "./useMounted.js";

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

// The components as the back end reports them now, shown while the screen is; null when it
// cannot say.
function listComponents(screen) {
  return backendApi.runtimeStatus().then(
    (list) => {
      if (screen.mounted.current) screen.setComponents(list);
      return list;
    },
    () => null,
  );
}

// Waits for the installation, then lists the components again and moves on when all are
// installed; a failed installation shows its error.
function followInstallation(running, screen) {
  return running
    .then(
      async () => {
        const list = await listComponents(screen);
        if (screen.mounted.current && list && list.length > 0 && list.every((c) => c.installed)) {
          screen.ready.current();
        }
      },
      async (e) => {
        if (screen.mounted.current) screen.setError(errorText(e));
        await listComponents(screen);
      },
    )
    .finally(() => {
      if (screen.mounted.current) screen.setInstalling(false);
    });
}

// `messages`: the latest installer message of each component, kept above the screens.
export default function SetupScreen({ onReady, messages }) {
  const [components, setComponents] = useState([]);
  const [installing, setInstalling] = useState(() => installation !== null);
  const [error, setError] = useState(null);
  const mounted = useMounted();
  // `onReady` of the latest drawing, for an installation that ends after later drawings.
  const ready = useRef(onReady);
  useEffect(() => {
    ready.current = onReady;
  });

  // When shown: the list, and the installation under way, if any.
  useEffect(() => {
    const screen = { mounted, ready, setComponents, setError, setInstalling };
    listComponents(screen);
    if (installation) followInstallation(installation, screen);
  }, [mounted]);

  const install = () => {
    setInstalling(true);
    setError(null);
    followInstallation(startInstallation(), { mounted, ready, setComponents, setError, setInstalling });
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
        <p className="actions">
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
