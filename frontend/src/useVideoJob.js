import { useCallback, useEffect, useRef, useState } from "react";
import { backendApi, onPipelineProgress, errorText } from "./backend.js";
import { connectionConfig } from "./config.js";
import { pathSeparator } from "./bridge.js";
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

const fresh = () => ({
  step: "form",
  form: FRESH_FORM,
  stage: -1,
  message: "",
  bar: null,
  error: null,
  result: null,
  mapping: null,
  // The start fields as typed, by slide index: {text, bad}.
  starts: {},
  // When the run under way began (ms since the epoch), for its elapsed-time counter.
  startedAt: 0,
});

// The new-video wizard's state and its one job (a run or a re-render), kept above the screens:
// a job goes on while the user visits other screens, the way back leads to it, and only its own
// progress events reach it. `session` is the current session; a job sends the access token of
// the session current when its button was pressed.
export function useVideoJob(session) {
  const [job, setJob] = useState(fresh);
  const projectDir = useRef("");
  const running = useRef(false);
  const sessionRef = useRef(session);
  sessionRef.current = session;
  const jobRef = useRef(job);
  jobRef.current = job;

  useEffect(
    () =>
      onPipelineProgress((p) => {
        // Events while no job of this window runs are another job's.
        if (!running.current) return;
        setJob((j) => ({ ...j, ...applyProgress(j, p, stageIndex, Date.now()) }));
      }),
    [],
  );

  const update = (change) => setJob((j) => ({ ...j, ...change }));
  const args = (form, token) =>
    buildPipelineArgs(form, projectDir.current, connectionConfig.gatewayUrl, token);
  const begin = (stage) => {
    running.current = true;
    update({ error: null, step: "running", stage, message: "", bar: null, startedAt: Date.now() });
  };
  const fail = (e) => update({ error: errorText(e), step: "error" });

  const startRun = async () => {
    if (running.current) return;
    const { form } = jobRef.current;
    const token = sessionRef.current?.access_token;
    begin(0);
    try {
      const projects = await backendApi.defaultProjectsDir();
      projectDir.current = projectFolder(projects, form.video, Date.now(), pathSeparator());
      const answer = await backendApi.runPipeline(args(form, token));
      update({ result: answer });
      const stored = await backendApi.readMapping(projectDir.current);
      update({ mapping: stored, starts: {}, step: "review" });
    } catch (e) {
      fail(e);
    } finally {
      running.current = false;
    }
  };

  const applyTiming = async () => {
    const { form, mapping, starts } = jobRef.current;
    if (running.current || !mapping || Object.values(starts).some(startProblem)) return;
    const token = sessionRef.current?.access_token;
    begin(RERENDER_FIRST_STAGE);
    try {
      await backendApi.writeMapping(projectDir.current, mapping);
      const answer = await backendApi.rerender(args(form, token));
      update({ result: answer, step: "review" });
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
    if (running.current) return;
    projectDir.current = "";
    setJob(fresh());
  }, []);

  return {
    ...job,
    running: job.step === "running",
    projectDir: projectDir.current,
    startRun,
    applyTiming,
    editStart,
    setField,
    newVideo: () => update({ step: "form" }),
    leave,
  };
}
