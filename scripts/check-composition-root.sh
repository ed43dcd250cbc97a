#!/bin/sh
# Services are made once at launch in src/app/ and handed to what needs them through constructors.
# This fails when a process-wide instance appears beyond the two that remain, or when code reaches
# a service through an accessor instead of receiving it.
#
# The two, with the reason:
# - ThemeEnvironment: what a widget paints against is read inside Qt's paint and event handlers,
#   which no constructor of ours reaches; the launch makes and installs the one instance.
# - WorkerPools: the threads work leaves the main thread on, reached from decoders and record
#   reads deep below any service; main makes the one set and ends it before the services go.
set -eu
root=${1:-$(dirname "$0")/..}
cd "$root"

status=0

kept=$(grep -rlE 'LaunchInstance<' src --include='*.cpp' --include='*.h' |
    grep -vxE 'src/platform/system/LaunchInstance\.h|src/ui/ThemeEnvironment\.cpp|src/platform/system/WorkerPools\.cpp' || true)
if [ -n "$kept" ]; then
    echo "Only ThemeEnvironment and WorkerPools keep a process-wide instance; make the service at launch and hand it down instead:"
    echo "$kept"
    status=1
fi

reached=$(grep -rnE '::shared\(\)|installShared\(' src --include='*.cpp' --include='*.h' |
    grep -v '^src/app/' |
    grep -vE '^src/ui/ThemeEnvironment\.(h|cpp):' |
    grep -vE '^[^:]+:[0-9]+:\s*//' |
    grep -v 'ThemeEnvironment::shared()' || true)
if [ -n "$reached" ]; then
    echo "Only src/app/ may reach a service through its accessor; hand it through a constructor instead:"
    echo "$reached"
    status=1
fi

if [ "$status" -eq 0 ]; then
    echo "No code outside src/app/ reaches a service through an accessor, and only the theme and the worker pools are process-wide."
fi
exit "$status"
