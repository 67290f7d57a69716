import NewVideoForm from "./NewVideoForm.jsx";
import RunningScreen from "./RunningScreen.jsx";
import ReviewScreen from "./ReviewScreen.jsx";

// The new-video wizard: the screen of its step, over the job of `useVideoJob`, which lives above
// the screens.
export default function VideoWizard({ job }) {
  if (job.step === "running") return <RunningScreen job={job} />;
  if (job.step === "review") return <ReviewScreen job={job} />;
  return <NewVideoForm job={job} />;
}
