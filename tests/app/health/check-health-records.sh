#!/usr/bin/env bash
# Runs plimset-pro on health-records.script in a fresh data folder, then reads the health records it left:
# exactly the two kept workouts, each once, with one energy sample per set that has a calorie estimate.
#   check-health-records.sh PROGRAM SCRIPT
set -u
program=$1 script=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
cd "$home"
if ! PLIMSET_HOME="$home" "$program" --script "$script" >stdout.txt 2>stderr.txt; then
  echo "the script failed"; cat stderr.txt; exit 1
fi
db="$home/health/health.sqlite"
[ -f "$db" ] || { echo "no health records at $db"; exit 1; }
query() { sqlite3 -batch -noheader "$db" "$1"; }
workouts=$(query "SELECT count(*) FROM workouts")
[ "$workouts" = 2 ] || { echo "expected 2 workouts, found $workouts"; query "SELECT * FROM workouts"; exit 1; }
starts=$(query "SELECT count(DISTINCT start) FROM workouts WHERE activity = 20 AND source = 'Plimset Pro'")
[ "$starts" = 2 ] || { echo "expected 2 distinct workouts of this app, found $starts"; exit 1; }
# Workout A: two sets (three push-ups, then two); workout C: one set of three.
samples=$(query "SELECT group_concat(n) FROM (SELECT count(s.id) AS n FROM workouts w LEFT JOIN samples s ON s.workout = w.id AND s.type = 'activeEnergyBurned' GROUP BY w.id ORDER BY w.start)")
[ "$samples" = "2,1" ] || { echo "expected energy samples 2,1 per workout, found $samples"; exit 1; }
orphans=$(query "SELECT count(*) FROM samples WHERE workout IS NULL OR workout NOT IN (SELECT id FROM workouts)")
[ "$orphans" = 0 ] || { echo "$orphans samples without their workout"; exit 1; }
echo "ok"
