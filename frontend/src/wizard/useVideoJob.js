import { useCallback, useEffect, useRef, useState } from "react";
import { backendApi, onPipelineProgress, errorText } from "../backend.js";
import { connectionConfig } from "../config.js";
import { pathSeparator } from "../bridge.js";
import { applyProgress } from "./progress.js";
import {
  RERENDER_FIRST_STAGE,
  stageIndex,
  projectFolder,
  buildPipelineArgs,
  withSlideStart,
  fieldNumber,
  startProblem,
} from "./wizard-logic.js";

const FRESH_FORM = {
  video: "",
  pdf: "",
  language: "en",
  quality: "large-v3",
  header: "",
  presenter: "",
  brand: "",
};

// Without a graphics processor each redraw of the window costs tens of milliseconds of CPU,
// taken from the render, while the renderer reports several times a second: progress is drawn
// once in each second of the elapsed-time counter, together with the counter's own change.
const SECOND_MS = 1000;

const fresh = () => ({
  step: "form",
  form: FRESH_FORM,
  stage: -1,
  message: "",
  bar: null,
  error: null,
  /** @type {import("../backend.js").PipelineResult | null} */
  result: null,
  /** @type {import("../backend.js").Mapping | null} */
  mapping: null,
  // The start fields as typed, by slide index: {text, bad}.
  starts: {},
  // The folder of the current project, set by each new run.
  projectDir: "",
  // When the job under way began (ms since the epoch), for its elapsed-time counter.
  startedAt: 0,
  // When progress was last drawn (ms since the epoch): the counter moves on with it.
  drawnAt: 0,
});

// The new-video wizard's state and its one job (a run or a re-render), kept above the screens:
// a job goes on while the user visits other screens, the way back leads to it, and only its own
// progress events reach it. `session`: the current session; a job sends the access token of the
// session current when its button was pressed. `onStep` is called whenever the step changes.
export function useVideoJob(session, onStep) {
  const [job, setJob] = useState(fresh);
  // Whether a job of this window is under way; events while none is are another job's.
  const running = useRef(false);

  // When the job under way began, for the events' handler.
  const started = useRef(0);

  // Progress is drawn when it comes, at most once in each second of the job: an event that
  // comes in a second already drawn waits and is drawn with the first event of a later second,
  // or a second after the last event when none follows. A drawing so shows the report that has just come,
  // never one that waited for the limit, and the counter moves on with it (`drawnAt`). The start
  // of a stage is drawn at once. Each event's time is kept for the estimate of the time left.
  useEffect(() => {
    let pending = [];
    let timer = null;
    let shownAt = 0;
    let lastStage = null;
    const secondOf = (t) => Math.floor((t - started.current) / SECOND_MS);
    const show = () => {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      shownAt = Date.now();
      const events = pending;
      pending = [];
      if (!running.current) return;
      setJob((j) => ({
        ...events.reduce((view, { event, at }) => ({ ...view, ...applyProgress(view, event, stageIndex, at) }), j),
        drawnAt: shownAt,
      }));
    };
    const stop = onPipelineProgress((event) => {
      if (!running.current) return;
      const now = Date.now();
      pending.push({ event, at: now });
      if (event.stage !== lastStage || secondOf(now) !== secondOf(shownAt)) {
        lastStage = event.stage;
        show();
      } else {
        // Only a pause of the reports lets this fire: a timer of the first waiting event would
        // race the next second's first report and draw the one before it.
        if (timer !== null) clearTimeout(timer);
        timer = setTimeout(show, SECOND_MS);
      }
    });
    return () => {
      stop();
      if (timer !== null) clearTimeout(timer);
    };
  }, []);

  const update = (change) => setJob((j) => ({ ...j, ...change }));
  const moveTo = (step, change = {}) => {
    onStep();
    update({ ...change, step });
  };
  const args = (projectDir, token) =>
    buildPipelineArgs(job.form, projectDir, connectionConfig.gatewayUrl, token);
  const begin = (stage) => {
    running.current = true;
    started.current = Date.now();
    moveTo("running", { error: null, stage, message: "", bar: null, startedAt: started.current, drawnAt: 0 });
  };
  const fail = (e) => moveTo("error", { error: errorText(e) });

  const startRun = async () => {
    if (running.current) return;
    const token = session?.access_token;
    begin(0);
    try {
      const projects = await backendApi.defaultProjectsDir();
      const projectDir = projectFolder(projects, job.form.video, Date.now(), pathSeparator());
      update({ projectDir });
      const answer = await backendApi.runPipeline(args(projectDir, token));
      update({ result: answer });
      const stored = await backendApi.readMapping(projectDir);
      moveTo("review", { mapping: stored, starts: {} });
    } catch (e) {
      fail(e);
    } finally {
      running.current = false;
    }
  };

  const applyTiming = async () => {
    const { mapping, starts, projectDir } = job;
    if (running.current || !mapping || Object.values(starts).some(startProblem)) return;
    const token = session?.access_token;
    begin(RERENDER_FIRST_STAGE);
    try {
      await backendApi.writeMapping(projectDir, mapping);
      const answer = await backendApi.rerender(args(projectDir, token));
      moveTo("review", { result: answer });
    } catch (e) {
      fail(e);
    } finally {
      running.current = false;
    }
  };

  // A start field's text; the slide's start changes only when the text reads as a number.
  const editStart = (index, text, bad) =>
    setJob((j) => ({
      ...j,
      starts: { ...j.starts, [index]: { text, bad } },
      mapping: bad ? j.mapping : withSlideStart(j.mapping, index, fieldNumber(text)),
    }));

  const setField = (key, value) => setJob((j) => ({ ...j, form: { ...j.form, [key]: value } }));

  // Leaving the wizard discards its state, unless a job is under way.
  const leave = useCallback(() => {
    if (!running.current) setJob(fresh());
  }, []);

  return {
    ...job,
    running: job.step === "running",
    startRun,
    applyTiming,
    editStart,
    setField,
    newVideo: () => moveTo("form"),
    leave,
  };
}
