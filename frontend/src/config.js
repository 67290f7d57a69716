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

// The settings that must be web addresses, checked as the account client checks its own.
const ADDRESS_SETTINGS = ["supabaseUrl", "gatewayUrl"];

// Why a setting's value cannot work, or null. Empty values are left to the "Save" rule.
export function settingProblem(name, value) {
  if (!ADDRESS_SETTINGS.includes(name) || value === "") return null;
  if (!/^https?:\/\//i.test(value)) return `Invalid ${name}: Must be a valid HTTP or HTTPS URL.`;
  try {
    new URL(value);
  } catch {
    return `Invalid ${name}: Provided URL is malformed.`;
  }
  return null;
}
