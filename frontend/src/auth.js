import { createClient, isAuthRetryableFetchError, isAuthApiError } from "@supabase/supabase-js";
import { connectionConfig } from "./config.js";
import { errorText } from "./backend.js";

let client = null;

// One account client for the life of the page, made from the settings at first use. Throws
// when the settings cannot make one (an empty or malformed address, an empty key); the next
// call tries again.
export function getAuthClient() {
  if (!client) {
    client = createClient(connectionConfig.supabaseUrl, connectionConfig.supabaseAnonKey);
  }
  return client;
}

// The text of a failed account operation (`action`: "Sign-in", "Sign-out", …): the service's
// own message; where the client library has none, because the service could not be reached or
// answered with a server error it does not read ("{}" then), what failed in words.
export function accountErrorText(action, e) {
  if (isAuthRetryableFetchError(e)) {
    return e.status > 0
      ? `${action} failed: the account service answered with status ${e.status}.`
      : `${action} failed: the account service could not be reached.`;
  }
  if (e?.name === "AuthUnknownError" && !isAuthApiError(e)) {
    return `${action} failed: the account service's answer could not be read.`;
  }
  return errorText(e);
}
