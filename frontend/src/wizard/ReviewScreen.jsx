import { Fragment } from "react";
import { convertFileSrc, pathSeparator } from "../bridge.js";
import { reportChecks, slideImagePath, startProblem } from "./wizard-logic.js";

// The verification's verdict with the detail of each check that ran, one a line.
function Verdict({ verify }) {
  return (
    <div className={verify.pass ? "notice" : "error"}>
      Sync verification: <b>{verify.pass ? "PASS" : "CHECK NEEDED"}</b>
      <br />
      <span className="mono details">
        {reportChecks(verify).map((check, i) => (
          <Fragment key={i}>
            {i > 0 && <br />}
            {check.detail}
          </Fragment>
        ))}
      </span>
    </div>
  );
}

// One slide's start: its picture, name and field, marked with the reason while the field does
// not read as a number.
function SlideRow({ slide, job, maximum, sep }) {
  const typed = job.starts[slide.index];
  const problem = typed ? startProblem(typed) : null;
  // Every input event: text that is not a number leaves the value empty, as an emptied field
  // does, so the change of value alone does not tell them apart.
  const edit = (e) => job.editStart(slide.index, e.target.value, e.target.validity.badInput);
  return (
    <div className="timeline-row">
      <img src={convertFileSrc(slideImagePath(job.projectDir, slide.png, sep))} alt="" />
      <span className="slide-name">Slide {slide.index}</span>
      <label className="t">starts at</label>
      <input
        type="number"
        step="0.1"
        min="0"
        max={maximum}
        className={problem ? "invalid" : undefined}
        aria-invalid={problem ? true : undefined}
        value={typed?.text ?? String(slide.start ?? 0)}
        onChange={edit}
        onInput={edit}
      />
      <label className="t">s</label>
      {problem && <span className="field-problem">{problem}</span>}
    </div>
  );
}

// The step `review`: the verdict, the finished video and the slide-timing editor.
export default function ReviewScreen({ job }) {
  const { result, mapping, starts } = job;
  const sep = pathSeparator();
  const problems = Object.values(starts).some(startProblem);
  return (
    <div className="review">
      <h1>Review</h1>
      {result && <Verdict verify={result.verify} />}
      <div className="card">
        <h2>Finished video</h2>
        <div className="mono final-path">{result?.final_mp4}</div>
        {result && <video controls src={convertFileSrc(result.final_mp4)} />}
      </div>
      {mapping && (
        <div className="card">
          <h2>Slide timing</h2>
          <p className="sub">Adjust when each slide appears (seconds into the recording), then re-render.</p>
          {mapping.slides
            .filter((s) => s.role !== "title")
            .map((s) => (
              <SlideRow key={s.index} slide={s} job={job} maximum={mapping.video_duration} sep={sep} />
            ))}
          <p className="actions">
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
