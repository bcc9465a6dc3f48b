#!/bin/sh
# Checks that the CPU-dispatched raster kernels keep to themselves.
#
# usage: check_cpu_levels.sh OBJDUMP NM READELF BASELINE_OBJECTS LEVEL_OBJECTS [init]
#
# BASELINE_OBJECTS and LEVEL_OBJECTS are ;-separated lists of object files
# (either may be empty). Fails when
# - a baseline object holds an instruction above baseline x86-64 (VEX/EVEX
#   encoded, SSE3 to SSE4.2, POPCNT, LZCNT, MOVBE, BMI1/2, CMPXCHG16B): it
#   would fault on an older processor;
# - a level object defines any global symbol but its driver table
#   (mavok::rasterDriversV3, ...), which baseline code could then bind to;
# - a level object holds a COMDAT group, which the final link may merge with
#   the baseline copy of the same inline function or template instance;
# - a level object holds code that runs unasked (constructors, destructors)
#   or thread-local data (the last argument "init" allows constructors, for
#   the sanitizers' registration functions).
set -u
objdump=$1 nm=$2 readelf=$3 baseline=$4 levels=$5 allow_init=${6:-}
status=0
fail() {
    echo "$*"
    status=1
}

IFS=';'
for obj in $baseline; do
    [ -n "$obj" ] || continue
    found=$("$objdump" -d --no-show-raw-insn "$obj" | awk -F'\t' '
        NF >= 2 && $1 ~ /^ *[0-9a-f]+:$/ {
            insn = $2
            while (insn ~ /^(lock|rep|repz|repnz|repe|repne|notrack|bnd|data16|cs|ds) /) sub(/^[a-z0-9]+ +/, "", insn)
            split(insn, w, " ")
            m = w[1]
            if (m ~ /^v[a-z0-9]+$/ ||
                m ~ /^(andn|bextr|blsi|blsmsk|blsr|bzhi|mulx|pdep|pext|rorx|sarx|shlx|shrx)[lq]?$/ ||
                m ~ /^(popcnt|lzcnt|movbe|crc32)[bwlq]?$/ || m ~ /^cmpxchg16b$/ ||
                m ~ /^(addsubp[sd]|haddp[sd]|hsubp[sd]|lddqu|movddup|movshdup|movsldup)$/ ||
                m ~ /^(pabs[bwd]|palignr|phadd(w|d|sw)|phsub(w|d|sw)|pmaddubsw|pmulhrsw|pshufb|psign[bwd])$/ ||
                m ~ /^(blendv?p[sd]|dpp[sd]|extractps|insertps|movntdqa|mpsadbw|packusdw|pblendvb|pblendw)$/ ||
                m ~ /^(pcmpeqq|pcmpgtq|pextr[bdq]|pinsr[bdq]|phminposuw|pmaxs[bd]|pmaxu[wd]|pmins[bd]|pminu[wd])$/ ||
                m ~ /^(pmov[sz]x[bwd][wdq]|pmuldq|pmulld|ptest|round[ps][sd]|pcmp[ei]str[im])$/) {
                print $2
                if (++n == 3) exit
            }
        }')
    [ -z "$found" ] || fail "$obj: instruction above baseline x86-64: $(echo "$found" | tr '\n' ';')"
done

for obj in $levels; do
    [ -n "$obj" ] || continue
    globals=$("$nm" -g --defined-only "$obj" | awk '{ print $3 }') || { fail "$obj: nm failed"; continue; }
    for sym in $(echo "$globals" | tr '\n' ';'); do
        case "$sym" in
            _ZN5mavok15rasterDriversV[34]Ev) ;;
            *) fail "$obj: defines $sym for the whole link" ;;
        esac
    done
    sections=$("$readelf" -S -W "$obj") || { fail "$obj: readelf failed"; continue; }
    echo "$sections" | grep -q ' GROUP ' && fail "$obj: holds COMDAT groups"
    echo "$sections" | grep -Eq '\.(tdata|tbss)' && fail "$obj: holds thread-local data"
    if [ "$allow_init" != init ]; then
        echo "$sections" | grep -Eq '\.(init_array|fini_array|preinit_array|ctors|dtors)' &&
            fail "$obj: holds constructors or destructors"
    fi
done
exit $status
