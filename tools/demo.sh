#!/usr/bin/env bash
# The main job: builds RuntimeManager.dll, lays out a sample installation of engines in a Wine
# prefix of the demo's own (build/demo/wineprefix: the tests clear the machine state of theirs,
# and the demo's installation must not leak into them), runs a host that asks the library for
# engines, and shows with rtm what is installed and why the library chooses the engine it does.
# build/demo/wine-run runs any program in that prefix, for the README's rtm examples.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh

build=build/windows
cmake --preset windows >/dev/null
# RuntimeManagerMsvcImportLib too, so that cmake --install works after the demo. RTM_JOBS limits
# the build on a shared machine (the test command sets it).
cmake --build --preset windows -j "${RTM_JOBS:-$(nproc)}" --target RuntimeManager \
    RuntimeManagerMsvcImportLib demo_host rtm sample_zbrt_18 sample_zbrt_19 sample_zbrt_21 \
    sample_zbffrt_ff20 >/dev/null

demo_build=build/demo
mkdir -p "$demo_build"
sed "s|@RTM_WINEPREFIX@|$(pwd)/$demo_build/wineprefix|" tools/wine-run.in >"$demo_build/wine-run"
chmod +x "$demo_build/wine-run"
run="$demo_build/wine-run"
bin="$build/bin"
drive_c="$demo_build/wineprefix/drive_c"
"$run" cmd /c exit >/dev/null 2>&1 || true # creates the prefix on first use

shared="$drive_c/Program Files/Ostrevia/Shared/Zorbel Run-Time"
demo="$drive_c/RuntimeManagerDemo"
rm -rf "$drive_c/Program Files/Ostrevia" "$demo"
"$run" reg delete 'HKLM\SOFTWARE\Ostrevia' /f >/dev/null 2>&1 || true

echo "Sample installation:"
mkdir -p "$shared/18.0" "$shared/21.0" "$demo/ZB19" "$demo/ZBFF20"
cp "$bin/sample_zbrt_18.dll" "$shared/18.0/zbrt.dll"
cp "$bin/sample_zbrt_21.dll" "$shared/21.0/zbrt.dll"
echo '  zbrt.dll 18.0 and 21.0 in C:\Program Files\Ostrevia\Shared\Zorbel Run-Time\<version>'
cp "$bin/sample_zbrt_19.dll" "$demo/ZB19/zbrt.dll"
"$run" reg add 'HKLM\SOFTWARE\Ostrevia\Zorbel Run-Time\19.0' /v Path /t REG_SZ \
    /d 'C:\RuntimeManagerDemo\ZB19' /f >/dev/null
echo '  zbrt.dll 19.0 in C:\RuntimeManagerDemo\ZB19, registered under HKLM\SOFTWARE\Ostrevia\Zorbel Run-Time\19.0'
cp "$bin/sample_zbffrt_ff20.dll" "$demo/ZBFF20/zbffrt.dll"
"$run" reg add 'HKLM\SOFTWARE\Ostrevia\Zorbel FF Run-Time\20.0' /v Path /t REG_SZ \
    /d 'C:\RuntimeManagerDemo\ZBFF20' /f >/dev/null
echo '  zbffrt.dll 20.0 in C:\RuntimeManagerDemo\ZBFF20, registered under HKLM\SOFTWARE\Ostrevia\Zorbel FF Run-Time\20.0'
echo

for app in app strict stale; do
    mkdir -p "$demo/$app"
    cp "$bin/demo_host.exe" "$demo/$app/host.exe"
    cp "$bin/RuntimeManager.dll" "$demo/$app/"
done
cp "$bin/rtm.exe" "$demo/app/"
printf '[ZBBackwardCompatibility]\r\nAllowLoadingBinariesInLatestCompatibleZB=No\r\n' >"$demo/strict/host.ini"
# The one problem planted for rtm check to find: an old engine copied beside a host, which the
# library returns for every version that host asks for.
cp "$bin/sample_zbrt_18.dll" "$demo/stale/zbrt.dll"

echo '== A host with no INI file (C:\RuntimeManagerDemo\app\host.exe)'
"$run" 'C:\RuntimeManagerDemo\app\host.exe' latest zbrt.dll 18.0 exact zbrt.dll 17.0 \
    exact-ff zbffrt.dll 20.0
echo '== A host whose host.ini sets AllowLoadingBinariesInLatestCompatibleZB=No (C:\RuntimeManagerDemo\strict\host.exe)'
"$run" 'C:\RuntimeManagerDemo\strict\host.exe' latest zbrt.dll 18.0

echo
rtm='C:\RuntimeManagerDemo\app\rtm.exe'
echo "== rtm list: where each version is installed, as the library searches for $rtm"
"$run" "$rtm" list
echo '== rtm load zbrt.dll 18.0: what RuntimeManager.dll gives a host in that folder asking for 18.0'
"$run" "$rtm" load zbrt.dll 18.0
echo '== rtm explain zbrt.dll 18.0: the same choice, step by step'
"$run" "$rtm" explain zbrt.dll 18.0
strict='C:\RuntimeManagerDemo\strict\host.exe'
echo "== rtm explain --host $strict zbrt.dll 18.0: that host's choice, seen from outside"
"$run" "$rtm" explain --host "$strict" zbrt.dll 18.0
echo "== $strict with RUNTIMEMANAGER_TRACE=1: the library's own account, from inside the host"
RUNTIMEMANAGER_TRACE=1 "$run" "$strict" latest zbrt.dll 18.0
echo
stale='C:\RuntimeManagerDemo\stale\host.exe'
echo "== rtm check --host $stale: what is wrong for that host (a zbrt.dll 18.0 copied beside it)"
status=0
"$run" "$rtm" check --host "$stale" || status=$?
if [ "$status" -ne 1 ]; then # 1: a problem was found, as planted
    echo "demo: rtm check ended with exit status $status, not 1 for the planted problem" >&2
    exit 1
fi
echo
echo "Next: (copy a line; rtm.exe is build/windows/bin/rtm.exe, run in the demo's prefix)"
echo "  $run $bin/rtm.exe check --host '$stale'"
echo "  $run $bin/rtm.exe explain --host '$stale' zbrt.dll 21.0"
echo "  $run $bin/rtm.exe check --host 'C:\RuntimeManagerDemo\app\host.exe'"
echo "  $run $bin/rtm.exe check --json --host '$stale'"
