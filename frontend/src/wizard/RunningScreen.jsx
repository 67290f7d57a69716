import ElapsedTimer from "./ElapsedTimer.jsx";
import ProgressBar from "./ProgressBar.jsx";
import { STAGES } from "./wizard-logic.js";

const dotClass = (i, stage) => (i < stage ? "dot done" : i === stage ? "dot active" : "dot");

// The step `running`: the elapsed time, the stages, the running stage's progress and the live
// line of the job's latest message.
export default function RunningScreen({ job }) {
  const { stage, message, bar, startedAt, drawnAt } = job;
  return (
    <div className="centered">
      <h1>Working…</h1>
      <p className="sub">
        Elapsed <ElapsedTimer since={startedAt} drawnAt={drawnAt} /> — the line below is live output
        from the processing engine, so you can always see it's alive.
      </p>
      {/* While a bar moves it is the sign of life, and the dot stays still. */}
      <div className={bar ? "card progressing" : "card"}>
        <ul className="stage-list">
          {STAGES.map((s, i) => (
            <li key={s.stage}>
              <span className={dotClass(i, stage)} />
              {s.label}
            </li>
          ))}
        </ul>
        {bar && <ProgressBar bar={bar} />}
        <p className="mono live" title={message}>
          {message || "starting…"}
        </p>
      </div>
    </div>
  );
}
