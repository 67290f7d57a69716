import { useEffect, useState } from "react";
import { connectionConfig } from "./config.js";
import { getAuthClient } from "./auth.js";
import { backendApi } from "./backend.js";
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
  const [screen, setScreen] = useState(null);
  const [session, setSession] = useState(null);

  useEffect(() => {
    let alive = true;
    let subscription = null;
    if (connectionConfig.supabaseUrl !== "" && connectionConfig.supabaseAnonKey !== "") {
      const { data } = getAuthClient().auth.onAuthStateChange((_event, next) => {
        if (alive) setSession(next ?? null);
      });
      subscription = data.subscription;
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
      const { data } = await getAuthClient().auth.getSession();
      if (!alive) return;
      setSession(data.session ?? null);
      setScreen(data.session ? "wizard" : "auth");
    })();

    return () => {
      alive = false;
      if (subscription) subscription.unsubscribe();
    };
  }, []);

  if (screen === null) return null;

  const openSettings = (e) => {
    e.preventDefault();
    setScreen("settings");
  };
  const signOut = async (e) => {
    e.preventDefault();
    await getAuthClient().auth.signOut();
    setScreen("auth");
  };
  const afterSetup = () => setScreen(session ? "wizard" : "auth");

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
        {screen === "settings" && <SettingsScreen onDone={() => setScreen("setup")} />}
        {screen === "setup" && <SetupScreen onReady={afterSetup} />}
        {screen === "auth" && (
          <AuthScreen
            onSignedIn={(s) => {
              setSession(s);
              setScreen("wizard");
            }}
          />
        )}
        {screen === "wizard" && session && <VideoWizard session={session} />}
      </div>
    </>
  );
}
