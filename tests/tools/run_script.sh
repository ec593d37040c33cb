#!/usr/bin/env bash
# scripts/run in a scratch copy of the tree with stand-ins for the set-up and cmake: it builds the
# program alone (never every test), and without a display it says so and points at nv-render
# instead of a virtual display.
set -euo pipefail
src=${1:?source tree}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/scripts" "$work/bin"
cp "$src/scripts/run" "$work/tree/scripts/run"
printf '#!/usr/bin/env bash\nexit 0\n' >"$work/tree/scripts/setup"
# cmake: records its arguments; a build of the program leaves a program that says it started.
cat >"$work/bin/cmake" <<'STUB'
#!/usr/bin/env bash
echo "$*" >>"$CMAKE_LOG"
if [ "${1:-}" = "--build" ]; then
  case " $* " in
    *" --target nautiva "*)
      mkdir -p build
      printf '#!/usr/bin/env bash\necho started\n' >build/nautiva
      chmod +x build/nautiva ;;
  esac
fi
exit 0
STUB
chmod +x "$work/bin/cmake"
export CMAKE_LOG="$work/cmake.log"
fail=0
check() { if ! eval "$2"; then echo "FAIL: $1" >&2; fail=1; fi; }

# Without a display.
: >"$CMAKE_LOG"
set +e
out=$(cd "$work" && env -u DISPLAY PATH="$work/bin:$PATH" bash tree/scripts/run 2>&1)
rc=$?
set -e
check "exit status 1 without a display (was $rc)" '[ $rc -eq 1 ]'
check "says there is no display" 'grep -q "no display" <<<"$out"'
check "names nv-render" 'grep -q "nv-render" <<<"$out"'
check "no virtual display offered" '! grep -qi "xvfb" <<<"$out"'
check "every build names its target" '! grep -- "--build" "$CMAKE_LOG" | grep -vq -- "--target"'
check "the program is not started" '! grep -q started <<<"$out"'

# With a display: the program alone is built, then started.
: >"$CMAKE_LOG"
rm -rf "$work/tree/build"
set +e
out=$(cd "$work" && DISPLAY=:99 PATH="$work/bin:$PATH" bash tree/scripts/run 2>&1)
rc=$?
set -e
check "exit status 0 with a display (was $rc: $out)" '[ $rc -eq 0 ]'
check "the program started" 'grep -q started <<<"$out"'
check "only the program is built" '[ "$(grep -- "--build" "$CMAKE_LOG" | grep -c -- "--target nautiva")" = "$(grep -c -- "--build" "$CMAKE_LOG")" ]'
check "something was built" 'grep -q -- "--build" "$CMAKE_LOG"'
[ $fail -eq 0 ] && echo "run script: all checks passed"
exit $fail
