import { createClient } from "@supabase/supabase-js";
import { connectionConfig } from "./config.js";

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
