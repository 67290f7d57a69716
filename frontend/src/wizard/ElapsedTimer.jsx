import { useEffect, useState } from "react";
import { formatElapsed } from "./wizard-logic.js";

const REDRAW_MS = 1000;

// Counts from `since` (ms since the epoch), or from the moment it is put on the page.
export default function ElapsedTimer({ since }) {
  const [mountedAt] = useState(() => Date.now());
  const [now, setNow] = useState(mountedAt);
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), REDRAW_MS);
    return () => clearInterval(timer);
  }, []);
  return <span className="mono">{formatElapsed(now - (since || mountedAt))}</span>;
}
