#!/usr/bin/env bash
# Outside platform/, text becomes a path and a path becomes text only through
# platform::path_from_text and platform::path_to_text: on Windows a std::filesystem::path made
# from a std::string, and its string() and u8string(), use the ANSI code page. Lists every
# explicit conversion of another kind in the product's folders and fails when there is one:
#   path.string(), .u8string(), .generic_string(), .generic_u8string(), u8path(...), and a
#   cast fs::path(x) / std::filesystem::path{x} of anything but a literal (a path needs none).
# A conversion without a cast (a std::string passed where a path is expected) is not seen here.
# Not looked at: shell/linux/ (the GTK backend, which hands the system native byte names) and
# shell/embed_gen.cpp (a program of the build, run on the build machine).
set -euo pipefail
ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
cd "$ROOT"

pattern='\.(string|u8string|generic_string|generic_u8string)\(\)'
pattern+='|\bu8path\('
pattern+='|\b(fs|std::filesystem)::path[[:space:]]*[({][[:space:]]*[^")}[:space:]]'

found="$(grep -rnE --include='*.cpp' --include='*.h' "$pattern" pipeline backend shell |
  grep -vE '^(shell/linux/|shell/embed_gen\.cpp:)' || true)"
if [[ -n $found ]]; then
  echo "paths and texts converted outside platform::path_from_text / path_to_text:"
  echo "$found"
  exit 1
fi
echo "no path-text conversion outside the platform module's"
