#!/usr/bin/env bash
# Runs the page tests in Chromium. Exits 77 (CTest's "skipped") when Node or Chromium is missing.
set -euo pipefail
cd "$(dirname "$0")"
if ! command -v node >/dev/null; then
  echo "page tests skipped: node is not installed"
  exit 77
fi
if [[ ! -x ${CHROMIUM:-/usr/bin/chromium} ]]; then
  echo "page tests skipped: no Chromium at ${CHROMIUM:-/usr/bin/chromium}"
  exit 77
fi
if [[ ! -f node_modules/playwright-core/package.json ]]; then
  npm ci --no-audit --no-fund
fi
exec node --test --test-reporter=spec page.test.mjs
