// The page side of the desktop shell: named commands, events, asset URLs and the open dialog.
// The shell installs window.__VT__ before the page's own script runs.

function shell() {
  const s = window.__VT__;
  if (!s) throw "the desktop shell is not available";
  return s;
}

// Calls a named command with a JSON argument object; resolves with its JSON answer, rejects
// with its error text.
export function invoke(command, args = {}) {
  try {
    return shell().invoke(command, args);
  } catch (e) {
    return Promise.reject(e);
  }
}

// Subscribes a handler to a named event; resolves with the function that removes it.
export function listen(event, handler) {
  try {
    return shell().listen(event, handler);
  } catch (e) {
    return Promise.reject(e);
  }
}

// The asset-protocol URL of an absolute local path.
export function convertFileSrc(path) {
  return shell().convertFileSrc(path);
}

// The separator the platform uses between the parts of a path.
export function pathSeparator() {
  return (window.__VT__ && window.__VT__.sep) || "\\";
}

// The native open dialog: one existing file, answered as its path, or null when cancelled.
export function openDialog(options) {
  return invoke("plugin:dialog|open", { options });
}

// Removes a subscription that may still be being set up when its component leaves the page.
export function subscribe(event, handler) {
  let removed = false;
  let unlisten = null;
  listen(event, handler).then(
    (fn) => {
      if (removed) fn();
      else unlisten = fn;
    },
    () => {},
  );
  return () => {
    removed = true;
    if (unlisten) unlisten();
  };
}
