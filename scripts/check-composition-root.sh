#!/bin/sh
# Services are made once at launch in src/app/ and handed to what needs them through constructors.
# This fails when a process-wide instance appears beyond the two that remain, when code reaches
# a service through an accessor instead of receiving it, or when a permission's status object is
# made anywhere but in AppServices.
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

# The permissions' status objects are made once, by AppServices, and shared by the setup screen and
# the settings screen: a screen with one of its own would restart the shortcuts again on a grant
# and could show another state than the other screen.
made=$(grep -rnE '(make_unique<|new )(AccessibilityPermission|CaptureNotificationStatus)\b|\b(AccessibilityPermission|CaptureNotificationStatus) +[A-Za-z_]+ *[({]' \
    src --include='*.cpp' --include='*.h' |
    grep -v '^src/app/AppServices\.cpp:' || true)
if [ -n "$made" ]; then
    echo "Only AppServices makes the permissions' status objects; hand its own to what needs one:"
    echo "$made"
    status=1
fi

if [ "$status" -eq 0 ]; then
    echo "No code outside src/app/ reaches a service through an accessor, only the theme and the worker pools are process-wide, and only AppServices makes the permissions' status objects."
fi
exit "$status"
