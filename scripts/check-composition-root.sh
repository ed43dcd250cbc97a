#!/bin/sh
# Services are made once at launch in src/app/ and handed to what needs them. This fails when code
# outside src/app/ reaches for one through its process-wide accessor instead of receiving it.
#
# Allowed, with the reason:
# - ThemeEnvironment::shared(): what a widget paints against is read inside Qt's paint and event
#   handlers, which no constructor of ours reaches; the launch makes and installs the one instance.
set -eu
root=${1:-$(dirname "$0")/..}
cd "$root"

pattern='::shared\(\)|sharedModelContext\(\)|sharedStoreWriter\(\)|UserDefaults::standard\(\)|NotificationCenter::current\(\)|Pasteboard::general\(\)'
found=$(grep -rnE "$pattern" src --include='*.cpp' --include='*.h' |
    grep -v '^src/app/' |
    grep -vE '^[^:]+:[0-9]+:[A-Za-z]+ &[A-Za-z]+::(shared|standard|current|general)\(\) \{' |
    grep -vE '^[^:]+:[0-9]+:\s*static [A-Za-z]+ &(shared|standard|current|general)\(\);' |
    grep -vE '^[^:]+:[0-9]+:\s*//' |
    grep -v 'ThemeEnvironment::shared()' || true)

if [ -n "$found" ]; then
    echo "Only src/app/ may reach a service through its accessor; hand it through a constructor instead:"
    echo "$found"
    exit 1
fi
echo "No code outside src/app/ reaches a service through its accessor."
