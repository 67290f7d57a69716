import { useState } from "react";
import { useMounted } from "../useMounted.js";
import FilePick from "./FilePick.jsx";
import { LANGUAGES, QUALITIES, VIDEO_FILTER, PDF_FILTER } from "./wizard-logic.js";

// The form of the steps `form` and `error`: the files, the choices, the labels and "Create
// video", with the error of the last run above them.
export default function NewVideoForm({ job }) {
  const { form, error } = job;
  const [dialogOpen, setDialogOpenState] = useState(false);
  const mounted = useMounted();
  const setDialogOpen = (open) => {
    if (mounted.current) setDialogOpenState(open);
  };
  const picker = { dialogOpen, setDialogOpen };
  const set = (key) => (e) => job.setField(key, e.target.value);

  return (
    <div className="centered form-column">
      <h1>New video</h1>
      <p className="sub">
        Pick your lecture recording and the slide deck (PDF). Everything is processed on this
        computer.
      </p>
      {error && <div className="error">{error}</div>}
      <div className="card">
        <label>Lecture recording (MP4/MOV)</label>
        <FilePick path={form.video} filter={VIDEO_FILTER} onPick={(p) => job.setField("video", p)} autoFocus {...picker} />
        <label>Slide deck (PDF)</label>
        <FilePick path={form.pdf} filter={PDF_FILTER} onPick={(p) => job.setField("pdf", p)} {...picker} />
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
