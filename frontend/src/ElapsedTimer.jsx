import { useEffect, useState } from "react";
import { formatElapsed } from "./wizard-logic.js";

const REDRAW_MS = 1000;

// Counts from the moment it is put on the page.
export default function ElapsedTimer() {
  const [startedAt] = useState(() => Date.now());
  const [now, setNow] = useState(startedAt);
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), REDRAW_MS);
    return () => clearInterval(timer);
  }, []);
  return <span className="mono">{formatElapsed(now - startedAt)}</span>;
}
