import { useEffect, useRef, useState } from "react";
import { connectionConfig } from "./config.js";
import { getAuthClient, accountErrorText } from "./auth.js";
import { backendApi, errorText, onRuntimeProgress } from "./backend.js";
import { useMounted } from "./useMounted.js";
import { useVideoJob } from "./wizard/useVideoJob.js";
import SettingsScreen from "./SettingsScreen.jsx";
import SetupScreen from "./SetupScreen.jsx";
import AuthScreen from "./AuthScreen.jsx";
import TopBar from "./TopBar.jsx";
import VideoWizard from "./wizard/VideoWizard.jsx";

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
  const mounted = useMounted();
  // A notice above the screens is about what was shown when it came: moving on clears it.
  const job = useVideoJob(session, () => setProblem(null));
  // The latest installer message of each component, kept for the setup screen across visits.
  const [runtimeMessages, setRuntimeMessages] = useState({});
  useEffect(
    () => onRuntimeProgress((p) => setRuntimeMessages((m) => ({ ...m, [p.component]: p.message }))),
    [],
  );

  useEffect(() => {
    let subscription = null;
    // A client that cannot be made leads to the settings screen with its error.
    const cannotConnect = (e) => {
      if (!mounted.current) return;
      setProblem(errorText(e));
      setScreen("settings");
    };
    if (connectionConfig.supabaseUrl !== "" && connectionConfig.supabaseAnonKey !== "") {
      try {
        const { data } = getAuthClient().auth.onAuthStateChange((_event, next) => {
          if (mounted.current) setSession(next ?? null);
        });
        subscription = data.subscription;
      } catch (e) {
        cannotConnect(e);
        return undefined;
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
        if (mounted.current) setScreen("setup");
        return;
      }
      if (!mounted.current) return;
      if (components.some((c) => !c.installed)) {
        setScreen("setup");
        return;
      }
      try {
        const { data } = await getAuthClient().auth.getSession();
        if (!mounted.current) return;
        setSession(data.session ?? null);
        setScreen(data.session ? "wizard" : "auth");
      } catch (e) {
        cannotConnect(e);
      }
    })();

    return () => {
      if (subscription) subscription.unsubscribe();
    };
  }, [mounted]);

  // Until the first screen is known, the bar's frame that the page showed while it loaded.
  if (screen === null) return <TopBar frameOnly />;

  const go = (next) => {
    setProblem(null);
    // Away from the wizard its state goes, unless its job is under way.
    if (screen === "wizard" && next !== "wizard") job.leave();
    setScreen(next);
  };
  // A failed sign-out keeps the session and the screen and shows the service's message.
  const signOut = async () => {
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
      <TopBar session={session} onSignOut={signOut} onSettings={() => go("settings")} />
      <div className="content">
        {screen === "settings" && (
          <SettingsScreen onDone={() => go("setup")} problem={problem} busy={job.running} />
        )}
        {screen !== "settings" && problem && <div className="error">{problem}</div>}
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
