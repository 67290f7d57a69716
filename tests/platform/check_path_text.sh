#!/usr/bin/env bash
# Outside platform/, text becomes a path and a path becomes text only through
# platform::path_from_text and platform::path_to_text: on Windows a std::filesystem::path made
# from a std::string, and its string() and u8string(), use the ANSI code page. Reads every
# source of pipeline/, backend/ and shell/ in the build's compile_commands.json with clang-query
# and lists, with its place, every conversion of another kind, also one without a cast (a
# std::string or a const char* handed where a path is expected, joined with operator/):
#   a path constructed from anything but a path or a string literal;
#   a path's operator/=, +=, =, append, concat or assign of anything but a path or a literal;
#   string(), u8string(), generic_string(), native(), c_str() and the like of a path, and its
#   conversion to string_type;
#   a path read from or written to a stream, or made from or into a JSON value.
# Fails when there is one. Not looked at: shell/linux/ (the GTK backend, which hands the system
# native byte names) and shell/embed_gen.cpp (a program of the build, run on the build machine).
#   check_path_text.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
ROOT="$(cd "${1:?source folder}" && pwd)"
BUILD="$(cd "${2:?build folder with compile_commands.json}" && pwd)"
JOBS="${JOBS:-3}"
# Without the reader nothing would be found: a missing one fails the check.
if ! command -v clang-query >/dev/null; then
  echo "clang-query not found (Debian: clang-tools)"
  exit 1
fi

mapfile -t sources < <(python3 - "$ROOT" "$BUILD/compile_commands.json" <<'EOF'
import json, os, re, sys
root, db = sys.argv[1], sys.argv[2]
keep = re.compile(re.escape(root) + r"/(pipeline|backend|shell)/")
skip = re.compile(re.escape(root) + r"/shell/(linux/|embed_gen\.cpp$)")
files = set()
for entry in json.load(open(db)):
    f = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    if keep.match(f) and not skip.match(f):
        files.add(f)
print("\n".join(sorted(files)))
EOF
)
if ((${#sources[@]} == 0)); then
  echo "no sources of pipeline/, backend/ or shell/ in $BUILD/compile_commands.json"
  exit 1
fi

path='cxxRecordDecl(hasName("::std::filesystem::__cxx11::path"))'
path_type="hasUnqualifiedDesugaredType(recordType(hasDeclaration($path)))"
literal='ignoringParenImpCasts(stringLiteral())'
queries="$(mktemp)"
trap 'rm -f "$queries"' EXIT
cat >"$queries" <<EOF
set output diag
set bind-root false
match cxxConstructExpr(hasDeclaration(cxxConstructorDecl(ofClass($path), unless(isCopyConstructor()), unless(isMoveConstructor()), unless(isDefaultConstructor()))), unless(hasArgument(0, $literal)), isExpansionInFileMatching("^$ROOT/(pipeline|backend|shell)/")).bind("path made from text")
match callExpr(callee(cxxMethodDecl(ofClass($path), hasAnyName("operator/=", "operator+=", "operator=", "append", "concat", "assign"), unless(hasParameter(0, hasType(references($path)))))), unless(hasAnyArgument($literal)), isExpansionInFileMatching("^$ROOT/(pipeline|backend|shell)/")).bind("text added to a path")
match cxxMemberCallExpr(callee(cxxMethodDecl(ofClass($path), hasAnyName("string", "u8string", "wstring", "u16string", "u32string", "generic_string", "generic_u8string", "generic_wstring", "native", "c_str"))), isExpansionInFileMatching("^$ROOT/(pipeline|backend|shell)/")).bind("text of a path")
match cxxMemberCallExpr(callee(cxxConversionDecl(ofClass($path))), isExpansionInFileMatching("^$ROOT/(pipeline|backend|shell)/")).bind("text of a path")
match cxxOperatorCallExpr(hasAnyOverloadedOperatorName("<<", ">>"), hasArgument(1, hasType($path_type)), isExpansionInFileMatching("^$ROOT/(pipeline|backend|shell)/")).bind("path on a stream")
match cxxConstructExpr(hasDeclaration(cxxConstructorDecl(ofClass(matchesName("^::nlohmann::")))), hasAnyArgument(hasType($path_type)), isExpansionInFileMatching("^$ROOT/(pipeline|backend|shell)/")).bind("JSON value of a path")
match callExpr(callee(functionDecl(matchesName("^::nlohmann::"))), hasType($path_type), isExpansionInFileMatching("^$ROOT/(pipeline|backend|shell)/")).bind("path of a JSON value")
EOF

# One place once, however many sources include its header.
found="$(printf '%s\n' "${sources[@]}" |
  xargs -P "$JOBS" -n 4 clang-query -p "$BUILD" -f "$queries" 2>&1 |
  grep -E '(: error: | binds here$|^[0-9]+:[0-9]+: )' | grep -vE "^$ROOT/shell/linux/" | sed "s|^$ROOT/||" | sort -u || true)"
if [[ -n $found ]]; then
  echo "paths and texts converted outside platform::path_from_text / path_to_text:"
  echo "$found"
  exit 1
fi
echo "no path-text conversion outside the platform module's (${#sources[@]} sources read)"
