import { framesText, leftText, percentText, secondsLeft } from "./progress.js";

// The progress of the running stage: its label and percentage, the bar, the frames done of
// total and the time left when they are known.
export default function ProgressBar({ bar }) {
  const details = [framesText(bar), leftText(secondsLeft(bar))].filter(Boolean).join(" · ");
  return (
    <div className="progress">
      <div className="progress-head">
        <span className="progress-label">{bar.label}</span>
        <span className="progress-percent">{percentText(bar)}</span>
      </div>
      <progress max="100" value={bar.percent} />
      {details && <div className="progress-details">{details}</div>}
    </div>
  );
}
