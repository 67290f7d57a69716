// The bar above the screens: the logo; the signed-in user's address and "Sign out" while a
// session exists; "Settings" always. Both links are anchors whose navigation is suppressed.
// `frameOnly`: the logo alone, as index.html draws it before the script runs.
export default function TopBar({ session, onSignOut, onSettings, frameOnly = false }) {
  const link = (handler) => (e) => {
    e.preventDefault();
    handler();
  };
  return (
    <div className="topbar">
      <div className="logo">
        Vant<span>orel</span>
      </div>
      {!frameOnly && (
        <div className="right">
          {session && (
            <>
              {session.user?.email}
              {" · "}
              <a href="#" onClick={link(onSignOut)}>
                Sign out
              </a>
              {" · "}
            </>
          )}
          <a href="#" onClick={link(onSettings)}>
            Settings
          </a>
        </div>
      )}
    </div>
  );
}
