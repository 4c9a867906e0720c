#!/usr/bin/env bash
# usage: demo_extraction_test.sh GENERATOR SCRATCH EXTRACTOR ARGS...
# Makes the demo sample in SCRATCH, runs the extractor with DATA and OUT in
# its arguments replaced by the sample and an empty output folder, and checks
# that the folder holds exactly the manifest's waves, byte for byte.
set -euo pipefail
generator=$1 scratch=$2
shift 2
rm -rf "$scratch"
mkdir -p "$scratch/out"
"$generator" demo "$scratch/sample.bin" --manifest "$scratch/sample.manifest"
command=()
for arg in "$@"; do
  case "$arg" in
    DATA) command+=("$scratch/sample.bin") ;;
    OUT) command+=("$scratch/out") ;;
    *) command+=("$arg") ;;
  esac
done
cp "$scratch/sample.bin" "$scratch/sample.before"
"${command[@]}"
cmp "$scratch/sample.bin" "$scratch/sample.before"
"$generator" check "$scratch/sample.manifest" "$scratch/sample.bin" "$scratch/out"
