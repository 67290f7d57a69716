import { createClient } from "@supabase/supabase-js";
import { connectionConfig } from "./config.js";

let client = null;

// One account client for the life of the page, made from the settings at first use.
export function getAuthClient() {
  if (!client) {
    client = createClient(connectionConfig.supabaseUrl, connectionConfig.supabaseAnonKey);
  }
  return client;
}
