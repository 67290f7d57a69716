// Connection settings in local storage under "vt." + name; read anew at every access.
const DEFAULTS = {
  supabaseUrl: import.meta.env.VITE_SUPABASE_URL || "",
  supabaseAnonKey: import.meta.env.VITE_SUPABASE_ANON_KEY || "",
  gatewayUrl: import.meta.env.VITE_GATEWAY_URL || "",
};

const PREFIX = "vt.";

export const connectionConfig = {
  get supabaseUrl() {
    return read("supabaseUrl");
  },
  get supabaseAnonKey() {
    return read("supabaseAnonKey");
  },
  get gatewayUrl() {
    return read("gatewayUrl");
  },
  set(name, value) {
    window.localStorage.setItem(PREFIX + name, value);
  },
};

function read(name) {
  const stored = window.localStorage.getItem(PREFIX + name);
  if (stored !== null) return stored;
  return DEFAULTS[name] || "";
}
