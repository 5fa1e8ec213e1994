#!/bin/sh
# compile_natives.sh JAVAC GENERATOR OUTDIR [generator options]: declares the
# native classes into OUTDIR/src and compiles them into OUTDIR.
set -e
javac=$1 generator=$2 out=$3
shift 3
"$generator" "$out/src" "$@"
"$javac" -encoding UTF-8 -d "$out" $(find "$out/src" -name '*.java' | sort)
