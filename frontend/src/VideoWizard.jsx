import { useEffect, useRef, useState } from "react";
import { convertFileSrc, openDialog, pathSeparator } from "./bridge.js";
import ElapsedTimer from "./ElapsedTimer.jsx";
import ProgressBar from "./ProgressBar.jsx";
import {
  STAGES,
  LANGUAGES,
  QUALITIES,
  VIDEO_FILTER,
  PDF_FILTER,
  slideImagePath,
  startProblem,
} from "./wizard-logic.js";

// `dialogOpen`: whether a file dialog of the wizard is open; one dialog at a time.
function FilePick({ path, filter, onPick, dialogOpen, setDialogOpen, autoFocus = false }) {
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

// The new-video wizard's screens over the job of `useVideoJob`, which lives above the screens.
export default function VideoWizard({ job }) {
  const { step, form, stage, message, bar, error, result, mapping, starts } = job;
  const [dialogOpen, setDialogOpenState] = useState(false);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const setDialogOpen = (open) => {
    if (alive.current) setDialogOpenState(open);
  };
  const set = (key) => (e) => job.setField(key, e.target.value);
  const problems = Object.values(starts).some(startProblem);
  // Every input event: text that is not a number leaves the value empty, as an emptied field
  // does, so the change of value alone does not tell them apart.
  const edit = (index) => (e) => job.editStart(index, e.target.value, e.target.validity.badInput);

  if (step === "running") {
    return (
      <div className="centered">
        <h1>Working…</h1>
        <p className="sub">
          Elapsed <ElapsedTimer since={job.startedAt} /> — the line below is live output from the processing engine, so
          you can always see it's alive.
        </p>
        <div className="card">
          <ul className="stage-list">
            {STAGES.map((s, i) => (
              <li key={s.stage}>
                <span className={i < stage ? "dot done" : i === stage ? "dot active" : "dot"} />
                {s.label}
              </li>
            ))}
          </ul>
          {bar && <ProgressBar bar={bar} />}
          <p
            className="mono live"
            title={message}
            style={{
              marginTop: 14,
              padding: "10px 12px",
              background: "#191b14",
              color: "#9fdc4e",
              borderRadius: 8,
              fontSize: 12,
              whiteSpace: "nowrap",
              overflow: "hidden",
              textOverflow: "ellipsis",
            }}
          >
            {message || "starting…"}
          </p>
        </div>
      </div>
    );
  }

  if (step === "review") {
    const sep = pathSeparator();
    const verify = result?.verify;
    return (
      <div style={{ maxWidth: 860, margin: "0 auto" }}>
        <h1>Review</h1>
        {result && (
          <div className={verify.pass ? "notice" : "error"}>
            Sync verification: <b>{verify.pass ? "PASS" : "CHECK NEEDED"}</b>
            <br />
            <span className="mono" style={{ fontSize: 12 }}>
              {verify.audio.detail}
              <br />
              {verify.side_presence.detail}
              {verify.side_ssim != null && (
                <>
                  <br />
                  {verify.side_ssim.detail}
                </>
              )}
            </span>
          </div>
        )}
        <div className="card">
          <h2>Finished video</h2>
          <div className="mono" style={{ fontSize: 13, userSelect: "text", WebkitUserSelect: "text" }}>
            {result?.final_mp4}
          </div>
          {result && (
            <video
              controls
              src={convertFileSrc(result.final_mp4)}
              style={{ width: "100%", marginTop: 12, borderRadius: 8 }}
            />
          )}
        </div>
        {mapping && (
          <div className="card">
            <h2>Slide timing</h2>
            <p className="sub">Adjust when each slide appears (seconds into the recording), then re-render.</p>
            {mapping.slides
              .filter((s) => s.role !== "title")
              .map((s) => {
                const typed = starts[s.index];
                const problem = typed ? startProblem(typed) : null;
                return (
                <div className="timeline-row" key={s.index}>
                  <img src={convertFileSrc(slideImagePath(job.projectDir, s.png, sep))} alt="" />
                  <span className="slide-name">Slide {s.index}</span>
                  <label className="t">starts at</label>
                  <input
                    type="number"
                    step="0.1"
                    min="0"
                    max={mapping.video_duration}
                    className={problem ? "invalid" : undefined}
                    aria-invalid={problem ? true : undefined}
                    value={typed?.text ?? String(s.start ?? 0)}
                    onChange={edit(s.index)}
                    onInput={edit(s.index)}
                  />
                  <label className="t">s</label>
                  {problem && <span className="field-problem">{problem}</span>}
                </div>
                );
              })}
            <p style={{ marginTop: 16 }}>
              <button className="btn" disabled={problems} onClick={job.applyTiming}>
                Apply timing & re-render
              </button>
              <button className="btn secondary" onClick={job.newVideo}>
                New video
              </button>
            </p>
          </div>
        )}
      </div>
    );
  }

  return (
    <div className="centered" style={{ maxWidth: 560 }}>
      <h1>New video</h1>
      <p className="sub">
        Pick your lecture recording and the slide deck (PDF). Everything is processed on this
        computer.
      </p>
      {error && <div className="error">{error}</div>}
      <div className="card">
        <label>Lecture recording (MP4/MOV)</label>
        <FilePick path={form.video} filter={VIDEO_FILTER} dialogOpen={dialogOpen} setDialogOpen={setDialogOpen} onPick={(p) => job.setField("video", p)} autoFocus />
        <label>Slide deck (PDF)</label>
        <FilePick path={form.pdf} filter={PDF_FILTER} dialogOpen={dialogOpen} setDialogOpen={setDialogOpen} onPick={(p) => job.setField("pdf", p)} />
        <label htmlFor="wizard-language">Spoken language</label>
        <select id="wizard-language" value={form.language} onChange={set("language")}>
          {LANGUAGES.map((l) => (
            <option key={l.value} value={l.value}>
              {l.label}
            </option>
          ))}
        </select>
        <label htmlFor="wizard-quality">Transcription quality</label>
        <select id="wizard-quality" value={form.quality} onChange={set("quality")}>
          {QUALITIES.map((q) => (
            <option key={q.value} value={q.value}>
              {q.label}
            </option>
          ))}
        </select>
        <h2>Video labels (optional)</h2>
        <label htmlFor="wizard-header">Header (course code / title)</label>
        <input id="wizard-header" type="text" placeholder="CRS 210 — Signals" value={form.header} onChange={set("header")} />
        <label htmlFor="wizard-presenter">Presenter name</label>
        <input id="wizard-presenter" type="text" placeholder="Dr. …" value={form.presenter} onChange={set("presenter")} />
        <label htmlFor="wizard-brand">Brand / institution</label>
        <input id="wizard-brand" type="text" placeholder="Your university" value={form.brand} onChange={set("brand")} />
        <button className="btn" disabled={!form.video || !form.pdf} onClick={job.startRun}>
          Create video
        </button>
      </div>
    </div>
  );
}
