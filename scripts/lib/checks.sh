# The PASS/FAIL checks of the test scripts: source it, run `report` for each
# check, and end with `report_summary`.

failures=0
passes=0

report() {  # report DESCRIPTION COMMAND...: PASS when the command succeeds
  local what=$1
  shift
  if "$@"; then
    echo "PASS: $what"
    passes=$((passes + 1))
  else
    echo "FAIL: $what"
    failures=$((failures + 1))
  fi
}

wait_until() {  # wait_until SECONDS COMMAND...: true as soon as the command succeeds
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

report_summary() {  # the counts; fails when any check failed
  echo "$passes passed, $failures failed"
  [[ $failures -eq 0 ]]
}
