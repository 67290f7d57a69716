import { useEffect, useRef } from "react";

// A ref that holds true while the component is on the page: an answer that arrives after its
// screen was left checks it and is dropped.
export function useMounted() {
  const mounted = useRef(false);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return mounted;
}
