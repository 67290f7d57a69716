import { useEffect, useState } from "react";
import { formatElapsed } from "./wizard-logic.js";

// How long after a second has begun the counter shows it when nothing else is drawn. Progress
// drawn meanwhile (`drawnAt`, once in each second while it comes) shows it at once, so that the
// counter then costs no drawing of the window of its own.
const LAG_MS = 500;

// Counts from `since` (ms since the epoch), or from the moment it is put on the page; `drawnAt`:
// when the screen was last drawn for another reason (ms since the epoch).
export default function ElapsedTimer({ since, drawnAt = 0 }) {
  const [mountedAt] = useState(() => Date.now());
  const [tickAt, setTickAt] = useState(mountedAt);
  const elapsed = Math.max(0, Math.max(tickAt, drawnAt) - (since || mountedAt));
  useEffect(() => {
    const timer = setTimeout(() => setTickAt(Date.now()), 1000 - (elapsed % 1000) + LAG_MS);
    return () => clearTimeout(timer);
  }, [elapsed]);
  return <span className="mono">{formatElapsed(elapsed)}</span>;
}
