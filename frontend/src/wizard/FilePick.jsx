import { openDialog } from "../bridge.js";

// A file picker row: the path (or "no file selected") and "Browse…", which opens the native
// dialog with `filter`. `dialogOpen` / `setDialogOpen`: one dialog of the form at a time.
export default function FilePick({ path, filter, onPick, dialogOpen, setDialogOpen, autoFocus = false }) {
  const browse = async () => {
    setDialogOpen(true);
    try {
      const picked = await openDialog({ filters: [filter] });
      if (typeof picked === "string") onPick(picked);
    } catch {
      // A dialog that cannot open changes nothing.
    } finally {
      setDialogOpen(false);
    }
  };
  return (
    <div className="filepick">
      <span className="path" title={path}>
        {/* A left-to-right mark keeps a leading "/" in place in the right-to-left box. */}
        {path ? "\u200E" + path : "no file selected"}
      </span>
      <button className="btn secondary" disabled={dialogOpen} onClick={browse} autoFocus={autoFocus}>
        Browse…
      </button>
    </div>
  );
}
