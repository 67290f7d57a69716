import { useEffect, useRef, useState } from "react";
import { connectionConfig } from "./config.js";
import { getAuthClient, accountErrorText } from "./auth.js";
import { backendApi, errorText, onRuntimeProgress } from "./backend.js";
import { useVideoJob } from "./useVideoJob.js";
import SettingsScreen from "./SettingsScreen.jsx";
import SetupScreen from "./SetupScreen.jsx";
import AuthScreen from "./AuthScreen.jsx";
import VideoWizard from "./VideoWizard.jsx";

function settingsComplete() {
  return (
    connectionConfig.supabaseUrl !== "" &&
    connectionConfig.supabaseAnonKey !== "" &&
    connectionConfig.gatewayUrl !== ""
  );
}

export default function AppRoot() {
  const [screen, setScreenState] = useState(null);
  const [session, setSession] = useState(null);
  // A failure of the account client shown above the screen: why the settings screen came, or
  // a failed sign-out.
  const [problem, setProblem] = useState(null);
  // Counts screen changes, so that an answer can tell whether its screen was left meanwhile.
  const visit = useRef(0);
  const setScreen = (next) => {
    visit.current += 1;
    setScreenState(next);
  };
  const job = useVideoJob(session);
  // The latest installer message of each component, kept for the setup screen across visits.
  const [runtimeMessages, setRuntimeMessages] = useState({});
  useEffect(
    () => onRuntimeProgress((p) => setRuntimeMessages((m) => ({ ...m, [p.component]: p.message }))),
    [],
  );
  // Away from the wizard its state goes, unless its job is under way.
  const { leave } = job;
  useEffect(() => {
    if (screen !== "wizard") leave();
  }, [screen, leave]);
  // A notice above the screens is about what was shown when it came: moving on clears it.
  useEffect(() => setProblem(null), [job.step]);

  useEffect(() => {
    let alive = true;
    let subscription = null;
    // A client that cannot be made leads to the settings screen with its error.
    const cannotConnect = (e) => {
      if (!alive) return;
      setProblem(errorText(e));
      setScreen("settings");
    };
    if (connectionConfig.supabaseUrl !== "" && connectionConfig.supabaseAnonKey !== "") {
      try {
        const { data } = getAuthClient().auth.onAuthStateChange((_event, next) => {
          if (alive) setSession(next ?? null);
        });
        subscription = data.subscription;
      } catch (e) {
        cannotConnect(e);
        return () => {
          alive = false;
        };
      }
    }

    (async () => {
      if (!settingsComplete()) {
        setScreen("settings");
        return;
      }
      let components;
      try {
        components = await backendApi.runtimeStatus();
      } catch {
        // The setup screen asks again and offers the installation.
        if (alive) setScreen("setup");
        return;
      }
      if (!alive) return;
      if (components.some((c) => !c.installed)) {
        setScreen("setup");
        return;
      }
      try {
        const { data } = await getAuthClient().auth.getSession();
        if (!alive) return;
        setSession(data.session ?? null);
        setScreen(data.session ? "wizard" : "auth");
      } catch (e) {
        cannotConnect(e);
      }
    })();

    return () => {
      alive = false;
      if (subscription) subscription.unsubscribe();
    };
  }, []);

  if (screen === null) return null;

  const go = (next) => {
    setProblem(null);
    setScreen(next);
  };
  const openSettings = (e) => {
    e.preventDefault();
    go("settings");
  };
  // A failed sign-out keeps the session and the screen and shows the service's message.
  const signOut = async (e) => {
    e.preventDefault();
    const asked = visit.current;
    setProblem(null);
    let failure;
    try {
      ({ error: failure } = await getAuthClient().auth.signOut());
    } catch (e2) {
      failure = e2;
    }
    if (visit.current !== asked) return;
    if (failure) {
      setProblem(accountErrorText("Sign-out", failure));
      return;
    }
    setSession(null);
    go("auth");
  };
  const afterSetup = () => go(session ? "wizard" : "auth");

  return (
    <>
      <div className="topbar">
        <div className="logo">
          Vant<span>orel</span>
        </div>
        <div className="right">
          {session && (
            <>
              {session.user?.email}
              {" · "}
              <a href="#" onClick={signOut}>
                Sign out
              </a>
              {" · "}
            </>
          )}
          <a href="#" onClick={openSettings}>
            Settings
          </a>
        </div>
      </div>
      <div className="content">
        {screen === "settings" && (
          <SettingsScreen onDone={() => go("setup")} problem={problem} busy={job.running} />
        )}
        {screen !== "settings" && problem && (
          <div className="error" style={{ maxWidth: 560, margin: "0 auto 12px" }}>
            {problem}
          </div>
        )}
        {screen === "setup" && <SetupScreen onReady={afterSetup} messages={runtimeMessages} />}
        {screen === "auth" && (
          <AuthScreen
            onSignedIn={(s) => {
              setSession(s);
              go("wizard");
            }}
          />
        )}
        {screen === "wizard" && session && <VideoWizard job={job} />}
      </div>
    </>
  );
}
